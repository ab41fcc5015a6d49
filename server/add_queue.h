// The bounded line of adds waiting for the add lock (add_lock.h). Adds run one at a
// time; one stuck on a hung central server must not gather every other add behind it,
// each holding a connection slot. At most a given number wait; one more is turned away
// at once (the add answers the failure reply, and the central server sends it again).
//
// Thread-safe. Used by the add and clear commands (a clear takes the same lock).
#ifndef TAVREL_SERVER_ADD_QUEUE_H_
#define TAVREL_SERVER_ADD_QUEUE_H_

#include <atomic>
#include <mutex>

namespace tavrel {

class BoundedLockLine {
 public:
  // Precondition: maxWaiting >= 0. `lock` is not owned and outlives this object.
  BoundedLockLine(std::mutex& lock, int maxWaiting) : lock_(lock), maxWaiting_(maxWaiting) {}
  BoundedLockLine(const BoundedLockLine&) = delete;
  BoundedLockLine& operator=(const BoundedLockLine&) = delete;

  // The lock, taken at once when it is free, or after a wait when fewer than maxWaiting
  // others wait; otherwise an empty (not owning) lock, returned at once.
  std::unique_lock<std::mutex> Acquire();

 private:
  std::mutex& lock_;
  const int maxWaiting_;
  std::atomic<int> waiting_{0};
};

// The line of AddSequenceLock(), kMaxWaitingAdds long.
BoundedLockLine& AddLine();

}  // namespace tavrel

#endif  // TAVREL_SERVER_ADD_QUEUE_H_
