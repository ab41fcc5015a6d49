// CBlockSocket: the blocking TCP socket of the command server. It creates, binds, listens,
// accepts, sends, receives and closes; it never connects out. Every wait on the network is
// a poll() bounded by a time-out in whole seconds, except Accept, which waits until a
// connection arrives or the listener is stopped, and a wait hook's grace (microseconds,
// see SetWaitHook). Every failure throws
// CBlockSocketException with the operation text and this thread's last socket error.
//
// Linux details kept inside this layer: descriptors are close-on-exec, sends never raise
// SIGPIPE, sent bytes are held back to fill segments until the close (or Flush, a
// receive that waits, or at most 200 ms), so a small reply leaves with the FIN in one
// segment; an empty socket holds -1, a descriptor is forgotten after its first close(),
// and the "last socket error" is a thread-local value that only socket calls set (0 when
// a thread starts), so an exception never carries an errno left by a file call.
//
// Called by server/ (listener, request handling). Calls POSIX sockets only.
// Thread-safety: an object is used by one thread at a time; the one exception is the
// listening socket, whose blocked Accept is ended from another thread through a
// CStopEvent (see Accept).
#ifndef TAVREL_NET_BLOCKING_BLOCK_SOCKET_H_
#define TAVREL_NET_BLOCKING_BLOCK_SOCKET_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

// The socket type the command server passes to Create (a stream socket).
inline constexpr int kBlockStreamSocket = 1;

// The last socket error of the calling thread: the errno of its last failed socket call,
// 0 when none has failed yet. (Named apart from the download layer's SocketLastError:
// both layers are linked into the terminal and each keeps its own value.)
int BlockSocketLastError();
// Sets it (the layer itself, and tests that need a known value).
void SetBlockSocketLastError(int error);

// An IPv4 socket address: the address in network byte order and the port in host order.
struct SocketAddressV4 {
  uint32_t addressNetworkOrder = 0;
  uint16_t port = 0;

  // The listening address of a dotted text: "" means any address; other texts are
  // converted with inet_addr (a text that is no address gives 255.255.255.255, which
  // then fails the bind).
  static SocketAddressV4 FromDotted(const std::string& dotted, uint16_t port);
  // Dotted form of the address ("192.168.1.7").
  std::string Dotted() const;
};

// An eventfd that ends a blocked Accept. Signal() may be called from any thread and any
// number of times; the event stays signalled. Owns its descriptor.
class CStopEvent {
 public:
  CStopEvent();  // aborts the process when no eventfd can be made (no descriptors left)
  ~CStopEvent();
  CStopEvent(const CStopEvent&) = delete;
  CStopEvent& operator=(const CStopEvent&) = delete;
  void Signal();
  bool IsSignalled() const;
  int Handle() const { return fd_; }

 private:
  int fd_;
};

class CBlockSocket {
 public:
  CBlockSocket() = default;
  // Closes a descriptor still held (a socket that is destroyed never leaks its handle).
  virtual ~CBlockSocket();
  CBlockSocket(const CBlockSocket&) = delete;
  CBlockSocket& operator=(const CBlockSocket&) = delete;

  // Takes over `fd`, an open, connected stream socket (the fuzz target and tests hand in
  // one end of a socket pair). Precondition: the socket is empty.
  void Attach(int fd);

