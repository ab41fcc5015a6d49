// Static files: path rules, the default document, the Last-Modified line.
#include "server/static_file.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/codepage.h"
#include "platform/resolved_path.h"
#include "platform/server_file.h"
#include "server/reply_texts.h"
#include "server/reply_writer.h"
#include "server/server_limits.h"

namespace tavrel {

namespace {

// How long a thread keeps the web root's resolved form before it resolves it again (so
// that a web root re-linked by its operator is followed within a second).
constexpr auto kWebRootRecheck = std::chrono::seconds(1);

// The web root resolved, at most kWebRootRecheckMs old.
const std::string& ResolvedWebRoot(const std::string& webRoot) {
  using Clock = std::chrono::steady_clock;
  struct Cached {
    std::string root;
    std::string resolved;
    Clock::time_point at;
    bool valid = false;
  };
  thread_local Cached cached;
  const Clock::time_point now = Clock::now();
  if (!cached.valid || cached.root != webRoot || now - cached.at >= kWebRootRecheck) {
    cached.root = webRoot;
    cached.resolved = ResolvedPath(webRoot);
    cached.at = now;
    cached.valid = true;
  }
  return cached.resolved;
}

// The web root's directory, held open for the kernel to keep files below it; opened again
// at most kWebRootRecheck after the last time. Each thread keeps the one it got for as
// long, so the shared holder is locked once a second per thread, not per request.
std::shared_ptr<const ServedRoot> WebRootDirectory(const std::string& webRoot) {
  using Clock = std::chrono::steady_clock;
  struct Held {
    std::string root;
    std::shared_ptr<const ServedRoot> dir;
    Clock::time_point at;
  };
  static std::mutex mu;
  static Held shared;  // guarded by mu
  thread_local Held mine;
  const Clock::time_point now = Clock::now();
  if (mine.dir && mine.root == webRoot && now - mine.at < kWebRootRecheck) return mine.dir;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!shared.dir || shared.root != webRoot || now - shared.at >= kWebRootRecheck) {
      shared.root = webRoot;
      shared.dir = std::make_shared<const ServedRoot>(webRoot);
      shared.at = now;
    }
    mine = shared;
  }
  return mine.dir;
}

// Opens web root + `relative`: below the root's directory where the kernel can keep it
// there (the file then lies inside), else by its path, and then `*judge` is set: where
// the file lies is still to be judged.
ServedFile::OpenResult OpenInRoot(ServedFile& file, const ServedRoot& root,
                                  const std::string& webRoot, const std::string& relative,
                                  bool* judge) {
  const ServedFile::OpenResult r = file.OpenBelow(root, relative);
  *judge = r == ServedFile::OpenResult::kUndecided;
  return *judge ? file.Open(webRoot + relative) : r;
}

// The Last-Modified date of `mtime`; a thread formats it again only for another time.
const std::string& HttpDateOf(int64_t mtime) {
  struct Cached {
    int64_t mtime = 0;
    bool valid = false;
    std::string text;
  };
  thread_local Cached cached;
  if (!cached.valid || cached.mtime != mtime) {
    cached.mtime = mtime;
    cached.valid = true;
    cached.text = reply::FormatHttpDate(mtime);
  }
  return cached.text;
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
  const std::shared_ptr<const ServedRoot> root = WebRootDirectory(webRoot);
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
      (judge && !IsBelow(file.Resolved(webRoot + fsRelative), ResolvedWebRoot(webRoot)))) {
    WriteReply(connection, reply::NotFound());
    return;
  }
  std::string reply;
  reply.reserve(reply::OkHeader().size() + 64 + kFileChunkSize);
  reply += reply::OkHeader();
  reply += "Last-Modified: ";
  reply += HttpDateOf(file.ModifiedTime());
  reply += "\r\n\r\n";
  // The file's length as it was opened is sent; the header goes out with the first chunk,
  // so a small file is one send.
  uint64_t left = file.Size();
  char chunk[kFileChunkSize];
  bool first = true;
  while (left > 0) {
    const long n = file.Read(chunk, left < sizeof chunk ? static_cast<size_t>(left) : sizeof chunk);
    if (n <= 0) break;  // a read failure, or a file cut short: the reply ends there
    left -= static_cast<uint64_t>(n);
    if (first) {
      reply.append(chunk, static_cast<size_t>(n));
      WriteReply(connection, reply);
      first = false;
    } else {
      WriteReply(connection, std::string_view(chunk, static_cast<size_t>(n)));
    }
  }
  if (first) WriteReply(connection, reply);
}

}  // namespace tavrel
