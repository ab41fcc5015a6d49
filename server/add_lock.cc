// The add sequence's mutex: a function-local static, so it exists before any connection
// thread can ask for it and is never destroyed while one might hold it.
#include "server/add_lock.h"

namespace tavrel {

std::mutex& AddSequenceLock() {
  static std::mutex* const mu = new std::mutex;  // never destroyed: threads are not joined
  return *mu;
}

}  // namespace tavrel
