// The command server's limits and time-outs, in one place with their reasons.
#ifndef TAVREL_SERVER_SERVER_LIMITS_H_
#define TAVREL_SERVER_SERVER_LIMITS_H_

namespace tavrel {

// Connections served at once. Each one is a thread with a 5000-byte buffer; without a
// bound a flood of idle connections would exhaust threads and memory. At the bound the
// thread waiting to accept waits for a free slot before it accepts.
inline constexpr int kMaxServedConnections = 128;

// Buffers of the request line and of each header line; longer lines are cut.
inline constexpr int kRequestLineSize = 100;
inline constexpr int kHeaderLineSize = 100;

// Every line is read with this time-out (seconds): a client that sends nothing is
// dropped after it.
inline constexpr int kReceiveTimeoutSeconds = 10;
// Every reply is written with this time-out (seconds) per send.
inline constexpr int kWriteTimeoutSeconds = 10;

// Largest /add.do body (a play-control document) the terminal reads: real documents are
// a few kilobytes; a bigger Content-Length is refused instead of buffered.
inline constexpr int kMaxAddBodyBytes = 1024 * 1024;

// A static file is sent in chunks of at most this many bytes.
inline constexpr int kFileChunkSize = 5000;

// The receive time-out in use: kReceiveTimeoutSeconds, unless the test-only environment
// variable TAVREL_TEST_RECEIVE_TIMEOUT_S holds a number from 1 to 10 (read once, at the
// first call). Lets a test see the time-out and its log entry in one second.
int ReceiveTimeoutSeconds();

}  // namespace tavrel

#endif  // TAVREL_SERVER_SERVER_LIMITS_H_
