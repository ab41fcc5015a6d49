// CBlockSocket and CStopEvent over POSIX sockets, poll() and eventfd.
#include "net/blocking/block_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "net/blocking/block_socket_exception.h"
#include "net/blocking/block_socket_texts.h"

namespace tavrel {
namespace {

thread_local int tLastSocketError = 0;

// Records the errno of the socket call that has just failed and throws.
[[noreturn]] void ThrowSocketFailure(const std::string& text) {
  tLastSocketError = errno;
  throw CBlockSocketException(text, tLastSocketError);
}

// A time-out is no socket failure: the number is whatever the thread last recorded.
[[noreturn]] void ThrowTimeout(const std::string& text) {
  throw CBlockSocketException(text, tLastSocketError);
}

enum class WaitResult { kReady, kTimedOut, kFailed };

// Waits until `fd` reports `events` (or an error/hang-up), at most `seconds` and never
// past `limit`; interrupted waits resume with the time that is left.
WaitResult WaitFor(
    int fd, short events, int seconds,
    std::chrono::steady_clock::time_point limit = std::chrono::steady_clock::time_point::max()) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
  if (limit < deadline) deadline = limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, ms);
    if (r > 0) return WaitResult::kReady;
    if (r == 0) return WaitResult::kTimedOut;
    if (errno == EINTR) continue;
    tLastSocketError = errno;
    return WaitResult::kFailed;
  }
}

// Whether `fd` reports `events` within `grace` (a short wait, finer than WaitFor's
// milliseconds; an interrupted wait counts as not ready).
bool ReadyWithin(int fd, short events, std::chrono::microseconds grace) {
  pollfd p{fd, events, 0};
  const timespec ts{static_cast<time_t>(grace.count() / 1000000),
                    static_cast<long>(grace.count() % 1000000) * 1000};
  return ppoll(&p, 1, &ts, nullptr) > 0;
}

// Sends and receives are tried at once; only a socket that is not ready waits (with the
// time-out) and tries again. Most replies fit the send buffer and most requests are
// there when the connection is taken, so the wait costs nothing then.
bool WouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// A reply's bytes are sent with MSG_MORE: the kernel holds a partial segment until more
// bytes fill it, the socket is flushed or closed, or 200 ms pass. A small reply and the
// FIN of the close that follows it then travel in one segment instead of two, which
// spares both ends a packet and the peer a wake-up.
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_MORE;

// Sends what the kernel holds back from MSG_MORE sends now (clearing TCP_CORK pushes the
// queue even when the option was never set). A failure leaves the bytes to the close.
void PushHeldBytes(int fd) {
  int off = 0;
  setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
}

// Bytes the peer sent that were never read make close() reset the connection and drop
// what is still queued to send: bytes held back from MSG_MORE sends go out first then, so
// the peer gets the reply before the reset as it would without MSG_MORE.
void PushBeforeAReset(int fd) {
  int unread = 0;
  if (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) PushHeldBytes(fd);
}

}  // namespace

int BlockSocketLastError() {
  return tLastSocketError;
}
void SetBlockSocketLastError(int error) {
  tLastSocketError = error;
}

SocketAddressV4 SocketAddressV4::FromDotted(const std::string& dotted, uint16_t port) {
  SocketAddressV4 a;
  a.addressNetworkOrder = dotted.empty() ? htonl(INADDR_ANY) : inet_addr(dotted.c_str());
  a.port = port;
  return a;
}

std::string SocketAddressV4::Dotted() const {
  // Formatted here rather than by inet_ntop, which goes through sprintf: every request's
  // log entry names its peer.
  const uint32_t a = ntohl(addressNetworkOrder);
  char buf[INET_ADDRSTRLEN];
  char* p = buf;
  for (int shift = 24; shift >= 0; shift -= 8) {
    p = std::to_chars(p, buf + sizeof buf, (a >> shift) & 0xFF).ptr;
    if (shift > 0) *p++ = '.';
  }
  return std::string(buf, p);
}

CStopEvent::CStopEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) {
    std::perror("tavrel: eventfd");
    std::abort();
  }
}

CStopEvent::~CStopEvent() {
  close(fd_);
}

void CStopEvent::Signal() {
  uint64_t one = 1;
  // The counter cannot overflow in practice; a full counter is signalled anyway.
  ssize_t r = write(fd_, &one, sizeof one);
  (void)r;
}

bool CStopEvent::IsSignalled() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

CBlockSocket::~CBlockSocket() {
  Cleanup();
}

void CBlockSocket::Attach(int fd) {
  assert(fd_ < 0 && fd >= 0);
  fd_ = fd;
}

void CBlockSocket::Create(int type) {
  assert(fd_ < 0);
  int t = type == kBlockStreamSocket ? SOCK_STREAM : type;
  int fd = socket(AF_INET, t | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowSocketFailure(socket_text::Create());
  fd_ = fd;
}

void CBlockSocket::Bind(const SocketAddressV4& address) {
  assert(fd_ >= 0);
  int on = 1;
  // Binds over connections in TIME_WAIT after a restart, as the terminal always could.
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(address.port);
  a.sin_addr.s_addr = address.addressNetworkOrder;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    ThrowSocketFailure(socket_text::Bind());
}

void CBlockSocket::Listen() {
  assert(fd_ >= 0);
  // Linux drops connections beyond the backlog silently (clients stall for seconds), so
  // the backlog is the largest the system allows.
  if (listen(fd_, SOMAXCONN) != 0) ThrowSocketFailure(socket_text::Listen());
  // Non-blocking, so that a connection that vanishes between poll() and accept() sends
  // the waiting thread back to poll() instead of blocking it where no stop reaches it.
  int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0)
    ThrowSocketFailure(socket_text::Listen());
}

