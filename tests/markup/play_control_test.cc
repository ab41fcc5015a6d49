// The play-control document model over real files in a temporary ProgramLists/.
#include "markup/play_control.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// Each test gets its own temporary ProgramLists/. Paths are built below it, so no test sees
// another test's files.
class PlayControl : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::MakeDirs(dir_ / "ProgramLists")); }
  std::string Path(const std::string& name) const { return dir_ / ("ProgramLists/" + name); }
  // Stores `utf8` as the play-control document the way /add.do does.
  std::string Store(const std::string& utf8) {
    const std::string path = Path("play_control_info.xml");
    // EXPECT rather than ASSERT, because ASSERT returns void and cannot be used in a function that
    // returns a string.
    EXPECT_TRUE(SavePlayControl(path, utf8, utf8.size()));
    return path;
  }

  test::TempDir dir_;
};

// A play-control document assembled from its parts (each replaceable by a case).
struct Parts {
  // Each member is one child of <play>. A case replaces a member's text, and an empty string
  // removes that element from the document.
  std::string mode = "<mode>9</mode>";
  std::string story = "<story>S-1</story>";
  std::string url = "<url>/story/1/index.htm</url>";
  std::string runtime = "<runtime>30</runtime>";
  std::string duration =
      "<duration>\n  <date><activation>2024-01-01</activation>"
      "<expiration>2024-12-31</expiration></date>\n"
      "  <time><start>08:00:00</start><stop>20:00:00</stop></time>\n</duration>";
  std::string cycle =
      "<cycle enabled=\"1\"><mode>1</mode>"
      "<plan><item>1</item><item>3</item><item>5</item></plan></cycle>";

  // The four simple children run together with no whitespace, while duration and cycle are set off
  // by CR LF. The parser therefore has to handle both.
  std::string Document() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<play>\r\n" + mode + story + url +
           runtime + duration + "\r\n" + cycle + "\r\n</play>\r\n";
  }
};

// The defaults come out in this order: mode as a bare 9; story, url, runtime, both dates and both
// times quoted; then enabled, cycle mode and the plan items joined by commas inside one quoted
// field.
constexpr char kFullValues[] =
    "NULL ,0 ,9,'S-1','/story/1/index.htm','30','2024-01-01','2024-12-31','08:00:00',"
    "'20:00:00',1,1,'1,3,5'";

