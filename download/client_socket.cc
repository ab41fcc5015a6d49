// The outgoing socket layer: POSIX sockets and poll() in the roles of the event waits.
// Every wait is one poll() bounded by the caller's time-out; a would-block result after
// poll() reported readiness pauses kWouldBlockPauseMs and waits again.
#include "download/client_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace tavrel {

// The build fails if the header's constants for callers without system headers ever differ from
// the system's AF_INET and SOCK_STREAM.
static_assert(kFamilyIPv4 == AF_INET && kStreamSocket == SOCK_STREAM);

namespace {

// Kept per thread, so concurrent downloads do not overwrite each other's error.
thread_local int t_socket_last_error = 0;

void PauseAfterWouldBlock() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kWouldBlockPauseMs));
}

bool IsWouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// One poll() for `events` on `socket`. 1 ready (revents in *revents), 0 time-out, -1 error
// (errno). EINTR waits again for the time that is left.
int PollOne(SocketHandle socket, short events, int timeoutMs, short* revents) {
  // With the deadline fixed once, a 5000 ms wait interrupted after 3000 ms polls only 2000 ms
  // more; a negative time-out becomes 0, a check without waiting, and never reaches poll()'s
  // infinite -1.
  int64_t deadline = MonotonicMs() + std::max(timeoutMs, 0);
  for (;;) {
    pollfd pfd{socket, events, 0};
    int left = static_cast<int>(std::max<int64_t>(deadline - MonotonicMs(), 0));
    int r = ::poll(&pfd, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) *revents = pfd.revents;
    return r;
  }
}

// After a would-block result: pauses first when readiness was already reported and still
// nothing could be done, then waits up to `timeoutMs` for `events`. False, with
// SocketLastError set (ETIMEDOUT for the time-out), when the wait ends without readiness.
bool AwaitReadiness(SocketHandle socket, short events, int timeoutMs, bool* waited) {
  // Each wait gets the full timeoutMs anew, so a call that keeps meeting readiness without data
  // can run past timeoutMs in total.
  if (*waited) PauseAfterWouldBlock();
  short revents = 0;
  const int r = PollOne(socket, events, timeoutMs, &revents);
  if (r <= 0) {
    SetSocketLastError(r == 0 ? ETIMEDOUT : errno);
    return false;
  }
  *waited = true;
  return true;
}

}  // namespace

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int SocketLastError() {
  return t_socket_last_error;
}
void SetSocketLastError(int error) {
  t_socket_last_error = error;
}

SocketHandle CreateClientSocket(int family, int type, int protocol) {
  // The flags are set in the same call, so at no moment is the descriptor blocking or inheritable
  // across exec.
  int s = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (s < 0) {
    SetSocketLastError(errno);
    return kInvalidSocket;
  }
  int one = 1;
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    SetSocketLastError(errno);
    CloseClientSocket(s, true);
    return kInvalidSocket;
  }
  return s;
}

uint32_t ResolveHost(const std::string& name) {
  in_addr_t dotted = ::inet_addr(name.c_str());
  if (dotted != INADDR_NONE) return dotted;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
    return kAddressNone;
  }
  uint32_t address = kAddressNone;
  // Takes the first IPv4 entry; the list is freed on this path, while the failure return above has
  // no list to free.
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
      address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  ::freeaddrinfo(list);
  return address;
}

int ConnectWithTimeout(SocketHandle socket, const sockaddr* address, unsigned addressLength,
                       int timeoutMs) {
  if (::connect(socket, address, static_cast<socklen_t>(addressLength)) == 0) return 0;
  // EINPROGRESS is the normal start of a non-blocking connect; after EINTR the connection also
  // proceeds in the background, so both are waited for.
  if (errno != EINPROGRESS && errno != EINTR) {
    SetSocketLastError(errno);
    return -1;
  }
  short revents = 0;
  int r = PollOne(socket, POLLOUT, timeoutMs, &revents);
  if (r == 0) {
    SetSocketLastError(ETIMEDOUT);
    return -1;
  }
  if (r < 0) {
    SetSocketLastError(errno);
    return -1;
  }
  // Writability only says the attempt ended; SO_ERROR tells success (0) from a failure such as
  // ECONNREFUSED.
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
    SetSocketLastError(errno);
    return -1;
  }
  if (error != 0) {
    SetSocketLastError(error);
    return -1;
  }
  return 0;
}

