// The listener and its accept chain.
#include "server/command_server.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <cassert>
#include <chrono>
#include <thread>

#include "config/settings.h"
#include "net/blocking/block_socket_exception.h"
#include "net/blocking/http_block_socket.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/semaphore.h"
#include "platform/status_log.h"
#include "server/peer_gate.h"
#include "server/reply_texts.h"
#include "server/request_handler.h"

namespace tavrel {
namespace {

// Pause before a failed thread start is tried again, and before a failed accept (other
// than a stop) is tried again, so a lack of resources does not become a busy loop.
constexpr int kThreadRetryPauseMs = 1000;
constexpr int kAcceptRetryPauseMs = 100;

const std::string& MainPrefix() {
  static const std::string s = Gbk("主程序：");
  return s;
}

const std::string& ServerPrefix() {
  static const std::string s = Gbk("服务器:");
  return s;
}

// Runs `f` when the scope ends.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// Connection threads run with this stack instead of the 8 MiB default: their deepest
// use (the add command's markup, database and download work, the snapshot's conversion)
// stays far below it, and a small stack keeps the start of each thread cheap (the C
// library reuses freed stacks of this size instead of mapping new ones).
constexpr size_t kConnectionThreadStackBytes = 512 * 1024;

// Spares kept waiting for the accept role. A thread that has just been started runs only
// when the scheduler gets to it, which on a busy machine is long after a waiting thread
// would have woken; with a few waiting, a burst of accepts never waits for a new thread.
constexpr int kSpareThreads = 4;

// A thread that has served its connection stays on as a spare while fewer than this many
// wait, so that under a steady stream of requests no thread is started or ended (a
// thread's start and end, its stack and its per-thread set-up cost more than serving a
// small request). Spares beyond kSpareThreads end after kIdleSpareMs without a role.
constexpr int kMaxSpareThreads = 128;
constexpr int kIdleSpareMs = 30000;

// A request often arrives a few microseconds after its connection is taken. The accepting
// thread waits that long for it with the accept role held (its sleep and wake-up) before
// it hands the role on (a spare's wake-up, then this thread's sleep, wake-up and sleep as
// a spare); under load that halves the thread switches per connection. Connections that
// come meanwhile wait in the listen backlog for at most this long.
constexpr std::chrono::microseconds kRequestGrace{100};

}  // namespace

// What outlives one run: the running flag, the counter, and the count of live threads
// (which the destructor waits for).
struct CCommandServer::Shared {
  std::atomic<bool> running{false};
  std::atomic<int> counter{0};
  std::mutex mu;
  std::condition_variable cv;
  int liveThreads = 0;  // guarded by mu
};

// One run of the service, from StartService to StopService, shared by its threads.
struct CCommandServer::Run {
  Run(AllowList allow, int maxPerPeer) : peers(std::move(allow), maxPerPeer) {}
  std::shared_ptr<Shared> shared;
  Browser* browser = nullptr;
  MachineHooks machine;
  int maxConnections = kMaxServedConnections;
  CBlockSocket listener;
  CStopEvent stop;
  PeerGate peers;  // AllowFrom and the per-peer bound, as configured at the start
  RefusalLog refusalLog{int64_t{kRefusalLogIntervalSeconds} * 1000, kRefusalLogPeers};
  std::mutex mu;
  std::condition_variable cv;
  Semaphore roleOffers;   // spares wait here: one unit per offered role (and per spare at a stop)
  int serving = 0;        // guarded by mu: connections being served
  bool stopping = false;  // guarded by mu
  bool acceptorActive = false;  // guarded by mu: a thread waits (or is about to) to accept
  // A spare is a started thread that waits to take the acceptor role, so that handing the
  // role on after an accept costs a wake-up instead of a thread start. `spares` counts the
  // waiting ones not yet given the role; `rolesOffered` the roles posted to roleOffers and
  // not yet taken (a spare woken by a stop finds none). Every waiting thread is one of
  // the two, so the waiting threads always number spares + rolesOffered.
  int spares = 0;        // guarded by mu
  int rolesOffered = 0;  // guarded by mu
};

CCommandServer::CCommandServer(uint16_t port, Browser* browser, ServiceState* state,
                               MachineHooks machine, int maxConnections)
    : port_(port),
      browser_(browser),
      state_(state),
      machine_(std::move(machine)),
      maxConnections_(maxConnections),
      shared_(std::make_shared<Shared>()) {
  assert(state != nullptr && maxConnections >= 1);
}

CCommandServer::~CCommandServer() {
  if (run_) StopService();
  std::unique_lock<std::mutex> lock(shared_->mu);
  shared_->cv.wait_for(lock, std::chrono::milliseconds(kShutdownWaitMs),
                       [this] { return shared_->liveThreads == 0; });
}

bool CCommandServer::IsRunning() const {
  return shared_->running.load();
}

int CCommandServer::ConnectionCount() const {
  return shared_->counter.load();
}

void CCommandServer::StartService() {
  const TerminalSettings& terminal = Values().terminal;
  auto run = std::make_shared<Run>(terminal.allowFrom, terminal.maxConnectionsPerPeer > 0
                                                           ? terminal.maxConnectionsPerPeer
                                                           : kMaxConnectionsPerPeer);
  run->shared = shared_;
  run->browser = browser_;
  run->machine = machine_;
  run->maxConnections = maxConnections_;
  try {
    run->listener.Create(kBlockStreamSocket);
    run->listener.Bind(SocketAddressV4::FromDotted(Values().BindAddress(), port_));
    run->listener.Listen();
    shared_->running = true;
    shared_->counter = 0;
    {
      std::lock_guard<std::mutex> lock(run->mu);
      run->acceptorActive = true;
    }
    StartConnectionThread(run);
    LogLine(Gbk("HTTP服务器开始工作！"));
    state_->SetStatusLabel(Gbk("侦听连接"));
    run_ = std::move(run);
  } catch (const CBlockSocketException& e) {
    run->listener.Cleanup();
    LogSocketError(MainPrefix(), e.Message(), e.ErrorNumber());
  }
  state_->SetButtons(false, true);
}

void CCommandServer::StopService() {
  std::shared_ptr<Run> run = std::move(run_);
  if (run) {
    int waitingSpares = 0;
    {
      std::lock_guard<std::mutex> lock(run->mu);
      run->stopping = true;
      waitingSpares = run->spares;
      run->spares = 0;
    }
    run->cv.notify_all();
    run->roleOffers.Post(static_cast<unsigned>(waitingSpares));
    run->stop.Signal();
    {
      // The waiting thread leaves at once (the stop event ends its poll).
      std::unique_lock<std::mutex> lock(run->mu);
      run->cv.wait(lock, [&] { return !run->acceptorActive; });
    }
    try {
      run->listener.Close();
    } catch (const CBlockSocketException& e) {
      LogSocketError(MainPrefix(), e.Message(), e.ErrorNumber());
    }
  }
  shared_->running = false;
  shared_->counter = 0;
  state_->SetStatusLabel(Gbk("停止服务"));
  LogLine(Gbk("HTTP服务器关闭！"));
  state_->SetButtons(true, false);
}

void CCommandServer::StartConnectionThread(const std::shared_ptr<Run>& run) {
  // The caller has handed the acceptor role on (acceptorActive is true).
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(run->shared->mu);
      ++run->shared->liveThreads;
    }
    if (StartDetachedThread(run, false)) return;
    {
      std::lock_guard<std::mutex> lock(run->shared->mu);
      --run->shared->liveThreads;
    }
    run->shared->cv.notify_all();
    LogLine("connection thread could not start; retrying in 1 s");
    {
      std::unique_lock<std::mutex> lock(run->mu);
      if (run->cv.wait_for(lock, std::chrono::milliseconds(kThreadRetryPauseMs),
                           [&] { return run->stopping; })) {
        run->acceptorActive = false;
        run->cv.notify_all();
        return;
      }
    }
  }
}

