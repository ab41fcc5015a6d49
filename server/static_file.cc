// Static files: path rules, the default document, the Last-Modified line.
#include "server/static_file.h"

#include <cassert>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/resolved_path.h"
#include "platform/server_file.h"
#include "server/reply_texts.h"
#include "server/reply_writer.h"
#include "server/server_limits.h"

namespace tavrel {

namespace {

// Room for the reply's header in front of the first chunk: the status line, the blank
// line and one Last-Modified line with its fixed-length date (67 bytes in all).
constexpr size_t kReplyHeadRoom = 128;

// How long the web root's directory and resolved form are kept before they are taken
// again (so that a web root re-linked by its operator is followed within a second).
constexpr auto kWebRootRecheck = std::chrono::seconds(1);

// The web root as the requests use it: its directory held open, for the kernel to keep
// files below it, and its resolved path, for judging a file opened by its path.
struct WebRoot {
  explicit WebRoot(const std::string& root) : dir(root), resolved(ResolvedPath(root)) {}
  ServedRoot dir;
  std::string resolved;
};

// The web root, taken again at most kWebRootRecheck after the last time. Each thread keeps
// the one it got for as long, so the shared holder is locked once a second per thread, not
// per request.
std::shared_ptr<const WebRoot> CurrentWebRoot(const std::string& webRoot) {
  using Clock = std::chrono::steady_clock;
  struct Held {
    std::string root;
    std::shared_ptr<const WebRoot> taken;
    Clock::time_point at;
  };
  static std::mutex mu;
  static Held shared;  // guarded by mu
  thread_local Held mine;
  const Clock::time_point now = Clock::now();
  if (mine.taken && mine.root == webRoot && now - mine.at < kWebRootRecheck) return mine.taken;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!shared.taken || shared.root != webRoot || now - shared.at >= kWebRootRecheck) {
      shared.root = webRoot;
      shared.taken = std::make_shared<const WebRoot>(webRoot);
      shared.at = now;
    }
    mine = shared;
  }
  return mine.taken;
}

// Opens web root + `relative`: below the root's directory where the kernel can keep it
// there (the file then lies inside), else by its path, and then `*judge` is set: where
// the file lies is still to be judged.
ServedFile::OpenResult OpenInRoot(ServedFile& file, const WebRoot& root, const std::string& webRoot,
                                  const std::string& relative, bool* judge) {
  const ServedFile::OpenResult r = file.OpenBelow(root.dir, relative);
  *judge = r == ServedFile::OpenResult::kUndecided;
  return *judge ? file.Open(webRoot + relative) : r;
}

}  // namespace

bool IsSafeRelativePath(std::string_view relativePath) {
  size_t start = 0;
  for (;;) {
    size_t end = relativePath.find('/', start);
    std::string_view seg = relativePath.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

void ServeStaticFile(CBlockSocket& connection, const std::string& gbkPath,
                     const std::string& webRoot, const std::string& defaultDocument) {
  std::string relative = gbkPath;
  if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  if (!IsSafeRelativePath(relative)) {
    WriteReply(connection, reply::NotFound());
    return;
  }
  // Requests carry GBK; file names are UTF-8.
  std::string fsRelative = GbkToUtf8(relative);
  const std::shared_ptr<const WebRoot> root = CurrentWebRoot(webRoot);
  ServedFile file;
  bool judge = false;
  ServedFile::OpenResult r = OpenInRoot(file, *root, webRoot, fsRelative, &judge);
  if (r == ServedFile::OpenResult::kDeniedOrDirectory) {
    // A directory serves its default document. Every non-empty relative path gets the
    // separator it lacks (a one-letter directory too).
    if (!fsRelative.empty() && fsRelative.back() != '/') fsRelative += '/';
    fsRelative += defaultDocument;
    r = OpenInRoot(file, *root, webRoot, fsRelative, &judge);
  }
  if (r != ServedFile::OpenResult::kOpened ||
      (judge && !IsBelow(file.Resolved(webRoot + fsRelative), root->resolved))) {
    WriteReply(connection, reply::NotFound());
    return;
  }
  // More than one chunk may take long to read from the disk and to send.
  if (file.Size() > kFileChunkSize) connection.RunWaitHook();
  // The header and the first chunk are one send, so a small file is one send; the chunks
  // are read straight behind the header (no copy, nothing allocated).
  thread_local TimeText lastModified;  // most requests are for a few files
  const std::string& date = lastModified.Of(file.ModifiedTime(), reply::FormatHttpDate);
  constexpr std::string_view kLastModified = "Last-Modified: ";
  constexpr std::string_view kHeaderEnd = "\r\n\r\n";
  constexpr size_t kChunk = kFileChunkSize;
  char buffer[kReplyHeadRoom + kChunk];
  size_t head = 0;
  for (std::string_view part :
       {std::string_view(reply::OkHeader()), kLastModified, std::string_view(date), kHeaderEnd}) {
    assert(part.size() <= kReplyHeadRoom - head);
    if (part.size() > kReplyHeadRoom - head) part = part.substr(0, kReplyHeadRoom - head);
    std::memcpy(buffer + head, part.data(), part.size());
    head += part.size();
  }
  char* const chunk = buffer + head;
  // The file's length as it was opened is sent.
  uint64_t left = file.Size();
  bool first = true;
  while (left > 0) {
    const long n = file.Read(chunk, left < kChunk ? static_cast<size_t>(left) : kChunk);
    if (n <= 0) break;  // a read failure, or a file cut short: the reply ends there
    left -= static_cast<uint64_t>(n);
    if (first) {
      WriteReply(connection, std::string_view(buffer, head + static_cast<size_t>(n)));
      first = false;
    } else {
      WriteReply(connection, std::string_view(chunk, static_cast<size_t>(n)));
    }
  }
  if (first) WriteReply(connection, std::string_view(buffer, head));
}

}  // namespace tavrel