int ConnectToHost(SocketHandle socket, const std::string& host, int port, int timeoutMs) {
  if (port < 1 || port > 65535) {
    SetSocketLastError(EINVAL);
    return -1;
  }
  uint32_t address = ResolveHost(host);
  if (address == kAddressNone) {
    SetSocketLastError(EHOSTUNREACH);
    return -1;
  }
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = address;
  return ConnectWithTimeout(socket, reinterpret_cast<const sockaddr*>(&sin), sizeof sin, timeoutMs);
}

int RecvWithTimeout(SocketHandle socket, char* buffer, int length, int timeoutMs) {
  assert(length > 0);
  // Try at once: a stream that is flowing needs no wait.
  bool waited = false;
  for (;;) {
    ssize_t n = ::recv(socket, buffer, static_cast<size_t>(length), 0);
    if (n > 0) return static_cast<int>(n);
    // recv() returning 0 is the end of the stream; it is mapped to -1 so callers see one failure
    // value.
    if (n == 0) {
      SetSocketLastError(ENOTCONN);  // the peer closed with nothing left to read
      return -1;
    }
    if (errno == EINTR) continue;
    if (!IsWouldBlock(errno)) {
      SetSocketLastError(errno);
      return -1;
    }
    if (!AwaitReadiness(socket, POLLIN, timeoutMs, &waited)) return -1;
  }
}

int SendWithTimeout(SocketHandle socket, const char* buffer, int length, int timeoutMs) {
  bool waited = false;
  for (;;) {
    // A negative length sends 0 bytes and returns 0.
    ssize_t n = ::send(socket, buffer, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (!IsWouldBlock(errno)) {
      SetSocketLastError(errno);
      return -1;
    }
    if (!AwaitReadiness(socket, POLLOUT, timeoutMs, &waited)) return -1;
  }
}

int SendAll(SocketHandle socket, const char* buffer, int length, int timeoutMs) {
  // For a length of 10000, a send of 6000 followed by a failure returns 6000, and the reason is
  // left in SocketLastError.
  int sent = 0;
  while (sent < length) {
    int n = SendWithTimeout(socket, buffer + sent, length - sent, timeoutMs);
    if (n < 0) break;
    sent += n;
  }
  return sent;
}

int CloseClientSocket(SocketHandle socket, bool abortive) {
  if (socket == kInvalidSocket) {
    SetSocketLastError(EBADF);
    return -1;
  }
  // SHUT_WR sends our FIN; reading until the peer closes, a wait ends or the byte cap is reached
  // leaves close() no unread data, which would otherwise make the system reset the connection
  // instead of closing it normally.
  if (!abortive) {
    ::shutdown(socket, SHUT_WR);
    char drain[256];
    int drained = 0;
    while (drained < kGracefulDrainMaxBytes) {
      short revents = 0;
      if (PollOne(socket, POLLIN, kGracefulDrainWaitMs, &revents) <= 0) break;
      ssize_t n = ::recv(socket, drain, sizeof drain, 0);
      if (n <= 0) break;
      drained += static_cast<int>(n);
    }
    ::shutdown(socket, SHUT_RDWR);
  }
  // The descriptor is gone after close() whatever it returns: never close it twice.
  int r = ::close(socket);
  if (r != 0) SetSocketLastError(errno);
  return r;
}

// The self-check keeps x = std::move(x) from closing its own socket; the old socket is closed
// abortively before the new one is taken.
ClientSocket& ClientSocket::operator=(ClientSocket&& other) noexcept {
  if (this != &other) {
    Close(true);
    handle_ = other.Release();
  }
  return *this;
}

SocketHandle ClientSocket::Release() {
  SocketHandle h = handle_;
  handle_ = kInvalidSocket;
  return h;
}

int ClientSocket::Close(bool abortive) {
  if (handle_ == kInvalidSocket) return 0;
  // Release() runs first, so handle_ is already invalid when CloseClientSocket runs, and the
  // destructor never closes the descriptor a second time.
  return CloseClientSocket(Release(), abortive);
}

// ---- SocketReader ----

std::unique_ptr<SocketReader> SocketReader::Create(SocketHandle socket, int size) {
  // Both allocations use nothrow, so a lack of memory gives nullptr rather than an exception; the
  // trailing () zero-fills the buffer.
  if (socket == kInvalidSocket || size <= 0) return nullptr;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]());
  if (!buffer) return nullptr;
  return std::unique_ptr<SocketReader>(new (std::nothrow)
                                           SocketReader(socket, std::move(buffer), size));
}

