// Integer reads of texts, in two kinds:
//
// - The saturating read, the terminal's form of atoi: C-locale white space skipped, an
//   optional sign, decimal digits up to the first other character, 0 when there are no
//   digits. Unlike atoi it never wraps or invokes undefined behaviour: a value beyond the
//   range saturates at its limit ("99999999999" reads as 2147483647, "-99999999999" as
//   -2147483648). Used wherever the terminal reads numbers out of received or stored
//   texts: header values, URL ports, dates, schedule columns.
// - The strict read: the whole text is plain decimal digits (no blank, no sign) and the
//   value lies within given bounds. Used for command-line and settings values, where
//   anything else is a mistake to report.
//
// Pure functions, thread-safe.
#ifndef TAVREL_PLATFORM_INT_READ_H_
#define TAVREL_PLATFORM_INT_READ_H_

#include <cstdint>
#include <string_view>

namespace tavrel {

// Reads the leading integer of `text` into `*value` and returns true when at least one
// digit was read; returns false with `*value` = 0 otherwise. Precondition: value != nullptr.
bool ReadLeadingInt32(std::string_view text, int32_t* value);

// The leading integer of `text` saturated at the 32-bit limits, 0 when there are no digits.
int32_t LeadingInt32(std::string_view text);

// The same read saturated at the 64-bit limits (lengths of files that may pass 2 GiB).
int64_t LeadingInt64(std::string_view text);

// True when `text` is one or more decimal digits, nothing else, and its value lies in
// [min, max]; `*value` is then set. False leaves `*value` unchanged.
// Preconditions: value != nullptr, min <= max.
bool ReadDecimal(std::string_view text, int64_t min, int64_t max, int64_t* value);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_INT_READ_H_
