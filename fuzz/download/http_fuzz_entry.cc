// See http_fuzz_entry.h. The input is used whole as a URL, a date, a response header and
// a content-list line; its first two bytes also choose the ring and line sizes for the
// reader, which then reads the whole input back from a socket pair.
#include "fuzz/download/http_fuzz_entry.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "config/settings.h"
#include "download/client_socket.h"
#include "download/http_download.h"
#include "download/story_content.h"

namespace tavrel {
namespace {

// Socket pairs hold at least this much without a reader, so the write never blocks.
constexpr size_t kMaxReaderInput = 64 * 1024;

void Check(bool ok) {
  if (!ok) std::abort();
}

void FuzzReader(const std::string& text) {
  if (text.size() < 2 || text.size() > kMaxReaderInput) return;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return;
  const int ringSize = 1 + static_cast<unsigned char>(text[0]) % 64;
  const int capacity = static_cast<unsigned char>(text[1]) % 40;
  ssize_t written = ::write(fds[1], text.data(), text.size());
  ::close(fds[1]);
  if (written != static_cast<ssize_t>(text.size())) {
    ::close(fds[0]);
    return;
  }
  auto reader = SocketReader::Create(fds[0], ringSize);
  Check(reader != nullptr);
  std::string out;
  char line[64];
  bool block = false;
  for (;;) {
    if (block) {
      int n = reader->ReaderRead(line, capacity + 1, 0);
      Check(n >= 0 && n <= capacity + 1);
      if (n == 0) break;
      out.append(line, static_cast<size_t>(n));
    } else {
      int status = 7;
      int r = reader->ReaderReadLine(line, capacity, &status, 0);
      if (capacity <= 1) {
        Check(r == 0 && status == 1);
        block = true;
        continue;
      }
      if (r != 0) {
        Check(status == -1);
        break;
      }
      size_t len = std::char_traits<char>::length(line);
      Check(len <= static_cast<size_t>(capacity - 1));
      Check(status == 0 || status == 1);  // a NUL byte may shorten what strlen sees
      out.append(line, len);
    }
    Check(reader->count() >= 0 && reader->count() <= reader->size());
    block = !block;
  }
  Check(out.size() <= text.size());
  SocketReader::Destroy(std::move(reader), true);
}

}  // namespace

int FuzzHttpDownloadInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string host, object;
  int port = 0;
  if (CHttpDownload::ParseUrl(text, &host, &object, &port)) {
    Check(!object.empty() && object[0] == '/');
  } else {
    Check(host.empty() && object.empty() && port == 0);
  }

  CHttpDownload::ParseHttpDate(text);

  CHttpDownload d;
  int64_t length = 0, modified = 0;
  int status = 0;
  const std::string start = "HTTP/1.1 301 Moved\r\nLocation: http://h:81/a/b/c.htm\r\n";
  Check(d.ParseResponseHeader(start, &length, &status, &modified) == kHeaderRedirect);
  int judged = d.ParseResponseHeader(text, &length, &status, &modified);
  Check(judged >= kHeaderAccepted && judged <= kHeaderFailed);
  Check(length >= 0);
  if (judged == kHeaderRedirect) Check(d.object().empty() || d.object()[0] == '/');

  if (ContentLineAllowed(text)) Check(ObjectInContentTree(kContentTreePath + text));
  if (ObjectInContentTree(text)) {
    Check(text.find("/../") == std::string::npos && text.find('\0') == std::string::npos);
  }

  FuzzReader(text);
  return 0;
}

}  // namespace tavrel