void CCommandServer::StartSpareThread(const std::shared_ptr<Run>& run) {
  {
    std::lock_guard<std::mutex> lock(run->mu);
    if (run->stopping || run->spares >= kSpareThreads) return;
    ++run->spares;
  }
  {
    std::lock_guard<std::mutex> lock(run->shared->mu);
    ++run->shared->liveThreads;
  }
  if (StartDetachedThread(run, true)) return;
  // No spare this time: the next hand-on starts its thread itself.
  {
    std::lock_guard<std::mutex> lock(run->mu);
    --run->spares;
  }
  {
    std::lock_guard<std::mutex> lock(run->shared->mu);
    --run->shared->liveThreads;
  }
  run->shared->cv.notify_all();
}

void CCommandServer::HandAcceptorRoleOn(const std::shared_ptr<Run>& run) {
  bool offered = false;
  {
    std::lock_guard<std::mutex> lock(run->mu);
    if (run->spares > 0) {
      --run->spares;
      ++run->rolesOffered;
      offered = true;
    }
  }
  if (offered) {
    run->roleOffers.Post();
  } else {
    StartConnectionThread(run);
  }
  StartSpareThread(run);
}

bool CCommandServer::TakeOfferedRole(Run& run) {
  for (;;) {
    const bool woken = run.roleOffers.WaitMs(kIdleSpareMs);
    std::lock_guard<std::mutex> lock(run.mu);
    if (woken && run.rolesOffered > 0) {
      --run.rolesOffered;
      if (!run.stopping) return true;
      run.acceptorActive = false;  // taken only to be given up: the chain ends
      run.cv.notify_all();
      return false;
    }
    if (woken || run.stopping) return false;  // the stop counted this thread out
    // Idle for long: the spares beyond the few kept waiting end.
    if (run.spares > kSpareThreads) {
      --run.spares;
      return false;
    }
  }
}

