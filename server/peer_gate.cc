// The peer gate and the refusal log's pacing.
#include "server/peer_gate.h"

#include <cassert>
#include <iterator>
#include <utility>

namespace tavrel {

PeerGate::PeerGate(AllowList allow, int maxPerPeer)
    : allow_(std::move(allow)), maxPerPeer_(maxPerPeer) {
  assert(maxPerPeer >= 1);
}

PeerGate::Verdict PeerGate::Admit(uint32_t address) {
  // The allow list is checked before the lock is taken, so a peer outside it never gets an entry
  // in serving_.
  if (!allow_.Allows(address)) return Verdict::kNotAllowed;
  std::lock_guard<std::mutex> lock(mu_);
  // A new address gets a zero count here; since maxPerPeer_ is at least 1, it passes and becomes
  // 1, so no zero count stays. With maxPerPeer_ 2, a third concurrent connection is refused.
  int& count = serving_[address];
  if (count >= maxPerPeer_) return Verdict::kOverPeerBound;
  ++count;
  return Verdict::kServe;
}

void PeerGate::Release(uint32_t address) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = serving_.find(address);
  if (it == serving_.end()) return;
  // Dropping the entry at zero keeps serving_ to the peers being served now.
  if (--it->second <= 0) serving_.erase(it);
}

RefusalLog::RefusalLog(int64_t intervalMs, size_t maxPeers)
    : intervalMs_(intervalMs), maxPeers_(maxPeers) {}

bool RefusalLog::ShouldLog(uint32_t address, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = lastLogged_.find(address);
  if (it != lastLogged_.end()) {
    // A suppressed refusal does not move the time: with an interval of 60000, logging at 0 and
    // refusals at 30000 and 70000, only the one at 70000 logs.
    if (nowMs - it->second < intervalMs_) return false;
    it->second = nowMs;
    return true;
  }
  // A full table is swept of aged entries first; if still full, the new address is neither logged
  // nor remembered.
  if (lastLogged_.size() >= maxPeers_) {
    for (auto old = lastLogged_.begin(); old != lastLogged_.end();) {
      old = nowMs - old->second >= intervalMs_ ? lastLogged_.erase(old) : std::next(old);
    }
    if (lastLogged_.size() >= maxPeers_) return false;
  }
  lastLogged_.emplace(address, nowMs);
  return true;
}

}  // namespace tavrel
