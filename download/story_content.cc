// The story content fetch: the content list, line by line, through one CHttpDownload.
#include "download/story_content.h"

#include <sstream>

#include "config/settings.h"
#include "download/http_download.h"
#include "platform/codepage.h"
#include "platform/regular_file.h"

namespace tavrel {

bool ContentLineAllowed(std::string_view line) {
  // A line is fetched from the content URL prefix + line, whose path is the tree's + line.
  if (line.empty() || line.front() != '/' || !FitsRequestLine(line)) return false;
  std::string object = kContentTreePath;
  object += line;
  return ObjectInContentTree(object);
}

bool FetchStoryContent(const std::string& listPath, const std::string& contentUrlPrefix) {
  // A link or a FIFO planted at the list's name is no list (and must not hold the add).
  std::string text;
  if (ReadRegularFile(GbkToUtf8(listPath), Links::kRefuse, kMaxContentListBytes, &text) != 0) {
    return false;
  }
  std::istringstream list(text);
  CHttpDownload download;
  download.SetRetryPolicy(1, 0, 0);
  download.SetTimeouts(kDefaultTimeoutMs, kDefaultTimeoutMs, kDefaultTimeoutMs);
  bool whole = true;
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!ContentLineAllowed(line) ||
        download.DownloadToTree(contentUrlPrefix + line, kUpToDateTestOff, 0) == kDownloadFailed) {
      whole = false;
    }
  }
  return whole;
}

}  // namespace tavrel
