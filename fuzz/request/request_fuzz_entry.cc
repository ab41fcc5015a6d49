// See request_fuzz_entry.h. One input is one connection: the request line (split as the
// handler splits it), the header lines up to the empty line (the Content-Length the
// handler would use, and the body bytes it would take from the buffer), then, for a GET
// of a path without a query, the static file.
#include "fuzz/request/request_fuzz_entry.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "net/blocking/block_socket_exception.h"
#include "net/blocking/http_block_socket.h"
#include "server/reply_texts.h"
#include "server/request_handler.h"
#include "server/server_limits.h"
#include "server/static_file.h"

namespace tavrel {
namespace {

// Socket pairs hold at least this much without a reader, so the write never blocks.
constexpr size_t kMaxInput = 64 * 1024;
// Every byte is in the socket before the server reads, so no wait ever runs out.
constexpr int kWaitSeconds = 1;
// The content of every file outside the root; no reply may ever carry it.
constexpr std::string_view kOutside = "outside the web root";

void Check(bool ok) {
  if (!ok) std::abort();
}

// The web root with a default document, a file, a folder and a non-ASCII name, and links
// from inside it to a folder and a file beside it.
class WebRoot {
 public:
  WebRoot() {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    std::string base =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavrel-request-fuzz-XXXXXX";
    Check(::mkdtemp(base.data()) != nullptr);
    base_ = base;
    fs::create_directories(base_ / "root/sub");
    fs::create_directories(base_ / "outside");
    Write("root/Default.htm", "the root's default document");
    Write("root/a.txt", "a file of the root");
    Write("root/sub/Default.htm", "the folder's default document");
    Write("root/\xE4\xB8\xAD.htm", "a file with a Chinese name");  // GBK D6 D0 in a request
    Write("outside/Default.htm", kOutside);
    Write("outside/secret.txt", kOutside);
    fs::create_directory_symlink("../outside", base_ / "root/out");
    fs::create_symlink("../outside/secret.txt", base_ / "root/secret.txt");
    root_ = (base_ / "root").string() + "/";
  }
  ~WebRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  WebRoot(const WebRoot&) = delete;
  WebRoot& operator=(const WebRoot&) = delete;

  const std::string& root() const { return root_; }
  // True when `bytes` are the content of a file inside the root.
  bool IsRootFile(std::string_view bytes) const {
    return std::find(files_.begin(), files_.end(), bytes) != files_.end();
  }

 private:
  void Write(const std::string& name, std::string_view bytes) {
    std::ofstream(base_ / name, std::ios::binary) << bytes;
    if (name.rfind("root/", 0) == 0) files_.emplace_back(bytes);
  }

  std::filesystem::path base_;
  std::string root_;
  std::vector<std::string> files_;
};

bool IsGet(std::string_view method) {
  return method.size() == 3 && (method[0] | 0x20) == 'g' && (method[1] | 0x20) == 'e' &&
         (method[2] | 0x20) == 't';
}

// The server side of one connection. True when a static file reply was written.
bool Serve(CHttpBlockSocket& connection, const WebRoot& web) {
  try {
    char line[kRequestLineSize];
    const int n = connection.ReadHttpHeaderLine(line, kRequestLineSize, kWaitSeconds);
    Check(n >= 0 && n < kRequestLineSize);
    std::string method, path;
    if (!SplitRequestLine(std::string_view(line, static_cast<size_t>(n)), &method, &path)) {
      return false;
    }
    const int contentLength = ReadHeaderLines(connection);
    Check(connection.BufferedCount() >= 0 && connection.BufferedCount() <= kHttpReadBufferSize);
    if (contentLength > 0) {
      connection.ConsumeBuffered(std::min(contentLength, connection.BufferedCount()));
    }
    if (!IsGet(method) || path.find('?') != std::string::npos) return false;
    ServeStaticFile(connection, path, web.root(), "Default.htm");
    return true;
  } catch (const CBlockSocketException&) {
    return false;  // the bytes ended before the request did: the server drops it
  }
}

std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

int FuzzCommandRequest(const uint8_t* data, size_t size) {
  static const WebRoot web;
  if (size > kMaxInput) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  const ssize_t written = size == 0 ? 0 : ::send(fds[1], data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (written != static_cast<ssize_t>(size)) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
  }
  ::shutdown(fds[1], SHUT_WR);  // the client has said everything
  bool served = false;
  {
    CHttpBlockSocket connection;
    connection.Attach(fds[0]);
    served = Serve(connection, web);
  }  // the server's end is closed here
  const std::string reply = ReadAll(fds[1]);
  ::close(fds[1]);

  Check(reply.find(kOutside) == std::string::npos);
  if (!served) return 0;
  if (reply == reply::NotFound()) return 0;
  // The OK header, the Last-Modified line and its blank line, then a file of the root.
  const std::string& ok = reply::OkHeader();
  Check(reply.compare(0, ok.size(), ok) == 0);
  const size_t body = reply.find("\r\n\r\n", ok.size());
  Check(body != std::string::npos);
  Check(web.IsRootFile(std::string_view(reply).substr(body + 4)));
  return 0;
}

}  // namespace tavrel
