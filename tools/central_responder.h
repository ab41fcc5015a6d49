// The answers of the central-server simulator, apart from the sockets: a parsed request
// goes in, a complete reply (status, header fields, body, and how a test switch bends it)
// comes out. The simulator answers the terminal's three requests:
//
//   GET /ovt/client/story.do?id=ID    the story description document, file ID.xml of the
//                                     stories directory
//   GET /ovt/var/PATH                 the content file PATH of the content directory, with
//                                     Content-Length, Last-Modified and Range (206, 416)
//   GET /ovt/client/heartbeat.do?ip=IP&id=ID
//                                     recorded in the heartbeat book (last beat per ip)
//
// and, for people and tests, GET /status: the last beat of every terminal, one line each,
// with its age and whether it is overdue; GET /status.json: the same as JSON.
// HEAD is answered like GET without the body. Files are served only from below their own
// directory and only when they are regular files (tools/served_path.h).
//
// Thread-safe: Respond may run on several connection threads at once (the rules are read
// only, the book locks itself). Calls tools/served_path.h, tools/http_text.h,
// platform/server_file.h. Called by tools/central_server.cc and the tests.
#ifndef TAVREL_TOOLS_CENTRAL_RESPONDER_H_
#define TAVREL_TOOLS_CENTRAL_RESPONDER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/fault_rules.h"
#include "tools/heartbeat_book.h"

namespace tavrel::tools {

// The largest file the simulator serves: it reads a file whole before answering, and the
// stories of a trial are pages and pictures far below this.
inline constexpr int64_t kMaxServedFileBytes = 64LL << 20;

inline constexpr char kStoryPath[] = "/ovt/client/story.do";
inline constexpr char kHeartbeatPath[] = "/ovt/client/heartbeat.do";
inline constexpr char kContentPrefix[] = "/ovt/var/";
inline constexpr char kStatusPath[] = "/status";
inline constexpr char kStatusJsonPath[] = "/status.json";

struct CentralConfig {
  std::string storiesDir;
  std::string contentDir;
  FaultRules faults;
};

struct CentralRequest {
  std::string method;  // as sent ("GET")
  std::string target;  // as sent ("/ovt/var/a.png", or the absolute form of a heartbeat)
  std::string range;   // the Range header's value, "" when absent
  std::string peer;    // "127.0.0.1"
};

struct CentralReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> fields;  // besides the three below
  std::string body;
  bool headOnly = false;   // HEAD: the fields announce the body, which is not sent
  int64_t sendBytes = -1;  // a truncate switch: send only this much of the body, then close
  int delayMs = 0;         // a delay switch: wait this long before answering
  std::string note;        // why, for the log line ("outside the content directory")

  // "HTTP/1.1 206 Partial Content\r\n" + fields + "Content-Length: N\r\n" +
  // "Connection: close\r\n\r\n".
  std::string HeaderText() const;
  // The body bytes to send (all, none for HEAD, or the truncated part).
  std::string_view BodyToSend() const;
};

// The reason phrase of a status code ("Not Found"); "Status" for codes it does not know.
const char* ReasonPhrase(int status);
// The Content-Type of a served file, by its extension.
const char* ContentTypeOf(const std::string& path);

class CentralResponder {
 public:
  explicit CentralResponder(CentralConfig config) : config_(std::move(config)) {}

  // The reply to `request`; `now` (seconds since 1970) stamps a heartbeat.
  CentralReply Respond(const CentralRequest& request, int64_t now);

  const HeartbeatBook& book() const { return book_; }

 private:
  CentralReply ServeFile(const std::string& root, const std::string& relative,
                         const std::string& range, const char* what);

  const CentralConfig config_;
  HeartbeatBook book_;
};

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_CENTRAL_RESPONDER_H_
