// libFuzzer target: the downloader's parsers and header-line reader (http_fuzz_entry.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/download/http_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tavrel::FuzzHttpDownloadInput(data, size);
}