TEST_F(PlayControl, BuildStoryValues) {
  struct Case {
    std::string label;
    Parts parts;
    std::string values;
  };
  // Starts from the default Parts and applies one change. The generic lambda takes any callable
  // that edits a Parts.
  auto with = [](auto change) {
    Parts p;
    change(p);
    return p;
  };
  // Only activation is given, so expiration comes out as '' in the cases that use this.
  const std::string dates = "<date><activation>2024-01-01</activation></date>";
  const Case cases[] = {
      {"complete document (byte for byte)", Parts{}, kFullValues},
      {"no time", with([&](Parts& p) { p.duration = "<duration>" + dates + "</duration>"; }),
       "NULL ,0 ,9,'S-1','/story/1/index.htm','30','2024-01-01','','00:00:00','23:59:59',1,1,"
       "'1,3,5'"},
      {"empty start and stop", with([&](Parts& p) {
         // An empty <start> and a self-closing <stop/> both fall back to the same defaults as an
         // absent <time>.
         p.duration = "<duration>" + dates + "<time><start></start><stop/></time></duration>";
       }),
       "NULL ,0 ,9,'S-1','/story/1/index.htm','30','2024-01-01','','00:00:00','23:59:59',1,1,"
       "'1,3,5'"},
      {"dates in a second child of duration", with([&](Parts& p) {
         // The dates are looked up only in the first child of duration. Here that child is <x/>,
         // so both dates are empty although the date element exists. The start is still found in
         // <time>.
         p.duration = "<duration><x/>" + dates + "<time><start>01:00:00</start></time></duration>";
       }),
       "NULL ,0 ,9,'S-1','/story/1/index.htm','30','','','01:00:00','23:59:59',1,1,'1,3,5'"},
      // Order constraint: stop is searched after start. A stop that is not found there
      // takes its default instead of repeating the start's text.
      {"stop before start", with([&](Parts& p) {
         p.duration = "<duration>" + dates +
                      "<time><stop>20:00:00</stop><start>08:00:00</start></time></duration>";
       }),
       "NULL ,0 ,9,'S-1','/story/1/index.htm','30','2024-01-01','','08:00:00','23:59:59',1,1,"
       "'1,3,5'"},
      {"cycle without plan", with([](Parts& p) { p.cycle = "<cycle enabled='0'/>"; }),
       "NULL ,0 ,9,'S-1','/story/1/index.htm','30','2024-01-01','2024-12-31','08:00:00',"
       "'20:00:00',0,0,''"},
      {"plan before mode (order constraint)", with([](Parts& p) {
         // The plan is searched for after mode, so a plan that comes first is not found and gives
         // ''. Mode and enabled are still read.
         p.cycle = "<cycle enabled='1'><plan><item>2</item></plan><mode>1</mode></cycle>";
       }),
       "NULL ,0 ,9,'S-1','/story/1/index.htm','30','2024-01-01','2024-12-31','08:00:00',"
       "'20:00:00',1,1,''"},
      {"empty plan items leave no commas", with([](Parts& p) {
         // Empty items are dropped rather than leaving a trailing comma, so the plan is '4'. An
         // empty cycle <mode/> gives 0.
         p.cycle = "<cycle enabled='1'><mode/><plan><item>4</item><item/></plan></cycle>";
       }),
       "NULL ,0 ,9,'S-1','/story/1/index.htm','30','2024-01-01','2024-12-31','08:00:00',"
       "'20:00:00',1,0,'4'"},
      {"root mode and cycle mode told apart", with([](Parts& p) { p.mode = ""; }),
       "NULL ,0 ,,'S-1','/story/1/index.htm','30','2024-01-01','2024-12-31','08:00:00',"
       "'20:00:00',1,1,'1,3,5'"},
      {"children of the root in any order", with([](Parts& p) { std::swap(p.mode, p.runtime); }),
       kFullValues},
      {"missing enabled", with([](Parts& p) { p.cycle = "<cycle><mode>1</mode></cycle>"; }),
       "NULL ,0 ,9,'S-1','/story/1/index.htm','30','2024-01-01','2024-12-31','08:00:00',"
       "'20:00:00',,1,''"},
      {"single quotes are doubled", with([](Parts& p) {
         p.story = "<story>it's</story>";
         p.url = "<url>'); DROP TABLE play_control_info; --</url>";
         p.cycle = "<cycle enabled='1'><mode>0</mode><plan><item>1'</item></plan></cycle>";
       }),
       "NULL ,0 ,9,'it''s','''); DROP TABLE play_control_info; --','30','2024-01-01',"
       "'2024-12-31','08:00:00','20:00:00',1,0,'1'''"},
      {"unquoted values must be integers", with([](Parts& p) {
         // A bare column that is not an integer comes out empty, as mode and enabled do here. The
         // cycle mode " 1 " passes with its spaces kept, as the expected " 1 " shows.
         p.mode = "<mode>9,'a','b','c','d','e','f','g',1,0,'');--</mode>";
         p.cycle = "<cycle enabled='1 OR 1'><mode> 1 </mode></cycle>";
       }),
       "NULL ,0 ,,'S-1','/story/1/index.htm','30','2024-01-01','2024-12-31','08:00:00',"
       "'20:00:00',, 1 ,''"},
      {"entities decoded", with([](Parts& p) { p.story = "<story>a&amp;b&#x41;</story>"; }),
       "NULL ,0 ,9,'a&bA','/story/1/index.htm','30','2024-01-01','2024-12-31','08:00:00',"
       "'20:00:00',1,1,'1,3,5'"},
  };
  // Every case overwrites the same stored file, then builds its values from it.
  for (const Case& c : cases) {
    EXPECT_EQ(BuildStoryValues(Store(c.parts.Document())), c.values) << c.label;
  }

  // An unclosed root and a missing file both give the literal "load error!" instead of a value
  // list.
  EXPECT_EQ(BuildStoryValues(Store("<play><mode>0</mode>")), "load error!");
  EXPECT_EQ(BuildStoryValues(Path("missing.xml")), "load error!");
}