bool CCommandServer::StayAsSpare(Run& run) {
  std::lock_guard<std::mutex> lock(run.mu);
  if (run.stopping || run.spares >= kMaxSpareThreads) return false;
  ++run.spares;
  return true;
}

bool CCommandServer::StartDetachedThread(const std::shared_ptr<Run>& run, bool spare) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, kConnectionThreadStackBytes);
  struct Start {
    std::shared_ptr<Run> run;
    bool spare;
  };
  auto* handed = new Start{run, spare};
  pthread_t thread;
  const int err = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<Start> start(static_cast<Start*>(arg));
        ConnectionThread(std::move(start->run), start->spare);
        return nullptr;
      },
      handed);
  pthread_attr_destroy(&attr);
  if (err != 0) delete handed;
  return err == 0;
}

void CCommandServer::ConnectionThread(std::shared_ptr<Run> run, bool spare) noexcept {
  try {
    bool serve = !spare || TakeOfferedRole(*run);
    while (serve) {
      // A thread that kept the acceptor role through its request accepts again at once.
      if (ServeOneConnection(run)) continue;
      serve = StayAsSpare(*run) && TakeOfferedRole(*run);
    }
  } catch (...) {
    // Nothing leaves a thread; the connection (if any) was closed by its owner.
  }
  Shared& shared = *run->shared;
  {
    std::lock_guard<std::mutex> lock(shared.mu);
    --shared.liveThreads;
  }
  shared.cv.notify_all();
}

bool CCommandServer::AdmitPeer(Run& run, uint32_t address) {
  const PeerGate::Verdict verdict = run.peers.Admit(address);
  if (verdict == PeerGate::Verdict::kServe) return true;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  if (run.refusalLog.ShouldLog(
          address, std::chrono::duration_cast<std::chrono::milliseconds>(now).count())) {
    const std::string dotted = SocketAddressV4{htonl(address), 0}.Dotted();
    LogLine(verdict == PeerGate::Verdict::kNotAllowed
                ? "command port: " + dotted +
                      " is not in AllowFrom; its connections are closed (logged once a minute)"
                : "command port: " + dotted + " already has " +
                      std::to_string(run.peers.MaxPerPeer()) +
                      " connections served; more are closed (logged once a minute)");
  }
  return false;
}

bool CCommandServer::ServeOneConnection(const std::shared_ptr<Run>& run) {
  // This thread holds the acceptor role until it hands it on (or leaves).
  bool acceptor = true;
  bool keepRole = false;  // set when serving never handed the role on
  ScopeExit releaseRole([&] {
    if (!acceptor || keepRole) return;
    std::lock_guard<std::mutex> lock(run->mu);
    run->acceptorActive = false;
    run->cv.notify_all();
  });

  // The reply texts are those of the moment this thread took the acceptor role.
  const ConnectionTexts texts = ConnectionTexts::Compose(GetClock().Now(), Values().LocalAddress());
  {
    std::unique_lock<std::mutex> lock(run->mu);
    run->cv.wait(lock, [&] { return run->stopping || run->serving < run->maxConnections; });
    if (run->stopping) return false;
  }

  CHttpBlockSocket connection;
  SocketAddressV4 peer;
  uint32_t peerAddress = 0;  // host byte order
  for (;;) {
    try {
      if (!run->listener.Accept(connection, &peer, &run->stop)) {
        run->shared->running = false;
        return false;  // stopped: the chain ends here
      }
      peerAddress = ntohl(peer.addressNetworkOrder);
      if (AdmitPeer(*run, peerAddress)) break;
      // Refused: closed at once without a reply; this thread goes on accepting.
      connection.Cleanup();
    } catch (const CBlockSocketException& e) {
      // A failed accept (a connection reset before it was taken, no descriptors left)
      // costs that connection only: logged, and the chain goes on.
      LogSocketError(ServerPrefix(), e.Message(), e.ErrorNumber());
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptRetryPauseMs));
    }
  }

  const int number = ++run->shared->counter;
  {
    std::lock_guard<std::mutex> lock(run->mu);
    ++run->serving;
  }
  ScopeExit releaseSlot([&] {
    run->peers.Release(peerAddress);
    std::lock_guard<std::mutex> lock(run->mu);
    --run->serving;
    run->cv.notify_all();
  });
  // The acceptor role is handed on when serving would wait (for the peer's bytes, for
  // room to send) or may take long (a command, a large file). A request that needs
  // neither (most static files and the welcome page, an empty connection) is served in a
  // few microseconds while the next connections queue in the listen backlog, and this
  // thread then accepts again: no thread is woken or put to sleep for it.
  const auto handOn = [&] {
    if (!acceptor) return;
    acceptor = false;
    HandAcceptorRoleOn(run);
  };
  connection.SetWaitHook(handOn, kRequestGrace);
  try {
    HandleRequest(connection, peer, number, texts, run->browser, run->machine);
  } catch (...) {
    handOn();  // this thread ends: the chain goes on without it
    throw;
  }
  keepRole = acceptor;
  return keepRole;
}

}  // namespace tavrel
