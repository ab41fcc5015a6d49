// The two integer reads: the saturating leading read (atoi without wrapping, at 32 and
// 64 bits) and the strict whole-text read with bounds.
#include "platform/int_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tavrel {
namespace {

TEST(LeadingInt, ReadsLikeAtoiButSaturates) {
  struct Case {
    std::string text;
    int32_t value;
    bool digits;
    int64_t value64;
  };
  const Case cases[] = {
      {"", 0, false, 0},
      {"abc", 0, false, 0},
      {"-", 0, false, 0},
      {"+", 0, false, 0},
      {"- 5", 0, false, 0},  // no blank between sign and digits
      {"42", 42, true, 42},
      {"  \t-17x", -17, true, -17},
      {"\n\v\f\r 9", 9, true, 9},  // the C locale's white space, all of it
      {"\xA0"
       "9",
       0, false, 0},  // a byte that some locales call a space is none here
      {"+8", 8, true, 8},
      {"8:0:05", 8, true, 8},
      {"083005", 83005, true, 83005},
      {"1.5e3", 1, true, 1},
      {"2147483647", INT32_MAX, true, 2147483647},
      {"2147483648", INT32_MAX, true, 2147483648},
      {"4294967396", INT32_MAX, true, 4294967396},  // would wrap to 100 in 32 bits
      {"-2147483648", INT32_MIN, true, -2147483648LL},
      {"-2147483649", INT32_MIN, true, -2147483649LL},  // INT32_MIN, not -INT32_MAX
      {"-99999999999", INT32_MIN, true, -99999999999LL},
      {"9223372036854775807", INT32_MAX, true, INT64_MAX},
      {"9223372036854775808", INT32_MAX, true, INT64_MAX},
      {"99999999999999999999999", INT32_MAX, true, INT64_MAX},
      {"-9223372036854775808", INT32_MIN, true, INT64_MIN},
      {"-99999999999999999999999", INT32_MIN, true, INT64_MIN},
      {std::string("12\0"
                   "3",
                   4),
       12, true, 12},
  };
  for (const Case& c : cases) {
    int32_t value = -1;
    EXPECT_EQ(ReadLeadingInt32(c.text, &value), c.digits) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(LeadingInt32(c.text), c.value) << c.text;
    EXPECT_EQ(LeadingInt64(c.text), c.value64) << c.text;
  }
}

TEST(ReadDecimal, TakesOnlyWholeDecimalTextsWithinBounds) {
  struct Case {
    std::string text;
    int64_t min;
    int64_t max;
    bool ok;
    int64_t value;  // when ok
  };
  const Case cases[] = {
      {"80", 1, 65535, true, 80},
      {"1", 1, 65535, true, 1},
      {"65535", 1, 65535, true, 65535},
      {"0", 1, 65535, false, 0},
      {"65536", 1, 65535, false, 0},
      {"0", 0, 0, true, 0},
      {"007", 0, 10, true, 7},
      {"", 0, 10, false, 0},
      {"+5", 0, 10, false, 0},
      {"-5", -10, 10, false, 0},  // no sign at all, whatever the bounds
      {" 5", 0, 10, false, 0},
      {"5 ", 0, 10, false, 0},
      {"5x", 0, 10, false, 0},
      {"0x5", 0, 10, false, 0},
      {std::string("5\0", 2), 0, 10, false, 0},
      {"9223372036854775807", 0, INT64_MAX, true, INT64_MAX},
      {"9223372036854775808", 0, INT64_MAX, false, 0},
      {"18446744073709551626", 0, INT64_MAX, false, 0},  // would wrap to 10 in 64 bits
  };
  for (const Case& c : cases) {
    int64_t value = -1;
    EXPECT_EQ(ReadDecimal(c.text, c.min, c.max, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -1) << c.text;
  }
}

}  // namespace
}  // namespace tavrel