// Each of the four characters is 3 bytes in UTF-8 and 2 in GBK, so 12 bytes of text shrink to 8.
// ReadStoryId then returns the GBK bytes as stored.
TEST_F(PlayControl, SavePlayControlStoresGbk) {
  const std::string path = Path("play_control_info.xml");
  const std::string utf8 = "<play><story>新闻联播</story></play>";
  ASSERT_TRUE(SavePlayControl(path, utf8, utf8.size()));
  const std::string stored = test::ReadFile(path);
  EXPECT_EQ(stored, Gbk(utf8));
  EXPECT_LT(stored.size(), utf8.size());
  std::string id;
  ASSERT_TRUE(ReadStoryId(path, &id));
  EXPECT_EQ(id, Gbk("新闻联播"));

  // length limits how much of body is converted. Conversion also stops at a NUL or at the end of
  // body, whichever comes first.
  struct Case {
    std::string body;
    size_t length;
    std::string stored;
  } cases[] = {
      {"<a/>XYZ", 4, "<a/>"},
      {std::string("<a/>\0junk", 9), 9, "<a/>"},  // up to the first NUL
      {"<a/>", 1000, "<a/>"},                     // never past the body
      {"x\xF0\x9F\x98\x80y", 6, "x?y"},           // no GBK form: '?'
      {"", 0, ""},
  };
  // The file is rewritten for each case, so each read shows only that case's save.
  for (const Case& c : cases) {
    ASSERT_TRUE(SavePlayControl(path, c.body, c.length));
    EXPECT_EQ(test::ReadFile(path), c.stored);
  }
}

TEST_F(PlayControl, FilesThatCannotBeWrittenOrReadFailQuietly) {
  // Without ProgramLists/, every path below it fails to open, for both saving and reading.
  test::TempDir bare;  // no ProgramLists/
  const std::string doc = Parts{}.Document();
  EXPECT_FALSE(SavePlayControl(bare / "ProgramLists/play_control_info.xml", doc, doc.size()));
  EXPECT_FALSE(SavePlayControl(bare.path(), doc, doc.size()));  // a directory
  std::string id = "kept";
  EXPECT_FALSE(ReadStoryId(bare / "ProgramLists/play_control_info.xml", &id));
  // On failure the output argument keeps its old value.
  EXPECT_EQ(id, "kept");
  std::string url = "kept";
  EXPECT_FALSE(ReadStoryUrl(bare / "ProgramLists/play_control_info.xml", &url));
  EXPECT_FALSE(ReadStoryUrl(bare.path(), &url));
  EXPECT_EQ(url, "kept");
  ASSERT_TRUE(test::WriteFile(Path("program_info.xml"), "<p><url>/x</url></p>"));
  // An output that cannot be created, or an input that is missing, gives false. Neither may leave
  // a list behind in the working ProgramLists/.
  EXPECT_FALSE(WriteContentList(Path("program_info.xml"), bare / "ProgramLists/program_info.txt"));
  EXPECT_FALSE(WriteContentList(bare / "ProgramLists/program_info.xml", Path("program_info.txt")));
  EXPECT_FALSE(test::FileExists(Path("program_info.txt")));
}

