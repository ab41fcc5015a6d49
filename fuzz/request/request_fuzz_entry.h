// The fuzz entry point of the command port's request path: the request line and its
// split, the header lines with their Content-Length, and the static file a GET path
// names. Shared by the libFuzzer target (fuzz/request/request_fuzz.cc) and the corpus
// replay test (tests/server/corpus_replay.cc).
//
// The input is what a client sends: it is written into one end of a socket pair and read
// by the server's own socket layer from the other, so nothing touches the network. GET
// paths are served from a small web root in a private temporary folder (made once per
// process, removed at exit), never from the working directory; beside the root lie files
// that the root's symbolic links point at and that must never be served.
#ifndef TAVREL_FUZZ_REQUEST_REQUEST_FUZZ_ENTRY_H_
#define TAVREL_FUZZ_REQUEST_REQUEST_FUZZ_ENTRY_H_

#include <cstddef>
#include <cstdint>

namespace tavrel {

// Runs one request through the request path; aborts when an invariant does not hold
// (a reply that is neither a file of the root nor the not-found reply, a file from
// outside the root). Returns 0.
int FuzzCommandRequest(const uint8_t* data, size_t size);

}  // namespace tavrel

#endif  // TAVREL_FUZZ_REQUEST_REQUEST_FUZZ_ENTRY_H_
