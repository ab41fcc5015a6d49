// FetchStoryContent: fetches every file of a story's content list into the content tree
// ./ovt/var/ (below the current directory), one after another on the calling thread.
//
// Calls CHttpDownload (download/http_download.h); called by the /add.do handler with the
// content list file and Values().contentUrlPrefix.
#ifndef TAVREL_DOWNLOAD_STORY_CONTENT_H_
#define TAVREL_DOWNLOAD_STORY_CONTENT_H_

#include <string>
#include <string_view>

namespace tavrel {

// The base directory the content fetch hands the downloader. The terminal never creates
// it, so the up-to-date test finds nothing there and every file is fetched whole.
inline constexpr char kContentFetchBaseDirectory[] = "C:/";

// True when a content list line may be fetched: it begins with "/" and the file it names
// stays inside the content tree (no "." or ".." segment, a file name at its end).
bool ContentLineAllowed(std::string_view line);

// Reads `listPath` (GBK path, one resource path per line, CR LF or LF line ends) and
// downloads contentUrlPrefix + line into the tree for every allowed line, with retry mode
// 1 (limit 10, no delay) and time-outs of 10000 ms. A line that fails is skipped; lines
// that are not allowed are never requested. A list that can't be opened fetches nothing.
// Always returns 1.
int FetchStoryContent(const std::string& listPath, const std::string& contentUrlPrefix);

}  // namespace tavrel

#endif  // TAVREL_DOWNLOAD_STORY_CONTENT_H_
