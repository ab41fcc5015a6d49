// Leading-integer reading, the terminal's form of atoi: optional white space, an optional
// sign, then decimal digits up to the first other character. Unlike atoi it never wraps
// or invokes undefined behaviour: a value beyond the 32-bit range saturates at INT32_MAX
// or INT32_MIN ("99999999999" reads as 2147483647).
//
// Pure functions, thread-safe. Used by the row decoder (store/story_row.h) and the
// schedule time arithmetic (playback/schedule_time.h).
#ifndef TAVREL_STORE_LEADING_INT_H_
#define TAVREL_STORE_LEADING_INT_H_

#include <cstdint>
#include <string_view>

namespace tavrel {

// Reads the leading integer of `text` into `*value` and returns true when at least one
// digit was read; returns false with `*value` = 0 otherwise. Precondition: value != nullptr.
bool ReadLeadingInt32(std::string_view text, int32_t* value);

// The leading integer of `text`, 0 when there are no digits.
int32_t LeadingInt32(std::string_view text);

}  // namespace tavrel

#endif  // TAVREL_STORE_LEADING_INT_H_
