// The outgoing TCP socket layer of the content downloader: plain functions over a socket
// handle that create a socket, resolve a host, connect, send and receive, each step
// bounded by a caller-supplied time-out in milliseconds, plus the SocketReader ring
// buffer that reads a connection by byte, by line or by block.
//
// It calls POSIX sockets and poll() only. CHttpDownload (download/http_download.h) and
// the heartbeat use it; the command server has its own blocking layer (net/blocking/).
//
// Results: every function reports failure as -1 (ReaderGetByte: 256, ReaderRead: 0) and
// leaves an errno value in the calling thread's SocketLastError(); nothing clears it on
// success. A time-out stores ETIMEDOUT. Sockets are non-blocking and close-on-exec from
// their creation; sending never raises SIGPIPE.
//
// Thread-safety: a socket and its reader belong to one thread at a time; SocketLastError
// is per thread, so downloads may run on several threads at once.
#ifndef TAVREL_DOWNLOAD_CLIENT_SOCKET_H_
#define TAVREL_DOWNLOAD_CLIENT_SOCKET_H_

#include <cstdint>
#include <memory>
#include <string>

struct sockaddr;

namespace tavrel {

// A socket descriptor; -1 when there is none (0 is a valid descriptor).
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
// The address ResolveHost gives for a name it cannot resolve (INADDR_NONE).
inline constexpr uint32_t kAddressNone = 0xFFFFFFFFu;

// socket() arguments of an IPv4 stream socket (the values AF_INET and SOCK_STREAM have
// here), for callers that do not include the system headers.
inline constexpr int kFamilyIPv4 = 2;
inline constexpr int kStreamSocket = 1;

// After a would-block result that followed a readiness signal, the layer pauses this long
// before it waits again (the peer announced data or room that is not there yet).
inline constexpr int kWouldBlockPauseMs = 100;
// The graceful close waits at most this long for each chunk the peer still sends.
inline constexpr int kGracefulDrainWaitMs = 4000;
// ... and drains at most this much in all, so a peer that never stops sending cannot hold
// the close for ever.
inline constexpr int kGracefulDrainMaxBytes = 1 << 20;

// The calling thread's last socket error (an errno value).
int SocketLastError();
void SetSocketLastError(int error);

// socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol) with SO_REUSEADDR set.
// Returns the handle, or -1 (the socket is closed when the option can't be set).
// The downloader calls it with (AF_INET, SOCK_STREAM, 0).
SocketHandle CreateClientSocket(int family, int type, int protocol);

// IPv4 address of `name` in network byte order. A dotted address is converted without
// any lookup; otherwise the first IPv4 address getaddrinfo() gives, on the calling
// thread. kAddressNone when the name does not resolve.
uint32_t ResolveHost(const std::string& name);

// Connects `socket` to `address`, waiting at most `timeoutMs` for the connection.
// 0 on success; -1 with SocketLastError set (ETIMEDOUT when the wait ran out, otherwise
// the connect error). The socket stays non-blocking.
int ConnectWithTimeout(SocketHandle socket, const sockaddr* address, unsigned addressLength,
                       int timeoutMs);

// Resolves `host` (ResolveHost) and connects to it on `port`. A name that does not
// resolve fails (EHOSTUNREACH) without a connection attempt; a port outside 1..65535
// fails with EINVAL.
int ConnectToHost(SocketHandle socket, const std::string& host, int port, int timeoutMs);

// One receive of at most `length` bytes, waiting at most `timeoutMs` for data.
// Returns the byte count (> 0), or -1: time-out (ETIMEDOUT), error, or a peer that
// closed with nothing left to read (ENOTCONN). Precondition: length > 0.
int RecvWithTimeout(SocketHandle socket, char* buffer, int length, int timeoutMs);

// One send of at most `length` bytes, waiting at most `timeoutMs` for room.
// Returns the count the system accepted, or -1 (ETIMEDOUT on time-out).
int SendWithTimeout(SocketHandle socket, const char* buffer, int length, int timeoutMs);

// Sends until all `length` bytes are out or a send fails (each send waits at most
// `timeoutMs`). Returns `length`, or the count sent before the failure: a result smaller
// than `length` is a failure, and SocketLastError says why.
int SendAll(SocketHandle socket, const char* buffer, int length, int timeoutMs);

// Closes `socket`. Abortive: close() only. Graceful: shut down the sending side, drain
// what the peer still sends (each chunk waited for at most kGracefulDrainWaitMs, at most
// kGracefulDrainMaxBytes in all), shut down both sides, close(). Returns close()'s result
// (-1 with EBADF for the empty handle). The descriptor is gone afterwards in every case.
int CloseClientSocket(SocketHandle socket, bool abortive);

// Move-only owner of a client socket: closes it abortively when destroyed.
class ClientSocket {
 public:
  ClientSocket() = default;
  explicit ClientSocket(SocketHandle handle) : handle_(handle) {}
  ~ClientSocket() { Close(true); }
  ClientSocket(ClientSocket&& other) noexcept : handle_(other.Release()) {}
  ClientSocket& operator=(ClientSocket&& other) noexcept;
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  SocketHandle get() const { return handle_; }
  bool valid() const { return handle_ != kInvalidSocket; }
  // Gives the handle up without closing it.
  SocketHandle Release();
  // Closes the socket (see CloseClientSocket) and forgets it; 0 when there was none.
  int Close(bool abortive);

