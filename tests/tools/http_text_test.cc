// HTTP dates, Range values, percent-decoding and request targets of the simulator.
#include "tools/http_text.h"

#include <gtest/gtest.h>

namespace tavrel::tools {
namespace {

// The expected strings use English day and month names and a GMT suffix. A zero argument gives the
// epoch itself, so the conversion adds no offset and no local time zone.
TEST(HttpText, FormatsDatesInEnglishWhateverTheLocale) {
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(1798761599), "Thu, 31 Dec 2026 23:59:59 GMT");
}

// Each row gives the Range header value, the body size and the verdict. First and last are
// compared only for kPartial, so they are zero filler in the other rows. Worked example:
// "bytes=-30" on a 100-byte body is a suffix range, so first is 100 - 30 = 70 and last is 99. In
// "bytes=90-200" the end is cut to size - 1 = 99. A start at or past the size, an empty body or a
// zero suffix is unsatisfiable. Malformed, backwards, signed, overflowing, multi-range or
// non-bytes values fall back to the whole body.
TEST(HttpText, JudgesRangesAgainstTheBodySize) {
  struct Case {
    const char* value;
    int64_t size;
    RangeResult result;
    int64_t first, last;
  } cases[] = {
      {"", 100, RangeResult::kWhole, 0, 0},
      {"bytes=0-9", 100, RangeResult::kPartial, 0, 9},
      {"bytes=10-", 100, RangeResult::kPartial, 10, 99},
      {"BYTES = 10-", 100, RangeResult::kWhole, 0, 0},  // blank inside the unit: ignored
      {"Bytes=10-", 100, RangeResult::kPartial, 10, 99},
      {" bytes=90-200", 100, RangeResult::kPartial, 90, 99},  // end cut to the body
      {"bytes=-30", 100, RangeResult::kPartial, 70, 99},
      {"bytes=-300", 100, RangeResult::kPartial, 0, 99},
      {"bytes=99-99", 100, RangeResult::kPartial, 99, 99},
      {"bytes=100-", 100, RangeResult::kUnsatisfiable, 0, 0},
      {"bytes=500-600", 100, RangeResult::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeResult::kUnsatisfiable, 0, 0},
      {"bytes=-0", 100, RangeResult::kUnsatisfiable, 0, 0},
      {"bytes=9-3", 100, RangeResult::kWhole, 0, 0},      // backwards: ignored
      {"bytes=0-1,5-6", 100, RangeResult::kWhole, 0, 0},  // several ranges: whole body
      {"bytes=x-", 100, RangeResult::kWhole, 0, 0},
      {"bytes=-", 100, RangeResult::kWhole, 0, 0},
      {"items=0-9", 100, RangeResult::kWhole, 0, 0},
      {"bytes=+5-", 100, RangeResult::kWhole, 0, 0},
      {"bytes=99999999999999999999-", 100, RangeResult::kWhole, 0, 0},
  };
  for (const Case& c : cases) {
    // The range is read only after a kPartial verdict, so the parser need not fill it otherwise.
    ByteRange range;
    RangeResult result = ParseRange(c.value, c.size, &range);
    EXPECT_EQ(result, c.result) << c.value;
    // Bounds are compared only when both verdicts are partial, so a wrong verdict is reported
    // once, by the check above, and not again with meaningless bounds.
    if (result == RangeResult::kPartial && c.result == RangeResult::kPartial) {
      EXPECT_EQ(range.first, c.first) << c.value;
      EXPECT_EQ(range.last, c.last) << c.value;
    }
  }
}

// A "+" stays a literal plus, not a space. Hex digits may be either case, and escaped bytes above
// 0x7F pass through as raw bytes. A truncated escape, a non-hex digit or an escape that yields a
// NUL byte makes the whole result empty.
TEST(HttpText, PercentDecodesAndRefusesBadEscapes) {
  EXPECT_EQ(PercentDecode("a%20b%2Fc+d").value(), "a b/c+d");
  // An escaped dot decodes like a plain one, so anything that looks at the decoded path sees ".."
  // however it was written.
  EXPECT_EQ(PercentDecode("%2e%2E").value(), "..");
  EXPECT_EQ(PercentDecode("%D6%D0").value(), "\xD6\xD0");
  EXPECT_FALSE(PercentDecode("%"));
  EXPECT_FALSE(PercentDecode("a%2"));
  EXPECT_FALSE(PercentDecode("%zz"));
  EXPECT_FALSE(PercentDecode("a%00b"));
}

// An origin-form target is split at its first "?". An absolute-form target loses its scheme
// (matched in any case) and its authority. A missing path becomes "/", and an empty target gives
// "/" with no query.
TEST(HttpText, SplitsOriginAndAbsoluteTargets) {
  struct Case {
    const char* target;
    const char* path;
    const char* query;
  } cases[] = {
      {"/ovt/var/a.png", "/ovt/var/a.png", ""},
      {"/ovt/client/story.do?id=7", "/ovt/client/story.do", "id=7"},
      {"http://10.0.0.1:8080/ovt/client/heartbeat.do?ip=1&id=2", "/ovt/client/heartbeat.do",
       "ip=1&id=2"},
      {"HTTP://host/x", "/x", ""},
      {"http://host", "/", ""},
      {"http://host?q=1", "/", "q=1"},
      {"", "/", ""},
  };
  for (const Case& c : cases) {
    RequestTarget t = SplitTarget(c.target);
    EXPECT_EQ(t.path, c.path) << c.target;
    EXPECT_EQ(t.query, c.query) << c.target;
  }
}

// Keys must match whole, so "xid" does not answer "id". A key with no "=" gives an empty value,
// and an absent key gives no value. Values are percent-decoded, and a bad escape fails the lookup
// instead of returning the raw text.
TEST(HttpText, ReadsQueryValues) {
  EXPECT_EQ(QueryValue("ip=10.0.0.7&id=t%201", "id").value(), "t 1");
  EXPECT_EQ(QueryValue("ip=10.0.0.7&id=t%201", "ip").value(), "10.0.0.7");
  EXPECT_EQ(QueryValue("id=&x=1", "id").value(), "");
  EXPECT_EQ(QueryValue("id", "id").value(), "");
  EXPECT_EQ(QueryValue("xid=1&id=2", "id").value(), "2");
  EXPECT_FALSE(QueryValue("ip=1", "id"));
  EXPECT_FALSE(QueryValue("id=%zz", "id"));
}

}  // namespace
}  // namespace tavrel::tools