SocketHandle SocketReader::Destroy(std::unique_ptr<SocketReader> reader, bool closeSocket) {
  if (!reader) return kInvalidSocket;
  SocketHandle s = reader->socket_;
  reader.reset();
  if (closeSocket) {
    CloseClientSocket(s, false);
    return kInvalidSocket;
  }
  return s;
}

SocketReader::SocketReader(SocketHandle socket, std::unique_ptr<char[]> buffer, int size)
    : socket_(socket), buffer_(std::move(buffer)), size_(size) {}

int SocketReader::WaitBudget(int timeoutMs) const {
  // Without a deadline the caller's time-out applies; otherwise the smaller of it and the time
  // left: 5000 ms asked with 1200 ms left gives 1200, and once the deadline has passed the result
  // is -1.
  if (deadlineMs_ == 0) return timeoutMs;
  int64_t left = deadlineMs_ - MonotonicMs();
  if (left <= 0) return -1;
  return static_cast<int>(std::min<int64_t>(timeoutMs, left));
}

int SocketReader::ReaderFill(int timeoutMs) {
  int budget = WaitBudget(timeoutMs);
  if (budget < 0) {
    SetSocketLastError(ETIMEDOUT);
    return -1;
  }
  int free = size_ - count_;
  if (free <= 0) return 0;
  // Receive straight into the ring; one receive fills at most up to its end.
  int contiguous = std::min(free, size_ - writePos_);
  int n = RecvWithTimeout(socket_, buffer_.get() + writePos_, contiguous, budget);
  if (n > 0) {
    writePos_ += n;
    if (writePos_ == size_) writePos_ = 0;
    count_ += n;
  }
  return n;
}

int SocketReader::ReaderGetByte(int timeoutMs) {
  // 256 lies outside 0..255, so it cannot be mistaken for a byte; the cause is left in
  // SocketLastError.
  if (count_ == 0 && ReaderFill(timeoutMs) <= 0) return 256;
  unsigned char b = static_cast<unsigned char>(buffer_[readPos_]);
  --count_;
  if (++readPos_ == size_) readPos_ = 0;
  return b;
}

int SocketReader::ReaderReadLine(char* buffer, int capacity, int* status, int timeoutMs) {
  *status = 1;
  if (capacity <= 1) {
    if (capacity == 1) buffer[0] = '\0';
    return 0;
  }
  int stored = 0;
  for (;;) {
    int c = ReaderGetByte(timeoutMs);
    // The bytes read so far stay in buffer, NUL-terminated, even though the call reports -1.
    if (c == 256) {
      buffer[stored] = '\0';
      *status = -1;
      return -1;
    }
    if (c == '\n') {
      // Only a CR still in this call's buffer is dropped: "AB\r\n" gives "AB", but a CR that ended
      // a previous full buffer stays there.
      if (stored > 0 && buffer[stored - 1] == '\r') --stored;
      buffer[stored] = '\0';
      *status = 0;
      return 0;
    }
    buffer[stored++] = static_cast<char>(c);
    // Stops at capacity - 1 bytes with status left at 1: capacity 4 on "ABCDE\n" gives "ABC", and
    // the next call gives "DE" with status 0.
    if (stored == capacity - 1) {
      buffer[stored] = '\0';
      return 0;
    }
  }
}

int SocketReader::ReaderRead(char* destination, int length, int timeoutMs) {
  if (length <= 0) return 0;
  if (count_ == 0) {
    // Nothing buffered: one receive straight into the destination, saving the copy
    // through the ring (what a fill and a copy would hand out, in larger pieces).
    int budget = WaitBudget(timeoutMs);
    if (budget < 0) {
      SetSocketLastError(ETIMEDOUT);
      // Past the deadline this returns 0 like any other failure; callers tell the cases apart by
      // SocketLastError.
      return 0;
    }
    int n = RecvWithTimeout(socket_, destination, length, budget);
    return n > 0 ? n : 0;
  }
  int take = std::min(length, count_);
  // A span that crosses the end is copied in two parts: size 8, readPos 6 and take 5 copy 2 bytes
  // from 6..7 and 3 from 0..2, leaving readPos at 3.
  int first = std::min(take, size_ - readPos_);
  std::memcpy(destination, buffer_.get() + readPos_, static_cast<size_t>(first));
  if (take > first)
    std::memcpy(destination + first, buffer_.get(), static_cast<size_t>(take - first));
  readPos_ = (readPos_ + take) % size_;
  count_ -= take;
  return take;
}

}  // namespace tavrel
