// A counting semaphore for handing work between threads: Post adds to the count and wakes
// one waiter per unit, a wait takes one unit. Unlike a condition variable shared by many
// waiters, a post never waits for the waiters that an earlier post woke, so a thread can
// hand a role to an idle one at the cost of one wake-up.
//
// Thread-safe. Owns a POSIX unnamed semaphore (sem_init), destroyed with the object; no
// thread may still wait on it then.
#ifndef TAVREL_PLATFORM_SEMAPHORE_H_
#define TAVREL_PLATFORM_SEMAPHORE_H_

#include <semaphore.h>

namespace tavrel {

class Semaphore {
 public:
  Semaphore();
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds `count` units (and wakes as many waiters).
  void Post(unsigned count = 1);
  // Takes one unit, waiting at most `ms` milliseconds on the steady clock: true when a
  // unit was taken, false when the time ran out first.
  bool WaitMs(int ms);

 private:
  sem_t sem_;
};

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_SEMAPHORE_H_
