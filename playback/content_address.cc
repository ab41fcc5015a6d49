// Content address of a story page: the path in the content tree and its file:// URI.
// Calls only the code-page layer.
#include "playback/content_address.h"

#include <cassert>

#include "platform/codepage.h"

namespace tavrel {
namespace {

bool IsUnreservedOrSlash(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string ContentPath(std::string_view workDir, std::string_view url) {
  std::string path;
  path.reserve(workDir.size() + sizeof(kContentTreeSubPath) + url.size());
  path.append(workDir);
  path.append(kContentTreeSubPath);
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

}  // namespace tavrel