  // Opens an IPv4 socket of `type` (kBlockStreamSocket), close-on-exec.
  // Precondition: the socket is empty. Throws "创建套接字(Create)".
  void Create(int type);
  // Binds to `address` with SO_REUSEADDR (never SO_REUSEPORT: a port that another program
  // holds still fails). Throws "绑定地址(Bind)".
  void Bind(const SocketAddressV4& address);
  // Listens with the system's largest backlog. Throws "侦听连接(Listen)".
  void Listen();
  // Waits without time-out for the next connection. On success stores the new (blocking,
  // close-on-exec) descriptor in `connection` and the peer's address in `peer` and
  // returns true. A connection already waiting is taken without a wait. Returns false,
  // without throwing, when `stop` is signalled (before or during the wait; connections
  // that came before it may still be taken first) or when the listening socket has been
  // shut down; this is how a stopped listener ends its waiting thread. Any other failure throws
  // "接受连接(Accept)". Preconditions: listening; `connection` is empty.
  bool Accept(CBlockSocket& connection, SocketAddressV4* peer, const CStopEvent* stop);
  // Closes the held descriptor; the socket is empty afterwards whatever close() returned.
  // Bytes still held back from sends leave with the FIN (or, when the peer left bytes
  // unread, which makes the close a reset, just before it). Throws
  // "关闭套接字(Close)" when close() failed.
  void Close();
  // Closes a held descriptor ignoring errors, as Close does. Never throws.
  void Cleanup() noexcept;

  // Waits up to `seconds` for the socket to become writable, then sends once. Returns
  // the count sent (possibly less than `length`). A partial segment at the end is held
  // back (MSG_MORE) for the next send, Flush, a receive that waits or the close; the
  // kernel sends it after 200 ms at the latest. Throws "发送超时(Send timeout)" when
  // the wait times out, "发送数据(Send)" when the send fails.
  int Send(const char* data, int length, int seconds);
  // Sends the bytes that Send held back now, without waiting: for a reply that must be
  // on its way before slow work that comes before the close. Never throws.
  void Flush() noexcept;
  // Sends all `length` bytes with repeated Send calls (each with the full `seconds`; at
  // least one call, so a zero length makes one zero-byte send). Returns `length`.
  int Write(const char* data, int length, int seconds);
  // Waits up to `seconds` for the socket to become readable, then receives once into
  // `buffer`. Returns the count, 0 when the peer has closed or `size` is 0. Throws
  // "接收超时(Receive timeout)" on time-out, "接收数据(Receive)" when the receive fails.
  // With a receive deadline set, the wait also ends at the deadline (the same time-out),
  // and a receive started after it throws the time-out at once.
  int Receive(char* buffer, int size, int seconds);

  // Bounds every later Receive (and so every header line read) by one point in time, so
  // a peer that sends a byte now and then cannot keep the connection for longer.
  using Deadline = std::chrono::steady_clock::time_point;
  void SetReceiveDeadline(Deadline deadline) { receiveDeadline_ = deadline; }

  // `hook` runs once, on this thread, right before the socket's first wait in Send or
  // Receive (a send or receive that is ready at once runs nothing), or at RunWaitHook,
  // whichever comes first; then it is dropped (as it is at Close and Cleanup). A Receive
  // first gives the peer's bytes up to `grace`: when they come within it, the hook stays
  // for a later wait. The command server hands the accept role on from the hook, so that
  // nothing waits behind a connection that waits. It must not throw.
  void SetWaitHook(std::function<void()> hook,
                   std::chrono::microseconds grace = std::chrono::microseconds(0)) {
    waitHook_ = std::move(hook);
    waitGrace_ = grace;
  }
  // Runs the wait hook now if it is still set: the caller is about to do work that may
  // take long without waiting on this socket.
  void RunWaitHook();

  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }

 private:
  // What Close and Cleanup do before close(): the socket forgets its descriptor (and
  // hook), held bytes are pushed when the close will be a reset. Returns the descriptor.
  // Precondition: IsOpen().
  int ReleaseForClose() noexcept;

  int fd_ = -1;
  Deadline receiveDeadline_ = Deadline::max();
  std::function<void()> waitHook_;
  std::chrono::microseconds waitGrace_{0};
  bool holding_ = false;    // bytes were sent since the last Flush (some may be held back)
  bool peerEnded_ = false;  // a receive met the peer's FIN: no byte of it is left unread
};

}  // namespace tavrel

#endif  // TAVREL_NET_BLOCKING_BLOCK_SOCKET_H_
