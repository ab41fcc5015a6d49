// The fuzz entry point of the downloader's parsers of outside input: ParseUrl,
// ParseHttpDate, ParseResponseHeader (with redirects), the content-tree rules, and the
// SocketReader's line and block reads over a socket pair. Shared by the libFuzzer target
// (fuzz/download/http_fuzz.cc) and the corpus replay test (tests/download/corpus_replay.cc).
#ifndef TAVREL_FUZZ_DOWNLOAD_HTTP_FUZZ_ENTRY_H_
#define TAVREL_FUZZ_DOWNLOAD_HTTP_FUZZ_ENTRY_H_

#include <cstddef>
#include <cstdint>

namespace tavrel {

// Runs one input through every parser; aborts when an invariant does not hold. Returns 0.
int FuzzHttpDownloadInput(const uint8_t* data, size_t size);

}  // namespace tavrel

#endif  // TAVREL_FUZZ_DOWNLOAD_HTTP_FUZZ_ENTRY_H_
