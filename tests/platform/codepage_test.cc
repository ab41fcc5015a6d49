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

// The cached conversion gives what the plain one gives, for well-formed texts and for
// the malformed ones a request line may carry, the first time and from the cache.
TEST(Codepage, CachedConversionMatchesThePlainOne) {
  const std::string label = Gbk("服务器连接 # ");
  const std::string cases[] = {
      label + "12 ",
      "     " + Gbk("IP地址：") + "127.0.0.1 " + Gbk("端口：") + "5000",
      "GET /" + Gbk("新闻") + "/a.htm HTTP/1.1\r\n",
      "\x80" + label,  // the euro sign: one byte
      "a\x81\x40"
      "b",              // a lead byte whose trail is in the ASCII range
      "\x80\x81\x40z",  // a single-byte character before such a pair
      "x\x81 y",        // a lead byte before a byte that is no trail
      "\xFF\xFFq",      // bytes that are no characters
      "end\xB0",        // a lead byte at the very end
      "",
  };
  const auto cached = [](const std::string& gbk) {
    std::string out;
    AppendGbkToUtf8Cached(gbk, &out);
    return out;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& c : cases) EXPECT_EQ(cached(c), GbkToUtf8(c)) << c;
  }
  // More runs than the cache holds: they displace one another and stay right.
  for (int i = 0; i < static_cast<int>(kGbkRunCacheEntries) + 10; ++i) {
    const std::string text = "n" + WideCharToGbk(static_cast<uint16_t>(0x4E00 + i)) + "m";
    ASSERT_EQ(cached(text), GbkToUtf8(text)) << i;
  }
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
