// Which accepted connections the command port serves: peers outside [Terminal] AllowFrom
// are refused, and so is a connection beyond the per-peer bound (one host must not take
// every slot). A refused connection is closed at once without a reply; RefusalLog says
// when to log it.
//
// Thread-safe. Used by the listener (command_server.cc).
#ifndef TAVREL_SERVER_PEER_GATE_H_
#define TAVREL_SERVER_PEER_GATE_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "config/allow_list.h"

namespace tavrel {

class PeerGate {
 public:
  enum class Verdict { kServe, kNotAllowed, kOverPeerBound };

  // Precondition: maxPerPeer >= 1.
  PeerGate(AllowList allow, int maxPerPeer);

  // kServe counts one more connection of `address` (host byte order), which its server
  // hands back with Release when done; the other verdicts count nothing.
  Verdict Admit(uint32_t address);
  void Release(uint32_t address);

  int MaxPerPeer() const { return maxPerPeer_; }

 private:
  const AllowList allow_;
  const int maxPerPeer_;
  std::mutex mu_;
  std::unordered_map<uint32_t, int> serving_;  // guarded by mu_; no zero counts kept
};

// At most one log line per address per interval. Remembers at most `maxPeers` addresses;
// when that many were logged within the interval, new ones go unlogged until some age out.
class RefusalLog {
 public:
  RefusalLog(int64_t intervalMs, size_t maxPeers);
  // True when a refusal of `address` at `nowMs` (a monotonic time) is to be logged.
  bool ShouldLog(uint32_t address, int64_t nowMs);

 private:
  const int64_t intervalMs_;
  const size_t maxPeers_;
  std::mutex mu_;
  std::unordered_map<uint32_t, int64_t> lastLogged_;  // guarded by mu_
};

}  // namespace tavrel

#endif  // TAVREL_SERVER_PEER_GATE_H_
