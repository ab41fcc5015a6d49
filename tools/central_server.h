// CCentralServer: the listening side of the central-server simulator. It accepts on one
// address and port with the command server's blocking socket layer (net/blocking/), serves
// each connection on a thread of its own (one request per connection, replies close the
// connection), and hands every request to a CentralResponder.
//
// Every read waits at most kCentralReadTimeoutSeconds and every write at most
// kCentralWriteTimeoutSeconds, so a silent client never holds a thread for long; at most
// kMaxCentralConnections are served at once (the accepting thread waits for a free slot).
//
// Thread-safety: Open and Run belong to one thread; Stop may be called from any thread
// (and more than once). Log lines go to the sink given at construction, from the
// connection threads, one call per line. Called by tools/tavrel_central_main.cc.
#ifndef TAVREL_TOOLS_CENTRAL_SERVER_H_
#define TAVREL_TOOLS_CENTRAL_SERVER_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/blocking/block_socket.h"
#include "net/blocking/http_block_socket.h"
#include "tools/central_responder.h"

namespace tavrel::tools {

// A terminal answers within its own 10-second time-outs; the simulator allows as much.
inline constexpr int kCentralReadTimeoutSeconds = 10;
inline constexpr int kCentralWriteTimeoutSeconds = 10;
// Request line and header lines longer than this are cut (the rest of the line dropped).
inline constexpr int kCentralLineSize = 2048;
// A handful of terminals and tests; more connections wait to be accepted.
inline constexpr int kMaxCentralConnections = 64;

using CentralLogSink = std::function<void(const std::string& line)>;

class CCentralServer {
 public:
  CCentralServer(CentralConfig config, std::string bindAddress, uint16_t port, CentralLogSink log);
  ~CCentralServer();
  CCentralServer(const CCentralServer&) = delete;
  CCentralServer& operator=(const CCentralServer&) = delete;

  // Creates, binds and listens. Throws CBlockSocketException (a port in use, an address
  // that is not this machine's).
  void Open();
  // Accepts and serves until Stop; then waits for the connections in service to end
  // (each is bounded by the time-outs and the longest delay switch) and returns.
  // Precondition: Open succeeded.
  void Run();
  // Ends Run's accepting. Safe from any thread.
  void Stop();

  const HeartbeatBook& book() const { return responder_.book(); }

 private:
  void ServeConnection(CHttpBlockSocket& connection, const std::string& peer);
  void ConnectionEnded();

  CentralResponder responder_;
  const std::string bindAddress_;
  const uint16_t port_;
  const CentralLogSink log_;
  CBlockSocket listener_;
  CStopEvent stop_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a connection ended
  int active_ = 0;                   // guarded by mutex_
};

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_CENTRAL_SERVER_H_
