// CCommandServer: the command port's listener. It opens the listening socket, keeps
// exactly one thread waiting for the next connection while it listens, counts the
// connections, and can be stopped and started again.
//
// The accept chain: each connection thread composes its reply texts, waits for a free
// slot (at most `maxConnections` are served at once), and waits in Accept. Once it has
// a connection it counts it and serves its own request (request_handler.h). When serving
// would wait on the peer (a request not there within 100 microseconds, a reply that does
// not fit the send buffer) or may take long (a command, a large file), the connection's
// wait hook hands the accept role on to the next connection thread. A request served
// without such a wait keeps the role: the thread then accepts again, and connections that
// came meanwhile wait in the listen backlog for those few microseconds. A thread that has
// handed the role on and served stays on as a spare for a later connection (a few spares
// wait to take the accept role, so that handing it on costs a wake-up, not a thread
// start); the spares beyond a few end when idle for long. StopService signals the stop
// event: the waiting thread leaves (from the slot wait or from Accept) without starting
// another, and only then is the listening socket closed. Threads already serving finish
// their requests. Threads are detached; each one holds the state of its run.
//
// States: stopped (not running, no listening socket) -> StartService -> listening
// (running, one thread waiting to accept) -> StopService -> stopped. A failed start
// (bind, listen) logs a "主程序：" error entry and stays stopped.
//
// StartService and StopService are called from one thread (the main loop's); the rest
// is thread-safe. Calls net/blocking, the status log and config/ (bind address); the
// machine controls are handed in (machine_hooks.h).
#ifndef TAVREL_SERVER_COMMAND_SERVER_H_
#define TAVREL_SERVER_COMMAND_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "server/machine_hooks.h"
#include "server/server_limits.h"
#include "server/service_state.h"

namespace tavrel {

class Browser;

class CCommandServer {
 public:
  // `browser` goes unchanged to every connection (the add command navigates it);
  // `state` receives the status label and button states. Neither is owned; both must
  // outlive the server. `machine` is what the power and clear requests call.
  // Precondition: state != nullptr, maxConnections >= 1.
  CCommandServer(uint16_t port, Browser* browser, ServiceState* state, MachineHooks machine,
                 int maxConnections = kMaxServedConnections);
  // Stops a listening service and waits (at most kShutdownWaitMs) for connection
  // threads still serving.
  ~CCommandServer();
  CCommandServer(const CCommandServer&) = delete;
  CCommandServer& operator=(const CCommandServer&) = delete;

  // Opens the listening socket on the bind address (config/, "" = any) and the port,
  // starts the accept chain, logs "HTTP服务器开始工作！" and shows "侦听连接". A failure
  // is logged with "主程序：". Either way the start button is disabled and the stop
  // button enabled.
  void StartService();
  // Ends the accept chain, closes the listening socket, resets the counter, shows
  // "停止服务", logs "HTTP服务器关闭！", enables start and disables stop.
  void StopService();

  bool IsRunning() const;
  // Connections accepted since the last start or stop.
  int ConnectionCount() const;

  // How long the destructor waits for serving threads.
  static constexpr int kShutdownWaitMs = 30000;

 private:
  struct Shared;
  struct Run;
  // A thread of the chain; a spare first waits for the acceptor role (TakeOfferedRole).
  static void ConnectionThread(std::shared_ptr<Run> run, bool spare) noexcept;
  // Waits for a slot, accepts and serves one connection. True when the thread still
  // holds the acceptor role (serving never handed it on), false when it has handed it on
  // or the run stopped.
  static bool ServeOneConnection(const std::shared_ptr<Run>& run);
  // True when the peer at `address` (host byte order) is served; a refusal is logged
  // (paced) and the caller closes the connection.
  static bool AdmitPeer(Run& run, uint32_t address);
  static void StartConnectionThread(const std::shared_ptr<Run>& run);
  // Starts ConnectionThread(run, spare) detached, on a small stack; false when no thread
  // starts.
  static bool StartDetachedThread(const std::shared_ptr<Run>& run, bool spare);
  // From a connection's wait hook: gives the acceptor role to a waiting spare (or to a new thread
  // when none waits), then starts a spare for the next time.
  static void HandAcceptorRoleOn(const std::shared_ptr<Run>& run);
  // Starts a spare unless kSpareThreads already wait.
  static void StartSpareThread(const std::shared_ptr<Run>& run);
  // A spare's wait: true when it takes the acceptor role, false when the run stops first
  // or when it is a spare beyond kSpareThreads that has waited long without a role.
  static bool TakeOfferedRole(Run& run);
  // After serving: true when the thread is counted as a spare (fewer than
  // kMaxSpareThreads wait and the run goes on), false when it is to end.
  static bool StayAsSpare(Run& run);

  const uint16_t port_;
  Browser* const browser_;
  ServiceState* const state_;
  const MachineHooks machine_;
  const int maxConnections_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Run> run_;  // the listening run; used by the caller's thread only
};

}  // namespace tavrel

#endif  // TAVREL_SERVER_COMMAND_SERVER_H_
