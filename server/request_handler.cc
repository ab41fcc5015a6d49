// Request handling and command dispatch.
#include "server/request_handler.h"

#include <chrono>

#include "config/settings.h"
#include "net/blocking/block_socket_exception.h"
#include "platform/ascii_text.h"
#include "platform/codepage.h"
#include "platform/int_read.h"
#include "platform/status_log.h"
#include "server/reply_writer.h"
#include "server/server_limits.h"
#include "server/static_file.h"
#include "server/story_commands.h"

namespace tavrel {
namespace {

void HandleGet(CHttpBlockSocket& connection, const std::string& path,
               const ConnectionTexts& texts) {
  ReadHeaderLines(connection);  // their content is ignored
  const std::string lower = ToLower(path);
  if (lower == "/") {
    static const std::string kWelcome = reply::OkHeader() + reply::WelcomePage();
    WriteReply(connection, kWelcome);
    return;
  }
  if (lower.starts_with("/list.do?") || lower == "/snapshot.do") {
    // The commands read the schedule or the screen: they may take long.
    connection.RunWaitHook();
  }
  if (lower == "/list.do?type=0") {
    HandleListCommand(connection, 0, texts);
  } else if (lower == "/list.do?type=1") {
    HandleListCommand(connection, 1, texts);
  } else if (lower == "/list.do?type=9") {
    HandleListCommand(connection, 9, texts);
  } else if (lower == "/snapshot.do") {
    HandleSnapshotCommand(connection, texts);
  } else if (path.find('?') != std::string::npos) {
    // An unknown query: no reply.
  } else {
    ServeStaticFile(connection, path, Values().WebRoot(), Values().defaultDocument);
  }
}

void HandlePost(CHttpBlockSocket& connection, const std::string& path, const ConnectionTexts& texts,
                Browser* browser, const MachineHooks& machine, const RequestOrigin& origin) {
  const int contentLength = ReadHeaderLines(connection);
  // Every command here may take long: the schedule, the downloads, the machine.
  connection.RunWaitHook();
  const std::string lower = ToLower(path);
  if (lower == "/add.do" || lower == "/") {
    HandleAddCommand(connection, contentLength, browser, texts, origin);
  } else if (lower == "/clear.do") {
    HandleClearCommand(connection, texts, machine);
  } else if (lower == "/shutdown.do") {
    // The request to the system goes first; the reply confirms it.
    RunMachineHook(machine.shutDownMachine);
    WriteReply(connection, reply::OkHeader() + texts.DateLine() + reply::ShutdownText());
  } else if (lower == "/restart.do") {
    RunMachineHook(machine.rebootMachine);
    WriteReply(connection, reply::OkHeader() + texts.DateLine() + reply::RestartText());
  }
  // Any other path: no reply.
}

// The end of a request that failed on its socket: the not-found reply is attempted, the
// failure logged, the connection released.
void EndAfterFailure(CHttpBlockSocket& connection, const CBlockSocketException& e) {
  static const std::string kServerPrefix = Gbk("服务器:");
  if (connection.IsOpen()) {
    try {
      WriteReply(connection, reply::NotFound());
    } catch (const CBlockSocketException&) {
      // The connection is gone; the first failure is the one logged.
    }
  }
  LogSocketError(kServerPrefix, e.Message(), e.ErrorNumber());
  connection.Cleanup();
}

}  // namespace

int GetContentLength(std::string_view lowerLine) {
  static constexpr std::string_view kName = "content-length:";
  size_t at = lowerLine.find(kName);
  if (at == std::string_view::npos) return 0;
  std::string_view rest = lowerLine.substr(at + kName.size());
  size_t end = rest.find("\r\n");
  if (end == std::string_view::npos) return 0;
  return LeadingInt32(rest.substr(0, end));
}

bool SplitRequestLine(std::string_view line, std::string* method, std::string* path) {
  size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  *method = std::string(line.substr(0, first));
  *path = std::string(line.substr(first + 1, second - first - 1));
  return true;
}

int ReadHeaderLines(CHttpBlockSocket& connection) {
  int contentLength = 0;
  char line[kHeaderLineSize];
  for (;;) {
    int n = connection.ReadHttpHeaderLine(line, kHeaderLineSize, ReceiveTimeoutSeconds());
    std::string_view text(line, static_cast<size_t>(n));
    if (text == "\r\n") return contentLength;
    // Lowered in place: the line's bytes are not needed again.
    for (int i = 0; i < n; ++i) line[i] = LowerAscii(line[i]);
    if (text.find("content-length:") != std::string_view::npos)
      contentLength = GetContentLength(text);
  }
}

void HandleRequest(CHttpBlockSocket& connection, const SocketAddressV4& peer, int counter,
                   const ConnectionTexts& texts, Browser* browser, const MachineHooks& machine) {
  // The request line, the header lines and the body: all of it within one deadline.
  connection.SetReceiveDeadline(std::chrono::steady_clock::now() +
                                std::chrono::seconds(RequestDeadlineSeconds()));
  try {
    char line[kRequestLineSize];
    const int n =
        connection.ReadHttpHeaderLineOrEnd(line, kRequestLineSize, ReceiveTimeoutSeconds());
    if (n < 0) {
      // Closed without a request (load clients and port probes do this all the time).
      EndAfterFailure(connection, CHttpBlockSocket::HeaderLineFailure());
      return;
    }
    const std::string_view requestLine(line, static_cast<size_t>(n));
    LogRequest(counter, peer.Dotted(), peer.port, requestLine);
    std::string method, path;
    if (!SplitRequestLine(requestLine, &method, &path)) {
      WriteReply(connection, reply::ErrorHeader() + texts.DateLine() + reply::BadRequest());
    } else if (ToLower(method) == "get") {
      HandleGet(connection, path, texts);
    } else if (ToLower(method) == "post") {
      HandlePost(connection, path, texts, browser, machine,
                 RequestOrigin{counter, peer.Dotted(), peer.port});
    }
    connection.Close();
  } catch (const CBlockSocketException& e) {
    EndAfterFailure(connection, e);
  }
}

}  // namespace tavrel
