// The simulator's listener and connection threads.
#include "tools/central_server.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <thread>

#include "net/blocking/block_socket_exception.h"
#include "platform/codepage.h"
#include "tools/utf8_text.h"

namespace tavrel::tools {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    // ASCII-only lowering, which is enough for header names.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

std::string StripLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

CCentralServer::CCentralServer(CentralConfig config, std::string bindAddress, uint16_t port,
                               CentralLogSink log)
    : responder_(std::move(config)),
      bindAddress_(std::move(bindAddress)),
      port_(port),
      log_(std::move(log)) {}

CCentralServer::~CCentralServer() {
  Stop();
  listener_.Cleanup();
}

void CCentralServer::Open() {
  // Create, bind and listen must run in this order; whichever throws leaves the later steps
  // undone.
  listener_.Create(kBlockStreamSocket);
  listener_.Bind(SocketAddressV4::FromDotted(bindAddress_, port_));
  listener_.Listen();
}

void CCentralServer::Stop() {
  stop_.Signal();
}

void CCentralServer::ConnectionEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Waking all waiters lets both the slot wait in Run and its final drain see the new count.
  --active_;
  changed_.notify_all();
}

void CCentralServer::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits in 100 ms slices because Stop signals the event, not the condition variable, so a
      // stop while every slot is taken is still noticed within 100 ms.
      while (active_ >= kMaxCentralConnections && !stop_.IsSignalled()) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
      }
    }
    auto connection = std::make_unique<CHttpBlockSocket>();
    SocketAddressV4 peer;
    bool accepted = false;
    try {
      // Accept returns false once stop_ is signalled, which ends the loop.
      accepted = listener_.Accept(*connection, &peer, &stop_);
    } catch (const CBlockSocketException& e) {
      log_("accept failed: " + GbkToUtf8(e.FormattedMessage()));
      // The pause keeps a persistent accept failure from spinning the thread and flooding the log.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (!accepted) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before the thread starts so the drain at the end cannot finish while a connection
      // is being launched.
      ++active_;
    }
    // The thread owns its connection; Run waits for every such thread before it returns,
    // so `this` outlives them.
    std::thread([this, socket = std::move(connection), address = peer.Dotted()]() {
      try {
        ServeConnection(*socket, address);
      } catch (const std::exception& e) {
        log_(address + " request failed: " + GbkToUtf8(e.what()));
      } catch (...) {
        log_(address + " request failed");
      }
      // Cleanup and ConnectionEnded run on every path, so a failed request still frees its slot.
      socket->Cleanup();
      ConnectionEnded();
    }).detach();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns only after every served connection has called ConnectionEnded.
  changed_.wait(lock, [this] { return active_ == 0; });
}

void CCentralServer::ServeConnection(CHttpBlockSocket& connection, const std::string& peer) {
  char line[kCentralLineSize];
  // The first line is the request line; one longer than kCentralLineSize is cut.
  connection.ReadHttpHeaderLine(line, sizeof line, kCentralReadTimeoutSeconds);
  std::string requestLine = StripLineEnd(line);

  CentralRequest request;
  request.peer = peer;
  for (;;) {
    connection.ReadHttpHeaderLine(line, sizeof line, kCentralReadTimeoutSeconds);
    std::string header = StripLineEnd(line);
    // The empty line ends the header; of all fields only Range is kept, its name matched
    // case-insensitively and its value taken as it stands after the colon.
    if (header.empty()) break;
    size_t colon = header.find(':');
    if (colon != std::string::npos && Lower(header.substr(0, colon)) == "range") {
      request.range = header.substr(colon + 1);
    }
  }

  CentralReply reply;
  size_t sp1 = requestLine.find(' ');
  size_t sp2 = sp1 == std::string::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  // Needs two spaces with a non-empty target between them: "GET /a HTTP/1.1" gives method GET and
  // target /a, and the protocol word is ignored.
  if (sp2 == std::string::npos || sp2 == sp1 + 1) {
    reply.status = 400;
    reply.body = "Bad Request\n";
    reply.note = "malformed request line";
  } else {
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    reply = responder_.Respond(request, static_cast<int64_t>(time(nullptr)));
  }
  // The delay holds this connection's slot for its whole length.
  if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));

  const std::string header = reply.HeaderText();
  const std::string_view body = reply.BodyToSend();
  std::string out = header;
  out.append(body.data(), body.size());
  // The log counts the body bytes actually sent: 0 for HEAD, the cut length under a truncate
  // switch.
  std::string entry = peer + " \"" + TerminalTextToUtf8(requestLine) + "\" " +
                      std::to_string(reply.status) + " " + std::to_string(body.size());
  if (!reply.note.empty()) entry += " (" + reply.note + ")";
  log_(entry);
  // Header and body go out in one write, then the connection is closed, since each connection
  // serves one request.
  connection.Write(out.data(), static_cast<int>(out.size()), kCentralWriteTimeoutSeconds);
  connection.Close();
}

}  // namespace tavrel::tools
