// /list.do bodies: exact bytes, query order, and ids that need escaping or conversion.
#include "server/story_list.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace tavrel {
namespace {

// Builds a record with only its id set; every expected item below has the same text, so the rows
// differ by id alone.
StoryRecord Row(const std::string& id) {
  StoryRecord r;
  r.storyId = id;
  return r;
}

TEST(StoryList, BodiesByteForByte) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n";
  struct Case {
    const char* name;
    std::vector<StoryRecord> rows;
    std::string items;
  } cases[] = {
      {"empty", {}, ""},
      {"query order kept",
       {Row("23"), Row("17")},
       "<item id=\"23\">vdk test</item>\r\n<item id=\"17\">vdk test</item>\r\n"},
      {"markup escaped",
       {Row("a&b<c>\"d")},
       "<item id=\"a&amp;b&lt;c&gt;&quot;d\">vdk test</item>\r\n"},
      {"gbk id as utf-8", {Row(Gbk("新闻"))}, "<item id=\"新闻\">vdk test</item>\r\n"},
  };
  // Each expected body is the head, one CRLF-ended item per row in the given order, then the
  // closing tag; the empty case is the head and the closing tag alone.
  for (const auto& c : cases) {
    EXPECT_EQ(BuildStoryListBody(c.rows), head + c.items + "</list>\r\n") << c.name;
  }
}

}  // namespace
}  // namespace tavrel
