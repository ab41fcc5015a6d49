// Content address of a story page: the path in the content tree, its file:// URI and the
// check that keeps it inside the tree. Calls the code-page layer and realpath.
#include "playback/content_address.h"

#include <cassert>

#include "config/settings.h"
#include "platform/codepage.h"
#include "platform/resolved_path.h"

namespace tavrel {
namespace {

bool IsUnreservedOrSlash(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string ContentPath(std::string_view workDir, std::string_view url) {
  std::string path;
  path.reserve(workDir.size() + sizeof(kContentTreePath) + url.size());
  path.append(workDir);
  path.append(kContentTreePath);
  path.append(url);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string FileUriOfPath(std::string_view gbkPath) {
  assert(!gbkPath.empty() && gbkPath.front() == '/');
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = GbkToUtf8(gbkPath);
  std::string uri = "file://";
  uri.reserve(uri.size() + utf8.size() * 3);
  for (unsigned char c : utf8) {
    if (IsUnreservedOrSlash(c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0x0F]);
    }
  }
  return uri;
}

std::string ContentAddress(std::string_view workDir, std::string_view url) {
  return FileUriOfPath(ContentPath(workDir, url));
}

bool PageInContentTree(std::string_view workDir, std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return false;
  if (!url.empty() && url.front() != '/' && url.front() != '\\') return false;
  // The text alone: the depth below the tree never goes negative.
  int depth = 0;
  size_t start = 0;
  while (start <= url.size()) {
    size_t end = url.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = url.size();
    const std::string_view segment = url.substr(start, end - start);
    if (segment == "..") {
      if (--depth < 0) return false;
    } else if (!segment.empty() && segment != ".") {
      ++depth;
    }
    start = end + 1;
  }
  // Where the file system leads, links included.
  return ResolvesInside(GbkToUtf8(ContentPath(workDir, url)),
                        GbkToUtf8(std::string(workDir) + kContentTreePath));
}

}  // namespace tavrel
