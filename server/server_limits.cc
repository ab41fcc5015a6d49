// The test seam of the receive time-out.
#include "server/server_limits.h"

#include <cstdlib>

namespace tavrel {

int ReceiveTimeoutSeconds() {
  static const int seconds = [] {
    const char* v = std::getenv("TAVREL_TEST_RECEIVE_TIMEOUT_S");
    if (v == nullptr || *v == '\0') return kReceiveTimeoutSeconds;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < 1 || n > kReceiveTimeoutSeconds) return kReceiveTimeoutSeconds;
    return static_cast<int>(n);
  }();
  return seconds;
}

}  // namespace tavrel
