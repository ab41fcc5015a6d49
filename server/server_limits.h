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
// The request line, the header lines and the body together must arrive within this
// many seconds of the accept. The per-line time-out alone lets a client that sends one
// byte every few seconds hold its connection (and its slot) for hours.
inline constexpr int kRequestDeadlineSeconds = 30;

// Connections served at once from one peer address ([Terminal] MaxConnectionsPerPeer
// changes it), so one host cannot take every slot of kMaxServedConnections. A connection
// over it is closed at once without a reply.
inline constexpr int kMaxConnectionsPerPeer = 16;

// A refused connection (over the per-peer bound, or not in AllowFrom) is logged at most
// once per peer address in this many seconds, so a flood cannot flood the log.
inline constexpr int kRefusalLogIntervalSeconds = 60;
// Peer addresses remembered for that, at most: beyond it new addresses go unlogged
// until old entries have aged out.
inline constexpr int kRefusalLogPeers = 4096;

// Adds run one at a time (they share the ProgramLists/ files); at most this many wait
// for their turn. One more gets the failure reply at once, so adds stuck behind a hung
// central server cannot hold most of the connection slots.
inline constexpr int kMaxWaitingAdds = 8;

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

// The request deadline in use: kRequestDeadlineSeconds, unless the test-only environment
// variable TAVREL_TEST_REQUEST_DEADLINE_S holds a number from 1 to 30 (read once).
int RequestDeadlineSeconds();

}  // namespace tavrel

#endif  // TAVREL_SERVER_SERVER_LIMITS_H_
