// FetchStoryContent: fetches every file of a story's content list into the content tree
// ./ovt/var/ (below the current directory), one after another on the calling thread.
//
// Calls CHttpDownload (download/http_download.h); called by FetchStory (the /add.do
// handler's download part, server/story_fetch.h) with the content list file and
// Values().contentUrlPrefix.
#ifndef TAVREL_DOWNLOAD_STORY_CONTENT_H_
#define TAVREL_DOWNLOAD_STORY_CONTENT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

// Largest content list read: a list has one line per file of one story, a few kilobytes.
inline constexpr size_t kMaxContentListBytes = 64 << 20;

// True when a content list line may be fetched: it begins with "/", the file it names
// stays inside the content tree (no "." or ".." segment, a file name at its end), and it
// fits a request line (no control byte, no blank: FitsRequestLine).
bool ContentLineAllowed(std::string_view line);

// Reads `listPath` (GBK path, one resource path per line, CR LF or LF line ends) and
// downloads contentUrlPrefix + line into the tree for every allowed line, with retry mode
// 1 (limit 10, no delay) and time-outs of 10000 ms. A line that fails is skipped and the
// next one fetched; lines that are not allowed are never requested; empty lines are
// passed over. Returns true when every line was fetched (or was up to date); false when
// a line failed or was not allowed, or the list could not be opened, so that the caller
// can report the story incomplete.
bool FetchStoryContent(const std::string& listPath, const std::string& contentUrlPrefix);

}  // namespace tavrel

#endif  // TAVREL_DOWNLOAD_STORY_CONTENT_H_
