// Saturating leading-integer reads (see leading_int.h).
#include "store/leading_int.h"

#include <cassert>
#include <limits>

namespace tavrel {
namespace {

// The white space of the C locale, which atoi skips.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool ReadLeadingInt32(std::string_view text, int32_t* value) {
  assert(value != nullptr);
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude in 64 bits and stop growing it once it passes the largest
  // magnitude a 32-bit value can take (2^31 for the negative side).
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - '0');
  }
  if (!digits) {
    *value = 0;
    return false;
  }
  if (negative) {
    *value = magnitude >= kLimit ? std::numeric_limits<int32_t>::min()
                                 : static_cast<int32_t>(-magnitude);
  } else {
    *value =
        magnitude >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
  }
  return true;
}

int32_t LeadingInt32(std::string_view text) {
  int32_t value = 0;
  ReadLeadingInt32(text, &value);
  return value;
}

}  // namespace tavrel
