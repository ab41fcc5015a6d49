// The code-page layer: GBK <-> UTF-8 round trips and the replacement rules.
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(Codepage, ChineseRoundTripsThroughGbk) {
  const std::string utf8 = "欢迎使用信息发布系统";
  const std::string gbk = Utf8ToGbk(utf8);
  EXPECT_EQ(gbk.size(), 20u);  // ten double-byte characters
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(Codepage, ReplacementNeverFails) {
  struct Case {
    std::string in;
    std::string outGbk;
  } cases[] = {
      {"plain", "plain"},
      {"a\xFF"
       "b",
       "a?b"},                        // invalid UTF-8 byte
      {"x\xF0\x9F\x98\x80y", "x?y"},  // emoji: no GBK form
      {"\xE4\xB8", "?"},              // cut sequence at the end
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToGbk(c.in), c.outGbk) << c.in;
  EXPECT_EQ(GbkToUtf8("ab\x81"), "ab?");  // lead byte alone at the end
  EXPECT_EQ(GbkToUtf8("\xFF\xFF"), "??");
}

TEST(Codepage, WideCharToGbk) {
  EXPECT_EQ(WideCharToGbk(0x41), "A");
  EXPECT_EQ(WideCharToGbk(0x6B22), Utf8ToGbk("欢"));
  EXPECT_EQ(WideCharToGbk(0x3000), "\xA1\xA1");  // ideographic space
  EXPECT_EQ(WideCharToGbk(0), "");
  EXPECT_EQ(WideCharToGbk(0xD800), "");  // surrogate
  EXPECT_EQ(WideCharToGbk(0x0E01), "");  // Thai: no GBK form
}

TEST(Codepage, LeadByteRange) {
  EXPECT_FALSE(IsGbkLeadByte(0x80));
  EXPECT_TRUE(IsGbkLeadByte(0x81));
  EXPECT_TRUE(IsGbkLeadByte(0xFE));
  EXPECT_FALSE(IsGbkLeadByte(0xFF));
  EXPECT_FALSE(IsGbkLeadByte('\\'));
}

}  // namespace
}  // namespace tavrel
