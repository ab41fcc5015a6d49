// Row decoding and the reads under it: the GBK-safe cut of long texts, the plan split.
#include "store/story_row.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace tavrel {
namespace {

TEST(CutGbkText, NeverSplitsACharacter) {
  const std::string zhong = Gbk("中");  // two bytes, lead byte first
  ASSERT_EQ(zhong.size(), 2u);
  struct Case {
    std::string text;
    size_t capacity;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 4, "abc"},
      {"abcd", 4, "abc"},
      {"", 1, ""},
      {"ab" + zhong, 4, "ab"},              // the pair would end past byte 3
      {"a" + zhong + "b", 4, "a" + zhong},  // the pair fits exactly
      {zhong + zhong + zhong, 6, zhong + zhong},
      {std::string(200, 'x'), kStoryIdCapacity, std::string(127, 'x')},
      // A lone lead byte at the very end is one byte of its own.
      {"abc\x81", 5, "abc\x81"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutGbkText(c.text, c.capacity), c.expected) << c.text << " / " << c.capacity;
  }
}

std::array<const char*, kStoryColumnCount> Row(const char* plan) {
  return {"7",  "2",          "1",          "story-1",  "/p1/index.htm",
          "30", "2024-01-01", "2024-12-31", "08:00:00", "18:00:00",
          "1",  "2",          plan};
}

TEST(DecodeStoryRow, DecodesEveryColumnByPosition) {
  const auto row = Row("0,6");
  StoryRecord r;
  DecodeStoryRow(row, &r);
  EXPECT_EQ(r.state, 2);
  EXPECT_EQ(r.playMode, 1);
  EXPECT_EQ(r.storyId, "story-1");
  EXPECT_EQ(r.url, "/p1/index.htm");
  EXPECT_EQ(r.runtime, 30);
  EXPECT_EQ(r.dateBegin, "2024-01-01");
  EXPECT_EQ(r.dateEnd, "2024-12-31");
  EXPECT_EQ(r.start, "08:00:00");
  EXPECT_EQ(r.stop, "18:00:00");
  EXPECT_TRUE(r.cycleEnabled);
  EXPECT_TRUE(r.cycleMode);  // a CYCLE_MODE of 2 counts as non-zero
  EXPECT_EQ(r.cyclePlan, (std::vector<int32_t>{0, 6}));
}

TEST(DecodeStoryRow, SplitsThePlanSkippingPiecesWithoutDigits) {
  struct Case {
    const char* plan;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"", {}},         {"0,6", {0, 6}}, {"1, 2", {1, 2}},    {"1,3,5,", {1, 3, 5}},
      {"1,,2", {1, 2}}, {",", {}},       {"x,4,-1", {4, -1}}, {"7abc,99999999999", {7, INT32_MAX}},
  };
  for (const Case& c : cases) {
    const auto row = Row(c.plan);
    StoryRecord r;
    DecodeStoryRow(row, &r);
    EXPECT_EQ(r.cyclePlan, c.expected) << c.plan;
  }
}

TEST(DecodeStoryRow, NullsAndShortRowsReadAsEmpty) {
  std::array<const char*, kStoryColumnCount> nulls{};
  StoryRecord r;
  r.cyclePlan = {3};  // the plan is appended to, as the loaders' callers expect
  DecodeStoryRow(nulls, &r);
  EXPECT_EQ(r.storyId, "");
  EXPECT_EQ(r.runtime, 0);
  EXPECT_FALSE(r.cycleEnabled);
  EXPECT_EQ(r.cyclePlan, (std::vector<int32_t>{3}));

  const char* shortRow[] = {"1", "0", "9", "only-id"};
  StoryRecord s;
  DecodeStoryRow(shortRow, &s);
  EXPECT_EQ(s.playMode, 9);
  EXPECT_EQ(s.storyId, "only-id");
  EXPECT_EQ(s.url, "");
}

TEST(DecodeStoryRow, CutsLongTextsToTheirFields) {
  const std::string zhong = Gbk("中");
  const std::string longId = "a" + std::string(200, 'b');
  std::string longUrl;
  while (longUrl.size() < 600) longUrl += zhong;
  const std::string longDate = "2024-01-01" + std::string(30, '9');
  auto row = Row("");
  row[kColStoryId] = longId.c_str();
  row[kColUrl] = longUrl.c_str();
  row[kColDateEnd] = longDate.c_str();
  StoryRecord r;
  DecodeStoryRow(row, &r);
  EXPECT_EQ(r.storyId, longId.substr(0, kStoryIdCapacity - 1));
  EXPECT_EQ(r.url.size(), 510u);  // 511 bytes would end inside a character
  EXPECT_EQ(r.url, longUrl.substr(0, 510));
  EXPECT_EQ(r.dateEnd, longDate.substr(0, kDateTimeCapacity - 1));
}

}  // namespace
}  // namespace tavrel
