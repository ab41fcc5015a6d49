// HTTP dates, Range values, percent-decoding and request targets for the tools.
#include "tools/http_text.h"

#include <ctime>

#include "platform/ascii_text.h"
#include "platform/int_read.h"

namespace tavrel::tools {
namespace {

// These are indexed by tm_wday (0 is Sunday) and tm_mon (0 is January). Taking the names from
// these tables instead of strftime keeps them English in any locale.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A decimal of at most 18 digits (no sign, no blanks); nullopt otherwise.
std::optional<int64_t> Digits(std::string_view text) {
  // Eighteen nines stay below the int64_t maximum of about 9.22e18, so no accepted value can
  // overflow.
  constexpr int64_t kLargest = 999'999'999'999'999'999;
  int64_t value = 0;
  if (!ReadDecimal(text, 0, kLargest, &value)) return std::nullopt;
  return value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any non-hex character yields -1, which the decoder treats as malformed.
  return -1;
}

}  // namespace

std::string FormatHttpDate(int64_t secondsSince1970) {
  time_t t = static_cast<time_t>(secondsSince1970);
  struct tm gmt {};
  // gmtime_r converts to UTC into the caller's struct, so the date does not depend on the local
  // time zone.
  gmtime_r(&t, &gmt);
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDayNames[gmt.tm_wday],
           gmt.tm_mday, kMonthNames[gmt.tm_mon], gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min,
           gmt.tm_sec);
  return buffer;
}

RangeResult ParseRange(std::string_view value, int64_t size, ByteRange* range) {
  value = Trim(value);
  constexpr std::string_view kUnit = "bytes=";
  // The unit is compared case-insensitively; a value without "bytes=", an empty one included,
  // means the whole body.
  if (!EqualsIgnoreCase(value.substr(0, kUnit.size()), kUnit)) return RangeResult::kWhole;
  value = Trim(value.substr(kUnit.size()));
  // Several ranges are not served: the whole body is sent instead.
  if (value.find(',') != std::string_view::npos) return RangeResult::kWhole;
  size_t dash = value.find('-');
  if (dash == std::string_view::npos) return RangeResult::kWhole;
  std::string_view firstText = Trim(value.substr(0, dash));
  std::string_view lastText = Trim(value.substr(dash + 1));
  if (firstText.empty()) {  // suffix: the last N bytes
    std::optional<int64_t> suffix = Digits(lastText);
    if (!suffix) return RangeResult::kWhole;
    if (*suffix == 0 || size == 0) return RangeResult::kUnsatisfiable;
    // For a body of 1000 bytes, "bytes=-50" gives 950..999 and "bytes=-5000" gives 0..999.
    range->first = *suffix >= size ? 0 : size - *suffix;
    range->last = size - 1;
    return RangeResult::kPartial;
  }
  std::optional<int64_t> first = Digits(firstText);
  if (!first) return RangeResult::kWhole;
  int64_t last = size - 1;
  if (!lastText.empty()) {
    std::optional<int64_t> end = Digits(lastText);
    // An end before the start makes the range malformed, so the header is ignored rather than
    // answered with 416.
    if (!end || *end < *first) return RangeResult::kWhole;
    // An end beyond the body is cut to its last byte: for 1000 bytes, "bytes=900-5000" gives
    // 900..999.
    if (*end < last) last = *end;
  }
  // This is checked after the end is read, so "bytes=1000-1200" on a 1000-byte body is
  // unsatisfiable. An empty body makes any start unsatisfiable.
  if (*first >= size) return RangeResult::kUnsatisfiable;
  range->first = *first;
  range->last = last;
  return RangeResult::kPartial;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Fewer than two characters after '%' ("%4" at the end, or a final "%") is malformed.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = HexValue(text[i + 1]);
    int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, which is 'A'.
    char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

RequestTarget SplitTarget(std::string_view target) {
  constexpr std::string_view kScheme = "http://";
  if (EqualsIgnoreCase(target.substr(0, kScheme.size()), kScheme)) {
    size_t slash = target.find_first_of("/?", kScheme.size());
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  RequestTarget result;
  size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  // An empty path, as in the target "?a=1", becomes "/".
  result.path = std::string(path.empty() ? std::string_view("/") : path);
  if (question != std::string_view::npos) result.query = std::string(target.substr(question + 1));
  return result;
}

std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    // Keys are compared before decoding, so an escaped name does not match its plain form. The
    // first matching pair wins: "a=1&id=7&id=8" with name "id" gives "7".
    if (key == name) {
      // A pair without '=' yields an empty value rather than nullopt.
      return PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace tavrel::tools