 private:
  SocketHandle handle_ = kInvalidSocket;
};

// A ring buffer bound to one connection. It never owns the socket: destroying the reader
// leaves the socket open (Destroy() with closeSocket closes it gracefully).
// Invariants: 0 <= count <= size; read and write positions lie in 0..size-1 and wrap;
// count = bytes from the read to the write position, modulo size.
// Not thread-safe; belongs to the thread that owns the socket.
class SocketReader {
 public:
  // A reader of `size` bytes (zero-filled) on `socket`; nullptr when socket is -1, size
  // is not positive or the buffer can't be allocated.
  static std::unique_ptr<SocketReader> Create(SocketHandle socket, int size);
  // Frees the reader. With closeSocket: closes the socket gracefully and returns -1;
  // otherwise returns the socket handle, still open.
  static SocketHandle Destroy(std::unique_ptr<SocketReader> reader, bool closeSocket);

  SocketReader(const SocketReader&) = delete;
  SocketReader& operator=(const SocketReader&) = delete;

  // One receive into the free space of the ring (RecvWithTimeout's result).
  int ReaderFill(int timeoutMs);
  // The next byte (0..255), filling when the ring is empty; 256 when nothing can be had.
  int ReaderGetByte(int timeoutMs);
  // Reads one line into `buffer` (NUL-terminated, at most capacity - 1 bytes).
  // status: 0 the line ended (its LF, and a CR right before it, dropped); 1 the buffer
  // filled first (the line goes on in the next call); -1 the connection gave no more
  // bytes (the call then returns -1). capacity <= 1 gives an empty buffer, status 1, 0.
  int ReaderReadLine(char* buffer, int capacity, int* status, int timeoutMs);
  // Copies up to `length` buffered bytes to `destination`; when the ring is empty, one
  // receive of up to `length` bytes goes straight to `destination`. Never waits for more
  // once something is buffered. Returns the count, 0 when nothing could be had.
  int ReaderRead(char* destination, int length, int timeoutMs);

  SocketHandle socket() const { return socket_; }
  int size() const { return size_; }
  int count() const { return count_; }

  // Caps every later wait of this reader at `deadlineMs` on the monotonic clock
  // (MonotonicMs()); 0 removes the cap. Past the deadline a fill fails with ETIMEDOUT.
  void SetDeadline(int64_t deadlineMs) { deadlineMs_ = deadlineMs; }

 private:
  SocketReader(SocketHandle socket, std::unique_ptr<char[]> buffer, int size);
  int WaitBudget(int timeoutMs) const;

  SocketHandle socket_;
  std::unique_ptr<char[]> buffer_;
  int size_;
  int count_ = 0;
  int readPos_ = 0;
  int writePos_ = 0;
  int64_t deadlineMs_ = 0;
};

// Milliseconds on the monotonic clock (for deadlines).
int64_t MonotonicMs();

}  // namespace tavrel

#endif  // TAVREL_DOWNLOAD_CLIENT_SOCKET_H_
