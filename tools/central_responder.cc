// The simulator's replies: story descriptions, content files, heartbeats, status, and
// the test switches that bend them.
#include "tools/central_responder.h"

#include <cstring>

#include "platform/ascii_text.h"
#include "platform/server_file.h"
#include "tools/http_text.h"
#include "tools/served_path.h"
#include "tools/utf8_text.h"

namespace tavrel::tools {
namespace {

// Every plain reply carries its Content-Type as the first field; Respond relies on that position
// when it retypes /status.json.
CentralReply TextReply(int status, const std::string& text, const std::string& note = "") {
  CentralReply reply;
  reply.status = status;
  reply.fields.emplace_back("Content-Type", "text/plain; charset=UTF-8");
  reply.body = text;
  reply.note = note;
  return reply;
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The size test comes first so the compare never starts before the beginning of a shorter text.
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Reads the regular file at `path` whole. 0 on success, 404 when it is no regular file
// or cannot be opened, 500 when it is too large or a read fails.
int ReadServedFile(const std::string& path, std::string* bytes, int64_t* modified) {
  ServedFile file;
  if (file.Open(path) != ServedFile::OpenResult::kOpened) return 404;
  *modified = file.ModifiedTime();
  // Reads in 16 KiB chunks until Read returns 0 at the end of the file.
  char chunk[16384];
  for (;;) {
    long n = file.Read(chunk, sizeof chunk);
    if (n < 0) return 500;
    if (n == 0) return 0;
    // Checked before appending, so the buffer never grows past kMaxServedFileBytes (64 MiB); a
    // larger file fails with 500 once the limit would be crossed.
    if (static_cast<int64_t>(bytes->size()) + n > kMaxServedFileBytes) return 500;
    bytes->append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      // Codes it does not know, such as one set by a status switch, still get a phrase so the
      // status line keeps its three parts.
      return "Status";
  }
}

const char* ContentTypeOf(const std::string& path) {
  // Lowercased first so "PHOTO.JPG" and "page.HTML" match; only the final extension decides the
  // type.
  const std::string lower = ToLower(path);
  if (EndsWith(lower, ".htm") || EndsWith(lower, ".html")) return "text/html";
  if (EndsWith(lower, ".xml")) return "text/xml; charset=UTF-8";
  if (EndsWith(lower, ".png")) return "image/png";
  if (EndsWith(lower, ".jpg") || EndsWith(lower, ".jpeg")) return "image/jpeg";
  if (EndsWith(lower, ".gif")) return "image/gif";
  if (EndsWith(lower, ".css")) return "text/css";
  if (EndsWith(lower, ".js")) return "text/javascript";
  if (EndsWith(lower, ".txt")) return "text/plain";
  return "application/octet-stream";
}

std::string CentralReply::HeaderText() const {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : fields) text += name + ": " + value + "\r\n";
  // Content-Length is always the full body size, also for HEAD and under a truncate switch, so a
  // truncated reply announces more bytes than it sends.
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  return text;
}

std::string_view CentralReply::BodyToSend() const {
  if (headOnly) return {};
  std::string_view all(body);
  // Example: a 1000-byte body with sendBytes 100 yields its first 100 bytes; sendBytes of 1000 or
  // more, or -1, yields all of it.
  if (sendBytes >= 0 && static_cast<size_t>(sendBytes) < all.size()) {
    return all.substr(0, static_cast<size_t>(sendBytes));
  }
  return all;
}

CentralReply CentralResponder::ServeFile(const std::string& root, const std::string& relative,
                                         const std::string& range, const char* what) {
  std::string resolved;
  // The path check comes before any read, so a refused or missing path never reaches the file
  // layer.
  switch (ResolveBelow(root, relative, &resolved)) {
    case PathCheck::kRefused:
      return TextReply(403, "Forbidden\n", std::string("outside the ") + what + " directory");
    case PathCheck::kNotFound:
      return TextReply(404, "Not Found\n", std::string("not in the ") + what + " directory");
    case PathCheck::kInside:
      break;
  }
  std::string bytes;
  int64_t modified = 0;
  int failure = ReadServedFile(resolved, &bytes, &modified);
  // Maps ReadServedFile's codes: 404 for anything that is not an openable regular file, every
  // other nonzero code to 500.
  if (failure == 404) return TextReply(404, "Not Found\n", "not a regular file");
  if (failure != 0) return TextReply(500, "Internal Server Error\n", "file not readable");

  CentralReply reply;
  reply.fields.emplace_back("Content-Type", ContentTypeOf(resolved));
  reply.fields.emplace_back("Last-Modified", FormatHttpDate(modified));
  reply.fields.emplace_back("Accept-Ranges", "bytes");
  const int64_t size = static_cast<int64_t>(bytes.size());
  ByteRange part;
  // Example: for a 1000-byte file, a range over the first 500 bytes gives part.first 0 and
  // part.last 499, Content-Range "bytes 0-499/1000" and a 500-byte body; last is inclusive, hence
  // the +1.
  switch (ParseRange(range, size, &part)) {
    case RangeResult::kWhole:
      reply.body = std::move(bytes);
      break;
    case RangeResult::kPartial:
      reply.status = 206;
      reply.fields.emplace_back("Content-Range", "bytes " + std::to_string(part.first) + "-" +
                                                     std::to_string(part.last) + "/" +
                                                     std::to_string(size));
      reply.body = bytes.substr(static_cast<size_t>(part.first),
                                static_cast<size_t>(part.last - part.first + 1));
      break;
    case RangeResult::kUnsatisfiable:
      reply.status = 416;
      reply.fields.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      break;
  }
  return reply;
}

CentralReply CentralResponder::Respond(const CentralRequest& request, int64_t now) {
  const FaultRules& faults = config_.faults;
  const RequestTarget target = SplitTarget(request.target);
  // Switches match the target as the terminal sent it, without scheme and host.
  const std::string matched = target.query.empty() ? target.path : target.path + "?" + target.query;

  CentralReply reply;
  const bool head = request.method == "HEAD";
  // Precedence runs method check, redirect switch, status switch, then the routes, so a redirect
  // rule wins over a status rule on the same target and neither applies to other methods.
  if (request.method != "GET" && !head) {
    reply = TextReply(405, "Method Not Allowed\n");
    reply.fields.emplace_back("Allow", "GET, HEAD");
  } else if (const FaultRule* redirect = faults.Find(FaultKind::kRedirect, matched)) {
    reply = TextReply(302, "Found\n", "redirect switch");
    reply.fields.emplace_back("Location", redirect->target);
  } else if (const FaultRule* status = faults.Find(FaultKind::kStatus, matched)) {
    // The rule's number is used as the status code as given; the body is just its reason phrase.
    int code = static_cast<int>(status->number);
    reply = TextReply(code, std::string(ReasonPhrase(code)) + "\n", "status switch");
  } else if (target.path == kStoryPath) {
    std::optional<std::string> id = QueryValue(target.query, "id");
    // A missing, empty or slash-containing id is refused here before any file name is built;
    // ResolveBelow still guards the joined path.
    if (!id || id->empty() || id->find('/') != std::string::npos) {
      reply = TextReply(404, "Not Found\n", "no story id");
    } else {
      // Example: id 7 becomes the file 7.xml of the stories directory, with the Range header
      // passed on.
      reply =
          ServeFile(config_.storiesDir, TerminalTextToUtf8(*id) + ".xml", request.range, "stories");
    }
  } else if (target.path == kHeartbeatPath) {
    std::optional<std::string> ip = QueryValue(target.query, "ip");
    std::optional<std::string> id = QueryValue(target.query, "id");
    // Both keys must be present; empty values are accepted and recorded.
    if (!ip || !id) {
      reply = TextReply(400, "Bad Request\n", "heartbeat without ip or id");
    } else {
      // Terminals send their texts in GBK; the book and the log show UTF-8.
      HeartbeatEntry entry =
          book_.Record(TerminalTextToUtf8(*ip), TerminalTextToUtf8(*id), request.peer, now);
      // The terminal always gets "OK"; the formatted entry goes only into the log note.
      reply = TextReply(200, "OK\n", FormatHeartbeat(entry));
    }
  } else if (target.path == kStatusPath) {
    reply = TextReply(200, book_.StatusText(now));
  } else if (target.path == kStatusJsonPath) {
    reply = TextReply(200, book_.StatusJson(now));
    reply.fields.front().second = "application/json";
  } else if (target.path.rfind(kContentPrefix, 0) == 0) {
    std::optional<std::string> relative =
        PercentDecode(std::string_view(target.path).substr(std::strlen(kContentPrefix)));
    // Content paths arrive as the terminal's GBK bytes; the files have UTF-8 names.
    reply = relative ? ServeFile(config_.contentDir, TerminalTextToUtf8(*relative), request.range,
                                 "content")
                     : TextReply(400, "Bad Request\n", "bad escape");
  } else {
    reply = TextReply(404, "Not Found\n");
  }

  // Set on every reply, errors included, so a HEAD request never sends a body.
  reply.headOnly = head;
  // Truncate and delay are applied after the reply is built, to every method and route, and
  // combine with a redirect or status switch on the same target; an existing note is kept.
  if (const FaultRule* truncate = faults.Find(FaultKind::kTruncate, matched)) {
    reply.sendBytes = truncate->number;
    if (reply.note.empty()) reply.note = "truncate switch";
  }
  if (const FaultRule* delay = faults.Find(FaultKind::kDelay, matched)) {
    // Only recorded here; the connection thread does the waiting.
    reply.delayMs = static_cast<int>(delay->number);
  }
  return reply;
}

}  // namespace tavrel::tools
