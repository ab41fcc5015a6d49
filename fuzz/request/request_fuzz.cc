// libFuzzer target: the command port's request path (request_fuzz_entry.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/request/request_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tavrel::FuzzCommandRequest(data, size);
}