// ok governs both readers together. On success an absent element yields an empty string rather
// than leaving "kept", and the story keeps its surrounding spaces.
TEST_F(PlayControl, ReadStoryIdAndUrl) {
  struct Case {
    std::string document;
    bool ok;
    std::string id;
    std::string url;
  } cases[] = {
      {Parts{}.Document(), true, "S-1", "/story/1/index.htm"},
      {"<play><url>/s/2/\r\nindex.htm</url></play>", true, "", "/s/2/index.htm"},  // lines joined
      {"<play><story> 7 </story></play>", true, " 7 ", ""},
      {"<play><story>1</story>", false, "kept", "kept"},
      {"<a/><b/>", false, "kept", "kept"},
  };
  for (const Case& c : cases) {
    const std::string path = Store(c.document);
    std::string id = "kept";
    std::string url = "kept";
    EXPECT_EQ(ReadStoryId(path, &id), c.ok) << c.document;
    EXPECT_EQ(ReadStoryUrl(path, &url), c.ok) << c.document;
    EXPECT_EQ(id, c.id) << c.document;
    EXPECT_EQ(url, c.url) << c.document;
  }
}

TEST_F(PlayControl, WriteContentList) {
  const std::string xml = Path("program_info.xml");
  const std::string list = Path("program_info.txt");
  struct Case {
    std::string label;
    std::string document;  // UTF-8, as fetched
    std::string list;      // GBK, CR LF
  } cases[] = {
      {"every kind of line",
       "<?xml version=\"1.0\"?>\r\n<program>\r\n  <url>/s/1/index.htm</url>\r\n"
       "  <background image=\"/s/1/bg.jpg\"/>\r\n  <items>\r\n"
       "    <item url=\"/s/1/a.jpg\"/>\r\n    <item url=\"\"/>\r\n    <item/>\r\n"
       "    <other url=\"/no\"/>\r\n    <item url='/s/1/图片.png'>x</item>\r\n"
       "  </items>\r\n</program>\r\n",
       "/s/1/index.htm\r\n/s/1/bg.jpg\r\n/s/1/a.jpg\r\n" + Gbk("/s/1/图片.png") + "\r\n"},
      {"empty values give no line", "<program><url></url><background/><items/></program>", ""},
      {"line breaks inside tags beside a blank",
       "<program><items><item\r\n url=\"/a\"/><item\turl=\"/b\"\n/></items></program>",
       "/a\r\n/b\r\n"},
      {"items directly under the root when there is no items element",
       "<program><item url=\"/c\"/></program>", "/c\r\n"},
  };
  // The list file is rewritten by every case, so the comparison shows only that case's lines.
  for (const Case& c : cases) {
    ASSERT_TRUE(test::WriteFile(xml, c.document));
    EXPECT_TRUE(WriteContentList(xml, list)) << c.label;
    EXPECT_EQ(test::ReadFile(list), c.list) << c.label;
  }

  // Not valid, or missing: the previous list stays. A line break as the only separator
  // between a tag name and an attribute joins them, and the quote then never closes.
  ASSERT_TRUE(test::WriteFile(list, "previous\r\n"));
  ASSERT_TRUE(test::WriteFile(xml, "<program><url>/x</url>"));
  EXPECT_FALSE(WriteContentList(xml, list));
  ASSERT_TRUE(test::WriteFile(xml, "<program><items><item\nurl=\"/a\"/></items></program>"));
  EXPECT_FALSE(WriteContentList(xml, list));
  // After three failed writes the list from before is still intact, so a failure never truncates
  // it.
  EXPECT_FALSE(WriteContentList(Path("absent.xml"), list));
  EXPECT_EQ(test::ReadFile(list), "previous\r\n");
}

// Conversion stops at the first NUL, and a byte that is not valid UTF-8 becomes '?', as in the
// SavePlayControl cases.
TEST(Utf8ToAnsi, ConvertsToGbkUpToNul) {
  EXPECT_EQ(Utf8ToAnsi("信息发布"), "\xD0\xC5\xCF\xA2\xB7\xA2\xB2\xBC");
  EXPECT_EQ(Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC"), "\x80");  // the euro sign of code page 936
  EXPECT_EQ(Utf8ToAnsi("a\xFF"
                       "b"),
            "a?b");
}

}  // namespace
}  // namespace tavrel
