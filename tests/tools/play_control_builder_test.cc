// Play-control documents built from options and checked before they are sent. A built
// document is read back by the terminal's own document model (markup/play_control.h),
// so the schedule row it makes is the one the options asked for.
#include "tools/play_control_builder.h"

#include <gtest/gtest.h>

#include "markup/play_control.h"
#include "platform/codepage.h"
#include "tests/support/test_support.h"

namespace tavrel::tools {
namespace {

// These baseline options pass CheckStoryOptions. Fields not set here keep the StoryOptions
// defaults, which the "defaults" row shows as the runtime, end date and all-day window.
StoryOptions Options() {
  StoryOptions o;
  o.story = "42";
  o.url = "/s42/index.htm";
  o.mode = "0";
  o.begin = "2026-01-01";
  return o;
}

// The VALUES list the terminal makes of `document` (UTF-8 as posted).
std::string TerminalValues(const std::string& document) {
  // The temporary directory and everything in it are removed when dir leaves scope, which is after
  // BuildStoryValues has read the file.
  test::TempDir dir;
  const std::string path = dir / "play_control_info.xml";
  // The document is saved under the file name the terminal reads, with its full byte length passed
  // explicitly.
  EXPECT_TRUE(SavePlayControl(path, document, document.size()));
  return BuildStoryValues(path);
}

// Each row edits the baseline and must still pass the option check. The terminal's VALUES text
// must then match column by column: mode, story, url, runtime, begin, end, start, stop, cycle
// enabled, cycle mode and the comma-joined plan. For example, the weekly row changes only the last
// three columns, to 1, 0 and '1,3,5'.
TEST(PlayControlBuilder, TheTerminalReadsBackWhatTheOptionsSay) {
  struct Case {
    const char* what;
    void (*edit)(StoryOptions&);
    const char* values;
  } cases[] = {
      {"defaults", [](StoryOptions&) {},
       "NULL ,0 "
       ",0,'42','/s42/index.htm','10','2026-01-01','2099-12-31','00:00:00','23:59:59',0,0,''"},
      {"timed story with a window",
       [](StoryOptions& o) {
         // A timed story: both the runtime column and the start/stop window must leave their
         // defaults.
         o.mode = "1", o.runtime = "30", o.start = "12:00:00", o.stop = "12:00:30";
       },
       "NULL ,0 "
       ",1,'42','/s42/index.htm','30','2026-01-01','2099-12-31','12:00:00','12:00:30',0,0,''"},
      {"weekly plan",
       [](StoryOptions& o) {
         // Enabling the cycle with three days moves the cycle-enabled column to 1 and the plan
         // column to '1,3,5'. The cycle mode stays 0.
         o.cycleEnabled = "1", o.plan = {"1", "3", "5"};
       },
       "NULL ,0 "
       ",0,'42','/s42/index.htm','10','2026-01-01','2099-12-31','00:00:00','23:59:59',1,0,'1,3,5'"},
      {"monthly plan, immediate",
       [](StoryOptions& o) {
         // Mode 9 with cycle mode 1 and a single day. An explicit end date also replaces the
         // default end column.
         o.mode = "9", o.cycleEnabled = "1", o.cycleMode = "1", o.plan = {"15"},
         o.end = "2026-02-01";
       },
       "NULL ,0 "
       ",9,'42','/s42/index.htm','10','2026-01-01','2026-02-01','00:00:00','23:59:59',1,1,'15'"},
      {"markup characters are escaped",
       [](StoryOptions& o) {
         // The expected VALUES show these characters unchanged. So the builder must escape them in
         // the XML and the terminal's parser must restore them; a missing escape would leave the
         // document not well-formed or change the text.
         o.story = "a<b>&\"c";
         o.url = "/s/a&b.htm";
       },
       "NULL ,0 "
       ",0,'a<b>&\"c','/s/a&b.htm','10','2026-01-01','2099-12-31','00:00:00','23:59:59',0,0,''"},
  };
  for (const Case& c : cases) {
    StoryOptions o = Options();
    c.edit(o);
    std::string error;
    // ASSERT ends the loop at the first rejected row, because building from options that failed
    // the check proves nothing.
    ASSERT_TRUE(CheckStoryOptions(o, &error)) << c.what << ": " << error;
    std::string document = BuildPlayControl(o);
    EXPECT_EQ(TerminalValues(document), c.values) << c.what;
    std::string id;
    // The built document must also pass the check used for document files, and that check must
    // report the story option as the id.
    EXPECT_TRUE(CheckPlayControlText(document, &id, &error)) << c.what << ": " << error;
    EXPECT_EQ(id, o.story) << c.what;
  }
}

// The story is posted as UTF-8, but the terminal's row must hold it in the Gbk code page. The
// conversion therefore happens when the terminal reads the document, not in the builder.
TEST(PlayControlBuilder, AChineseStoryIdArrivesInTheTerminalsCodePage) {
  StoryOptions o = Options();
  o.story = "新闻";
  std::string error;
  ASSERT_TRUE(CheckStoryOptions(o, &error)) << error;
  std::string values = TerminalValues(BuildPlayControl(o));
  // This checks only that the converted, quoted id is present, not the rest of the row.
  EXPECT_NE(values.find("'" + Gbk("新闻") + "'"), std::string::npos);
}

// Each row breaks one option, and the error must begin with that option's flag. The rows cover: a
// story that is empty, has a slash or line feed, or is invalid UTF-8; a relative url; a mode
// outside 0, 1 and 9, or with a leading zero; a runtime that is negative or equal to 2^31; dates
// that are unpadded or do not exist, or an end before the begin; times out of range or with a
// one-digit hour; cycle flags that are not 0 or 1; and plan day 32.
TEST(PlayControlBuilder, RefusesMalformedOptionsNamingTheOption) {
  struct Case {
    void (*edit)(StoryOptions&);
    const char* error;
  } cases[] = {
      {[](StoryOptions& o) { o.story = ""; }, "--story"},
      {[](StoryOptions& o) { o.story = "a/b"; }, "--story"},
      {[](StoryOptions& o) { o.story = "a\nb"; }, "--story"},
      {[](StoryOptions& o) { o.story = "\xC3"; }, "--story"},
      {[](StoryOptions& o) { o.url = "s1/index.htm"; }, "--url"},
      {[](StoryOptions& o) { o.mode = "2"; }, "--mode"},
      {[](StoryOptions& o) { o.mode = "09"; }, "--mode"},
      {[](StoryOptions& o) { o.runtime = "-1"; }, "--runtime"},
      {[](StoryOptions& o) { o.runtime = "2147483648"; }, "--runtime"},
      {[](StoryOptions& o) { o.begin = "2026-1-1"; }, "--begin"},
      {[](StoryOptions& o) { o.begin = "2026-02-30"; }, "--begin"},
      {[](StoryOptions& o) { o.end = "2025-02-29"; }, "--end"},
      {[](StoryOptions& o) { o.end = "2025-12-31"; }, "--end: 2025-12-31 is before"},
      {[](StoryOptions& o) { o.start = "24:00:00"; }, "--start"},
      {[](StoryOptions& o) { o.stop = "12:60:00"; }, "--stop"},
      {[](StoryOptions& o) { o.stop = "1:00:00"; }, "--stop"},
      {[](StoryOptions& o) { o.cycleEnabled = "2"; }, "--cycle-enabled"},
      {[](StoryOptions& o) { o.cycleMode = "x"; }, "--cycle-mode"},
      {[](StoryOptions& o) { o.plan = {"32"}; }, "--plan"},
  };
  for (const Case& c : cases) {
    StoryOptions o = Options();
    c.edit(o);
    std::string error;
    EXPECT_FALSE(CheckStoryOptions(o, &error)) << c.error;
    // rfind with position 0 returns 0 only when the error starts with the expected text, which
    // makes this a prefix test.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // Together with the rejected non-leap February 29 above, this shows the date check follows the
  // real calendar.
  StoryOptions leap = Options();
  leap.end = "2028-02-29";
  std::string error;
  EXPECT_TRUE(CheckStoryOptions(leap, &error)) << error;
}

// Plans are comma-separated day numbers with no blanks, and 0 is accepted. Empty items, a leading
// or trailing comma, letters, blanks and 32 are refused.
TEST(PlayControlBuilder, ParsesPlans) {
  std::vector<std::string> plan;
  EXPECT_TRUE(ParsePlan("1,3,5", &plan));
  EXPECT_EQ(plan, (std::vector<std::string>{"1", "3", "5"}));
  EXPECT_TRUE(ParsePlan("0", &plan));
  for (const char* bad : {"", "1,,2", "1,", ",1", "a", "1 ,2", "32"}) {
    EXPECT_FALSE(ParsePlan(bad, &plan)) << bad;
  }
}

// The checks run in this order: the XML must be well-formed, then have a non-empty story, then a
// top-level mode of 0, 1 or 9. A mode nested inside cycle does not count, and the error quotes the
// value found, "" when there is none. Then cycle must exist with an enabled attribute. The text
// must also be UTF-8 and free of NUL bytes.
TEST(PlayControlBuilder, ChecksADocumentFileAsTheTerminalWillReadIt) {
  const std::string good =
      "<pc><story>7</story><mode>1</mode><cycle enabled=\"0\"><mode>0</mode></cycle></pc>";
  struct Case {
    std::string text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {good, nullptr},
      {"<pc><story>7</story><mode>9</mode><cycle enabled=\"1\"/></pc>", nullptr},
      {"<pc><story>7</story><mode>1</mode></pc", "not well-formed"},
      {"<pc><mode>1</mode><cycle enabled=\"0\"/></pc>", "no <story>"},
      {"<pc><story></story><mode>1</mode><cycle enabled=\"0\"/></pc>", "<story> is empty"},
      {"<pc><story>7</story><cycle enabled=\"0\"><mode>1</mode></cycle></pc>", "<mode> is \"\""},
      {"<pc><story>7</story><mode>5</mode><cycle enabled=\"0\"/></pc>", "<mode> is \"5\""},
      {"<pc><story>7</story><mode>1</mode></pc>", "no <cycle>"},
      {"<pc><story>7</story><mode>1</mode><cycle/></pc>", "no enabled attribute"},
      {"<pc><story>\xB9\xFA</story></pc>", "not UTF-8"},
      {std::string("<pc><story>7</story>\0</pc>", 26), "NUL"},
  };
  for (const Case& c : cases) {
    std::string id, error;
    bool ok = CheckPlayControlText(c.text, &id, &error);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << c.text << ": " << error;
      EXPECT_EQ(id, "7");
    } else {
      EXPECT_FALSE(ok) << c.text;
      // A failing row needs only to contain its expected error text, not to start with it.
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
  }
  // A leading UTF-8 byte order mark is stripped, and text without one comes back unchanged.
  EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB\xBF<pc/>"), "<pc/>");
  EXPECT_EQ(WithoutByteOrderMark("<pc/>"), "<pc/>");
}

// Each example document in the repository must pass the check with its file name as the story id.
// The terminal must also turn each one into a row beginning with "NULL ,0 ,".
TEST(PlayControlBuilder, TheExampleDocumentsAreAccepted) {
  for (const char* name : {"101", "102", "201", "901"}) {
    std::string text =
        test::ReadFile(std::string(TAVREL_SOURCE_DIR) + "/examples/add/" + name + ".xml");
    // ASSERT here reports a missing file directly, rather than as a confusing check failure.
    ASSERT_FALSE(text.empty()) << name;
    std::string id, error;
    EXPECT_TRUE(CheckPlayControlText(text, &id, &error)) << name << ": " << error;
    EXPECT_EQ(id, name);
    EXPECT_EQ(TerminalValues(text).rfind("NULL ,0 ,", 0), 0u) << name;
  }
}

}  // namespace
}  // namespace tavrel::tools
