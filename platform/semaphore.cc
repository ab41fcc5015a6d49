// Semaphore over sem_post and sem_clockwait (CLOCK_MONOTONIC).
#include "platform/semaphore.h"

#include <errno.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace tavrel {

// sem_init is given pshared 0, so only threads of this process share the semaphore, and an initial
// count of 0, so the first wait blocks until a Post. A failure is printed and aborts, because a
// constructor cannot return it.
Semaphore::Semaphore() {
  if (sem_init(&sem_, 0, 0) != 0) {
    std::perror("tavrel: sem_init");
    std::abort();
  }
}

Semaphore::~Semaphore() {
  sem_destroy(&sem_);
}

void Semaphore::Post(unsigned count) {
  for (unsigned i = 0; i < count; ++i) sem_post(&sem_);
}

bool Semaphore::WaitMs(int ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // The wait ends at a fixed point on the monotonic clock. For example, ms = 1500 at tv_nsec
  // 800000000 adds 1 second and 500000000 ns, which gives 1300000000. That carries to 2 seconds
  // plus 300000000 ns.
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (sem_clockwait(&sem_, CLOCK_MONOTONIC, &deadline) == 0) return true;
    // After EINTR, the wait restarts with the same absolute deadline, so a signal never lengthens
    // the total wait.
    if (errno != EINTR) return false;  // ETIMEDOUT
  }
}

}  // namespace tavrel
