// What a connection thread does with its one request: read the request line and the
// header lines, pick the command by method and path (without regard to case), carry it
// out, write the reply and close the connection.
//
//   GET  "/"                     welcome page
//   GET  "/list.do?type=0|1|9"   story list        (story_commands.h)
//   GET  "/snapshot.do"          screen snapshot   (story_commands.h)
//   GET  other path with "?"     closed, no reply
//   GET  other path              static file       (static_file.h)
//   POST "/add.do" or "/"        add               (story_commands.h)
//   POST "/clear.do"             clear             (story_commands.h)
//   POST "/shutdown.do"          shut down, then "Shutdown... " reply
//   POST "/restart.do"           reboot, then "Restart... " reply
//   other methods and POST paths closed, no reply
//   no method/path/version       "HTTP Error!" reply
//
// The request line, the header lines and a body must all arrive within the request
// deadline (server_limits.h), whatever each line's own time-out; past it the receive
// time-out ends the request.
//
// Only the welcome page, static files and the replies that do no work run without the
// connection's wait hook: every command runs it first (it may take long), and so does
// any wait on the socket.
//
// Socket failures are caught here: the not-found reply is attempted, the failure is
// logged with "服务器:", and the connection released. Nothing escapes.
//
// Called by the listener (command_server) on connection threads. Thread-safe.
#ifndef TAVREL_SERVER_REQUEST_HANDLER_H_
#define TAVREL_SERVER_REQUEST_HANDLER_H_

#include <string>
#include <string_view>

#include "net/blocking/http_block_socket.h"
#include "server/machine_hooks.h"
#include "server/reply_texts.h"

namespace tavrel {

class Browser;

// Handles the request on `connection` (accepted, open) and closes it. `counter` is the
// connection's number in the request log entry; `machine` is what "/shutdown.do",
// "/restart.do" and "/clear.do" call.
void HandleRequest(CHttpBlockSocket& connection, const SocketAddressV4& peer, int counter,
                   const ConnectionTexts& texts, Browser* browser, const MachineHooks& machine);

// The text after "content-length:" up to the "\r\n", trimmed of blanks on both sides, as
// a decimal integer (saturating at the 32-bit limits); 0 when the line has no "\r\n" or
// no "content-length:". `lowerLine` is the header line in lower case.
int GetContentLength(std::string_view lowerLine);

// Splits a request line: the method is the text before the first blank, the path the
// text between the first and the second blank. False when either blank is missing.
bool SplitRequestLine(std::string_view line, std::string* method, std::string* path);

// Reads header lines until the empty line "\r\n" and returns the content length: the
// last "Content-Length" line (any case) counts, 0 without one.
int ReadHeaderLines(CHttpBlockSocket& connection);

}  // namespace tavrel

#endif  // TAVREL_SERVER_REQUEST_HANDLER_H_
