// The test seams of the receive time-out and the request deadline.
#include "server/server_limits.h"

#include <cstdlib>

#include "platform/int_read.h"

namespace tavrel {

namespace {

// The whole number from 1 to `limit` in the environment variable `name`, else `limit`.
int SecondsFromEnvironment(const char* name, int limit) {
  const char* v = std::getenv(name);
  if (v == nullptr) return limit;
  int64_t n = 0;
  if (!ReadDecimal(v, 1, limit, &n)) return limit;
  return static_cast<int>(n);
}

}  // namespace

int ReceiveTimeoutSeconds() {
  static const int seconds =
      SecondsFromEnvironment("TAVREL_TEST_RECEIVE_TIMEOUT_S", kReceiveTimeoutSeconds);
  return seconds;
}

int RequestDeadlineSeconds() {
  static const int seconds =
      SecondsFromEnvironment("TAVREL_TEST_REQUEST_DEADLINE_S", kRequestDeadlineSeconds);
  return seconds;
}

}  // namespace tavrel
