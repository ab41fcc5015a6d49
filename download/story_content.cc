// The story content fetch: the content list, line by line, through one CHttpDownload.
#include "download/story_content.h"

#include <fstream>

#include "download/http_download.h"
#include "platform/codepage.h"

namespace tavrel {

bool ContentLineAllowed(std::string_view line) {
  // A line is fetched from the content URL prefix + line, whose path is "/ovt/var" + line.
  if (line.empty() || line.front() != '/') return false;
  std::string object = "/ovt/var";
  object += line;
  return ObjectInContentTree(object);
}

int FetchStoryContent(const std::string& listPath, const std::string& contentUrlPrefix) {
  std::ifstream list(GbkToUtf8(listPath), std::ios::binary);
  if (!list) return 1;
  CHttpDownload download;
  download.SetRetryPolicy(1, 0, 0);
  download.SetTimeouts(kDefaultTimeoutMs, kDefaultTimeoutMs, kDefaultTimeoutMs);
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!ContentLineAllowed(line)) continue;
    download.DownloadToTree(contentUrlPrefix + line, kContentFetchBaseDirectory, 0);
  }
  return 1;
}

}  // namespace tavrel
