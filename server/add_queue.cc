// The bounded line of adds.
#include "server/add_queue.h"

#include "server/add_lock.h"
#include "server/server_limits.h"

namespace tavrel {

std::unique_lock<std::mutex> BoundedLockLine::Acquire() {
  std::unique_lock<std::mutex> held(lock_, std::try_to_lock);
  if (held.owns_lock()) return held;
  // fetch_add returns the earlier count: with maxWaiting 2 and two already waiting, a third sees
  // 2, undoes its increment and gets the empty lock.
  if (waiting_.fetch_add(1) >= maxWaiting_) {
    waiting_.fetch_sub(1);
    return held;
  }
  // Blocks until the holder releases.
  held.lock();
  waiting_.fetch_sub(1);
  return held;
}

BoundedLockLine& AddLine() {
  static BoundedLockLine line(AddSequenceLock(), kMaxWaitingAdds);
  return line;
}

}  // namespace tavrel
