// The small HTTP text rules of the tools: RFC 1123 dates with English names, the Range
// header of one byte range, percent-decoding, request targets in origin and absolute form,
// and query values.
//
// Pure functions without state; thread-safe. Called by the central-server simulator
// (tools/central_server.cc) and its tests.
#ifndef TAVREL_TOOLS_HTTP_TEXT_H_
#define TAVREL_TOOLS_HTTP_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::tools {

// "Sun, 06 Nov 1994 08:49:37 GMT" for seconds since 1970, in GMT with English day and
// month names whatever the locale.
std::string FormatHttpDate(int64_t secondsSince1970);

// One byte range, both ends included, inside a body of known size.
struct ByteRange {
  int64_t first = 0;
  int64_t last = 0;
};

enum class RangeResult {
  kWhole,          // no Range, or one the server ignores (malformed, several ranges)
  kPartial,        // `range` holds the part to send with 206
  kUnsatisfiable,  // the range starts at or beyond the end: 416
};

// Judges the value of a Range header ("bytes=0-99", "bytes=100-", "bytes=-50") against a
// body of `size` bytes. An end beyond the body is cut to its last byte; a suffix longer
// than the body means the whole body (as a 206 of all bytes). An empty `value` is kWhole.
RangeResult ParseRange(std::string_view value, int64_t size, ByteRange* range);

// "%41b+c" -> "Ab+c" ('+' stays: these are paths and query values of plain terminals).
// nullopt when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> PercentDecode(std::string_view text);

// A request target split into its path and query. The absolute form
// "http://host:port/path?q" (the heartbeat sends it) loses its scheme and authority.
struct RequestTarget {
  std::string path;   // "/ovt/client/story.do"; "/" for an absolute form without a path
  std::string query;  // "id=7"; "" when there is no '?'
};
RequestTarget SplitTarget(std::string_view target);

// The percent-decoded value of the first `name`=value pair of `query`; nullopt when
// the name is absent or its value does not decode.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_HTTP_TEXT_H_
