// The saturating and strict integer reads (see int_read.h).
#include "platform/int_read.h"

#include <cassert>
#include <limits>

#include "platform/ascii_text.h"

namespace tavrel {
namespace {

// The leading integer of `text` within [min, max]; *digits tells whether any was read.
// The magnitude grows only up to one past the larger limit, so nothing overflows.
int64_t ReadLeading(std::string_view text, int64_t min, int64_t max, bool* digits) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The magnitude may reach one past max on the negative side: for the 32-bit bounds, min =
  // -2147483648 gives -(min + 1) = 2147483647, plus 1 = 2147483648. Computing it this way never
  // negates min itself, which would overflow for the 64-bit minimum.
  const uint64_t limit =
      negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
  uint64_t magnitude = 0;
  *digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    *digits = true;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Any step that would pass the limit clamps to it, and the magnitude then stays there. With
    // limit 2147483647, magnitude 214748364 and digit 8: (2147483647 - 8) / 10 = 214748363 is
    // smaller, so the result is the limit.
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // A magnitude at the limit is |min|, which cannot be negated as an int64_t for the 64-bit
  // minimum, so min is returned directly.
  return magnitude == limit ? min : -static_cast<int64_t>(magnitude);
}

}  // namespace

bool ReadLeadingInt32(std::string_view text, int32_t* value) {
  assert(value != nullptr);
  bool digits = false;
  *value = static_cast<int32_t>(ReadLeading(text, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max(), &digits));
  return digits;
}

int32_t LeadingInt32(std::string_view text) {
  int32_t value = 0;
  ReadLeadingInt32(text, &value);
  return value;
}

int64_t LeadingInt64(std::string_view text) {
  bool digits = false;
  return ReadLeading(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                     &digits);
}

bool ReadDecimal(std::string_view text, int64_t min, int64_t max, int64_t* value) {
  assert(value != nullptr && min <= max);
  if (text.empty()) return false;
  uint64_t v = 0;
  constexpr uint64_t kLimit = std::numeric_limits<int64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // The test runs before the multiplication, against the int64_t maximum whatever `max` is, so a
    // long text fails instead of wrapping.
    if (v > (kLimit - digit) / 10) return false;  // beyond any bound
    v = v * 10 + digit;
  }
  const int64_t n = static_cast<int64_t>(v);
  if (n < min || n > max) return false;
  *value = n;
  return true;
}

}  // namespace tavrel