bool CBlockSocket::Accept(CBlockSocket& connection, SocketAddressV4* peer, const CStopEvent* stop) {
  assert(fd_ >= 0 && !connection.IsOpen());
  // A connection that is already waiting is taken at once; the wait (and with it the look
  // at the stop event) comes only when none is. A stop is thus seen at the latest once the
  // connections that came before it are taken.
  for (bool waited = false;; waited = true) {
    if (waited) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop ? stop->Handle() : -1, POLLIN, 0}};
      int r = poll(p, stop ? 2 : 1, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        ThrowSocketFailure(socket_text::Accept());
      }
      if (stop && (p[1].revents & POLLIN)) return false;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      // The listening socket was shut down or closed under the wait: the stopped
      // listener's form of an interrupted accept.
      if (errno == EINVAL || errno == EBADF) {
        tLastSocketError = errno;
        return false;
      }
      ThrowSocketFailure(socket_text::Accept());
    }
    connection.fd_ = fd;
    if (peer) {
      peer->addressNetworkOrder = a.sin_addr.s_addr;
      peer->port = ntohs(a.sin_port);
    }
    return true;
  }
}

void CBlockSocket::Close() {
  if (fd_ < 0) return;
  if (close(ReleaseForClose()) != 0) ThrowSocketFailure(socket_text::Close());
}

void CBlockSocket::Cleanup() noexcept {
  waitHook_ = nullptr;
  if (fd_ >= 0) close(ReleaseForClose());
}

int CBlockSocket::ReleaseForClose() noexcept {
  const int fd = fd_;
  fd_ = -1;  // forgotten before close(), whatever it returns
  waitHook_ = nullptr;
  if (holding_ && !peerEnded_) PushBeforeAReset(fd);
  holding_ = false;
  peerEnded_ = false;
  return fd;
}

void CBlockSocket::Flush() noexcept {
  if (fd_ < 0 || !holding_) return;
  PushHeldBytes(fd_);
  holding_ = false;
}

int CBlockSocket::Send(const char* data, int length, int seconds) {
  assert(fd_ >= 0 && length >= 0);
  holding_ = true;
  ssize_t n = send(fd_, data, static_cast<size_t>(length), kSendFlags | MSG_DONTWAIT);
  if (n >= 0) return static_cast<int>(n);
  if (!WouldBlock()) ThrowSocketFailure(socket_text::Send());
  RunWaitHook();
  if (WaitFor(fd_, POLLOUT, seconds) == WaitResult::kTimedOut)
    ThrowTimeout(socket_text::SendTimeout());
  n = send(fd_, data, static_cast<size_t>(length), kSendFlags);
  if (n < 0) ThrowSocketFailure(socket_text::Send());
  return static_cast<int>(n);
}

void CBlockSocket::RunWaitHook() {
  if (!waitHook_) return;
  // Dropped before it runs, so that it runs once even if it waits on this socket itself.
  const std::function<void()> hook = std::move(waitHook_);
  waitHook_ = nullptr;
  hook();
}

int CBlockSocket::Write(const char* data, int length, int seconds) {
  int sent = 0;
  do {
    sent += Send(data + sent, length - sent, seconds);
  } while (sent < length);
  return sent;
}

int CBlockSocket::Receive(char* buffer, int size, int seconds) {
  assert(fd_ >= 0 && size >= 0);
  if (std::chrono::steady_clock::now() >= receiveDeadline_)
    ThrowTimeout(socket_text::ReceiveTimeout());
  // A call for 0 bytes waits for the peer's next byte (or its close): it is never tried
  // at once, as recv() would return 0 without waiting.
  if (size > 0) {
    const ssize_t n = recv(fd_, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
    if (n == 0) peerEnded_ = true;
    if (n >= 0) return static_cast<int>(n);
    if (!WouldBlock()) ThrowSocketFailure(socket_text::Receive());
  }
  // A peer may wait for our bytes before it sends its own.
  Flush();
  // With a hook still set, the peer's bytes get the hook's grace first.
  bool ready = false;
  if (waitHook_) {
    ready = waitGrace_.count() > 0 && ReadyWithin(fd_, POLLIN, waitGrace_);
    if (!ready) RunWaitHook();
  }
  if (!ready && WaitFor(fd_, POLLIN, seconds, receiveDeadline_) == WaitResult::kTimedOut)
    ThrowTimeout(socket_text::ReceiveTimeout());
  ssize_t n = recv(fd_, buffer, static_cast<size_t>(size), 0);
  if (n < 0) ThrowSocketFailure(socket_text::Receive());
  if (n == 0 && size > 0) peerEnded_ = true;
  return static_cast<int>(n);
}

}  // namespace tavrel
