// The schedule store against real database files in a temporary directory: the exact
// statement texts, the column layout, the operations' and queries' results and edge cases,
// the quote doubling of story ids, ReplaceStory's all-or-nothing and DeleteAllStories'
// failure report.
#include "store/schedule_store.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "store/schedule_db.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// Every statement text below names this table, so its literal spelling appears in the expected
// strings too.
constexpr const char* kTable = "play_control_info";

// One row's values as the play-control document model writes them; setters chain.
struct Story {
  // A story with the given id and the defaults below, which make a mode 0 row that spans every
  // whole day from 2024-01-01 to 2099-12-31.
  explicit Story(std::string storyId) : id(std::move(storyId)) {}
// Each setter replaces one field and returns the same object, so calls chain as in
// StoredRowReadsBackAsARecord.
#define STORY_SETTER(Name, field) \
  Story& Name(std::string v) {    \
    field = std::move(v);         \
    return *this;                 \
  }
  STORY_SETTER(Mode, mode)
  STORY_SETTER(Url, url)
  STORY_SETTER(Runtime, runtime)
  STORY_SETTER(Begin, begin)
  STORY_SETTER(End, end)
  STORY_SETTER(Start, start)
  STORY_SETTER(Stop, stop)
  STORY_SETTER(Enabled, enabled)
  STORY_SETTER(CycleMode, cycleMode)
  STORY_SETTER(Plan, plan)
#undef STORY_SETTER

  std::string id;
  // Mode, enabled and cycleMode go into the values unquoted, so they must hold SQL number text; an
  // empty one makes the statement invalid.
  std::string mode = "0";
  std::string url = "/p/index.htm";
  std::string runtime = "30";
  std::string begin = "2024-01-01";
  std::string end = "2099-12-31";
  std::string start = "00:00:00";
  std::string stop = "23:59:59";
  std::string enabled = "0";
  std::string cycleMode = "0";
  std::string plan;
};

// Wraps text in single quotes and doubles each quote inside, which is the SQL string literal form;
// "a'b" becomes 'a''b'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Builds the text between the INSERT's parentheses in column order: NULL for ID so the database
// assigns the next row id, 0 for STATE, then the fields. Story("s1") gives NULL ,0
// ,0,'s1','/p/index.htm','30',... ending in ,0,0,''.
std::string ValuesOf(const Story& s) {
  return "NULL ,0 ," + s.mode + "," + Quoted(s.id) + "," + Quoted(s.url) + "," + Quoted(s.runtime) +
         "," + Quoted(s.begin) + "," + Quoted(s.end) + "," + Quoted(s.start) + "," +
         Quoted(s.stop) + "," + s.enabled + "," + s.cycleMode + "," + Quoted(s.plan);
}

class RecordingObserver : public StatementObserver {
 public:
  // Installs itself as the store's statement observer for as long as it lives; the destructor
  // removes it again, so texts are seen only during that time.
  RecordingObserver() { SetStatementObserverForTesting(this); }
  ~RecordingObserver() override { SetStatementObserverForTesting(nullptr); }
  void OnStatement(const std::string& sql) override {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(sql);
  }
  // Returns the texts gathered since the last call and leaves the list empty, so each test case
  // compares only its own statements.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(texts_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Each test gets a fresh temporary directory with the table already created and empty.
class ScheduleStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateStoryTable(db_, kTable); }

  void Add(const Story& s) { ASSERT_TRUE(InsertStory(db_, kTable, ValuesOf(s))) << s.id; }

  std::vector<std::string> IdsOfMode(int mode) {
    std::vector<StoryRecord> list;
    LoadStoriesByMode(db_, kTable, mode, &list);
    std::vector<std::string> ids;
    for (const StoryRecord& r : list) ids.push_back(r.storyId);
    return ids;
  }

  // Returns every stored id in ID order, read on a connection of its own rather than through the
  // store's loaders. A new row takes an ID above the existing ones, so this order is insertion
  // order.
  std::vector<std::string> AllIds() {
    ScheduleDb conn;
    EXPECT_TRUE(conn.Open(db_));
    EXPECT_EQ(conn.GetTable("SELECT STORYID FROM play_control_info ORDER BY ID"), kSqliteOk);
    std::vector<std::string> ids;
    for (int r = 1; r <= conn.rows(); ++r) ids.push_back(conn.Row(r)[0]);
    return ids;
  }

  test::TempDir dir_;
  std::string db_ = dir_ / "play_control_info.db";
};

// Runs each store call once and checks the exact statement texts it issued, in order; the store
// builds its SQL as text, so spacing, case and quoting are all compared.
TEST_F(ScheduleStoreTest, StatementTextsAreExact) {
  const std::string values = ValuesOf(Story("s1"));
  const std::string byId = "SELECT * from play_control_info where STORYID='s1'";
  const std::string immediate = "SELECT * from play_control_info WHERE PLAY_MODE = 9; ";
  const std::string del = "DELETE  FROM play_control_info WHERE STORYID = 's1';";
  const std::string insert = "INSERT INTO \"play_control_info\" VALUES(" + values + ");";
  // The purge compares against today's date taken from the clock, so a fixed local time of
  // 2024-06-15 fixes its text.
  test::VirtualClock clock(test::LocalTime(2024, 6, 15, 12, 0, 0));
  test::ScopedClock useClock(&clock);
  RecordingObserver seen;
  StoryRecord record;
  std::vector<StoryRecord> list;

  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> texts;
  };
  // Cases share one database and run in order. Create still issues its text on the table SetUp
  // made. Replace issues the single calls' delete and insert texts between BEGIN IMMEDIATE and
  // COMMIT. Modes 0, 2 and 9 sort by ID, mode 1 sorts by START, and mode 3 issues nothing. The
  // crafted id shows its quote doubled inside one literal.
  const Case cases[] = {
      {"create",
       [&] { CreateStoryTable(db_, kTable); },
       {"CREATE TABLE play_control_info(ID INTEGER PRIMARY KEY,STATE INTEGER,PLAY_MODE "
        "INTEGER,STORYID BLOB,URL BLOB,RUNTIME INTEGER,DATE_BEGIN VARCHAR(500),DATE_END "
        "VARCHAR(500),START VARCHAR(500),STOP VARCHAR(500),CYCLE_ENABLED INTEGER,CYCLE_MODE "
        "INTEGER,CYCLE_PLAN VARCHAR(500)); "}},
      {"insert", [&] { InsertStory(db_, kTable, values); }, {insert}},
      {"delete", [&] { DeleteStory(db_, kTable, "s1"); }, {del}},
      {"replace",
       [&] { ReplaceStory(db_, kTable, "s1", values); },
       {"BEGIN IMMEDIATE;", del, insert, "COMMIT;"}},
      {"purge",
       [&] { PurgeExpiredStories(db_, kTable); },
       {"DELETE from play_control_info WHERE DATE_END <  '2024-06-15';"}},
      {"exists", [&] { StoryExists(db_, kTable, "s1"); }, {byId}},
      {"any", [&] { HasAnyStory(db_, kTable); }, {"SELECT * from play_control_info"}},
      {"immediate", [&] { HasImmediateStory(db_, kTable); }, {immediate}},
      {"immediate id", [&] { GetImmediateStoryId(db_, kTable); }, {immediate}},
      {"load", [&] { LoadStory(db_, kTable, "s1", &record); }, {byId}},
      {"mode 0",
       [&] { LoadStoriesByMode(db_, kTable, 0, &list); },
       {"SELECT * from play_control_info where PLAY_MODE = 0 order by ID ASC;"}},
      {"mode 1",
       [&] { LoadStoriesByMode(db_, kTable, 1, &list); },
       {"SELECT * from play_control_info where PLAY_MODE = 1 order by START ASC;"}},
      {"mode 2",
       [&] { LoadStoriesByMode(db_, kTable, 2, &list); },
       {"SELECT * from play_control_info where PLAY_MODE = 2 order by ID ASC;"}},
      {"mode 9",
       [&] { LoadStoriesByMode(db_, kTable, 9, &list); },
       {"SELECT * from play_control_info where PLAY_MODE = 9 order by ID ASC;"}},
      {"mode 3 runs nothing", [&] { LoadStoriesByMode(db_, kTable, 3, &list); }, {}},
      {"delete all", [&] { DeleteAllStories(db_, kTable); }, {"DELETE from play_control_info;"}},
      {"quote doubled",
       [&] { StoryExists(db_, kTable, "x'; DROP TABLE play_control_info;--"); },
       {"SELECT * from play_control_info where STORYID='x''; DROP TABLE play_control_info;--'"}},
  };
  for (const Case& c : cases) {
    c.run();
    // Take empties the record, so a case that issues nothing compares against an empty list.
    EXPECT_EQ(seen.Take(), c.texts) << c.what;
  }
}

// Checks the column names and their order, since ValuesOf fills the columns by position.
TEST_F(ScheduleStoreTest, TableHasTheColumnsInOrder) {
  ScheduleDb conn;
  ASSERT_TRUE(conn.Open(db_));
  ASSERT_EQ(conn.GetTable("PRAGMA table_info(play_control_info)"), kSqliteOk);
  const std::vector<std::string> expected = {
      "ID",       "STATE", "PLAY_MODE", "STORYID",       "URL",        "RUNTIME",   "DATE_BEGIN",
      "DATE_END", "START", "STOP",      "CYCLE_ENABLED", "CYCLE_MODE", "CYCLE_PLAN"};
  std::vector<std::string> names;
  // Field 1 of each table_info row is the column's name.
  for (int r = 1; r <= conn.rows(); ++r) names.push_back(conn.Row(r)[1]);
  EXPECT_EQ(names, expected);
}

// Stores one row with every field set away from the defaults, then reads it back through
// LoadStory.
TEST_F(ScheduleStoreTest, StoredRowReadsBackAsARecord) {
  const std::string gbkUrl = "/" + Gbk("节目") + "/index.htm";
  // The runtime 99999999999 exceeds 32 bits and reads back as INT32_MAX. The plan "1, 2,,5," has a
  // space, an empty piece and a trailing comma, and it reads as 1, 2, 5.
  Add(Story("s1")
          .Mode("1")
          .Url(gbkUrl)
          .Runtime("99999999999")
          .Begin("2024-01-01")
          .End("2024-12-31")
          .Start("08:00:00")
          .Stop("18:00:00")
          .Enabled("1")
          .CycleMode("2")
          .Plan("1, 2,,5,"));
  StoryRecord r;
  ASSERT_TRUE(LoadStory(db_, kTable, "s1", &r));
  EXPECT_EQ(r.state, 0);
  EXPECT_EQ(r.playMode, 1);
  EXPECT_EQ(r.storyId, "s1");
  EXPECT_EQ(r.url, gbkUrl);  // GBK bytes come back unchanged
  EXPECT_EQ(r.runtime, INT32_MAX);
  EXPECT_EQ(r.dateBegin, "2024-01-01");
  EXPECT_EQ(r.dateEnd, "2024-12-31");
  EXPECT_EQ(r.start, "08:00:00");
  EXPECT_EQ(r.stop, "18:00:00");
  EXPECT_TRUE(r.cycleEnabled);
  // CycleMode was "2"; the record keeps only whether it is non-zero.
  EXPECT_TRUE(r.cycleMode);
  EXPECT_EQ(r.cyclePlan, (std::vector<int32_t>{1, 2, 5}));

  StoryRecord untouched;
  untouched.url = "keep";
  // A missed id makes LoadStory return false and leaves the output record as it was, url included.
  EXPECT_FALSE(LoadStory(db_, kTable, "S1", &untouched));  // ids compare exactly
  EXPECT_EQ(untouched.url, "keep");
  EXPECT_TRUE(StoryExists(db_, kTable, "s1"));
  EXPECT_FALSE(StoryExists(db_, kTable, "S1"));
}

TEST_F(ScheduleStoreTest, ListsByModeInTheirOrders) {
  Add(Story("r-b").Mode("0"));
  Add(Story("t-noon").Mode("1").Start("12:30:00"));
  Add(Story("i-1").Mode("9"));
  Add(Story("r-a").Mode("0"));
  Add(Story("t-morning").Mode("1").Start("08:00:00"));
  Add(Story("m2").Mode("2"));
  Add(Story("i-2").Mode("9"));
  Add(Story("never").Mode("5"));

  struct Case {
    int mode;
    bool result;
    std::vector<std::string> ids;
  };
  // Modes 0, 1, 2 and 9 give lists, and modes 3 and 5 return false with an empty list. START sorts
  // "08:00:00" before "12:30:00" as text because the times have a fixed width.
  const Case cases[] = {
      {0, true, {"r-b", "r-a"}},           // insertion order, not id order
      {1, true, {"t-morning", "t-noon"}},  // START order
      {2, true, {"m2"}},
      {9, true, {"i-1", "i-2"}},
      {3, false, {}},
      {5, false, {}},  // stored, but no list for it
  };
  for (const Case& c : cases) {
    std::vector<StoryRecord> list(2);  // emptied before it is filled
    EXPECT_EQ(LoadStoriesByMode(db_, kTable, c.mode, &list), c.result) << c.mode;
    std::vector<std::string> ids;
    for (const StoryRecord& r : list) ids.push_back(r.storyId);
    EXPECT_EQ(ids, c.ids) << c.mode;
  }
  EXPECT_TRUE(HasAnyStory(db_, kTable));
  EXPECT_TRUE(HasImmediateStory(db_, kTable));
  // The immediate query has no ORDER BY; with two mode-9 rows, the test expects the first one
  // inserted, i-1.
  EXPECT_EQ(GetImmediateStoryId(db_, kTable), "i-1");
}

// On a fresh empty table, every check is false or empty, and the list passed in with one entry
// comes back cleared alongside a false result.
TEST_F(ScheduleStoreTest, EmptyTableAndMissingFileReadAsEmpty) {
  EXPECT_FALSE(HasAnyStory(db_, kTable));
  EXPECT_FALSE(HasImmediateStory(db_, kTable));
  EXPECT_EQ(GetImmediateStoryId(db_, kTable), "");
  std::vector<StoryRecord> list(1);
  EXPECT_FALSE(LoadStoriesByMode(db_, kTable, 0, &list));
  EXPECT_TRUE(list.empty());

  // A file that cannot be opened: every call fails and outputs stay as they were.
  const std::string unreachable = dir_ / "missing-dir/play_control_info.db";
  list.resize(1);
  EXPECT_FALSE(LoadStoriesByMode(unreachable, kTable, 0, &list));
  // Unlike the empty table above, a failed open leaves the list untouched at one entry.
  EXPECT_EQ(list.size(), 1u);
  EXPECT_FALSE(InsertStory(unreachable, kTable, ValuesOf(Story("s"))));
  EXPECT_FALSE(DeleteStory(unreachable, kTable, "s"));
  EXPECT_FALSE(ReplaceStory(unreachable, kTable, "s", ValuesOf(Story("s"))));
  EXPECT_FALSE(PurgeExpiredStories(unreachable, kTable));
  EXPECT_FALSE(DeleteAllStories(unreachable, kTable));
  EXPECT_FALSE(StoryExists(unreachable, kTable, "s"));
  EXPECT_FALSE(HasAnyStory(unreachable, kTable));
  EXPECT_EQ(GetImmediateStoryId(unreachable, kTable), "");
}

TEST_F(ScheduleStoreTest, AddingAnIdAgainLeavesOneLaterRow) {
  Add(Story("a").Url("/old"));
  Add(Story("b"));
  // A delete and an insert, or a replace in one transaction: either way the id has one
  // row, now the last one.
  ASSERT_TRUE(StoryExists(db_, kTable, "a"));
  ASSERT_TRUE(DeleteStory(db_, kTable, "a"));
  Add(Story("a").Url("/mid"));
  // Because a was deleted and then inserted again after b, b now comes first.
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"b", "a"}));

  ASSERT_TRUE(ReplaceStory(db_, kTable, "b", ValuesOf(Story("b").Url("/new"))));
  // The replace deletes b and inserts it anew, so b moves behind a and carries the new URL.
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"a", "b"}));
  StoryRecord r;
  ASSERT_TRUE(LoadStory(db_, kTable, "b", &r));
  EXPECT_EQ(r.url, "/new");

  EXPECT_TRUE(DeleteStory(db_, kTable, "not-stored"));                // no rows affected is success
  EXPECT_TRUE(ReplaceStory(db_, kTable, "c", ValuesOf(Story("c"))));  // nothing to delete
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"a", "b", "c"}));
}

// Statements made invalid by their values must fail without changing the table, both for insert
// and for replace.
TEST_F(ScheduleStoreTest, BadValuesAddNothingAndReplaceKeepsTheOldRow) {
  Add(Story("keep").Url("/old"));
  EXPECT_FALSE(InsertStory(db_, kTable, "load error!"));
  EXPECT_FALSE(InsertStory(db_, kTable, "NULL ,0 ,,'x','','','','','','',,0,''"));  // empty mode
  // The replace's delete runs inside its transaction, so the failed insert undoes it and the old
  // row remains.
  EXPECT_FALSE(ReplaceStory(db_, kTable, "keep", "load error!"));
  StoryRecord r;
  ASSERT_TRUE(LoadStory(db_, kTable, "keep", &r));
  EXPECT_EQ(r.url, "/old");
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"keep"}));
  // The connection of the failed replace left no lock behind.
  EXPECT_TRUE(ReplaceStory(db_, kTable, "keep", ValuesOf(Story("keep").Url("/new"))));
}

TEST_F(ScheduleStoreTest, QuotesInStoryIdsAreDoubled) {
  Add(Story("a"));
  Add(Story("a'b").Url("/ab"));
  Add(Story("b"));
  EXPECT_TRUE(StoryExists(db_, kTable, "a'b"));
  StoryRecord r;
  ASSERT_TRUE(LoadStory(db_, kTable, "a'b", &r));
  EXPECT_EQ(r.storyId, "a'b");
  EXPECT_EQ(r.url, "/ab");
  ASSERT_TRUE(ReplaceStory(db_, kTable, "a'b", ValuesOf(Story("a'b").Url("/ab2"))));
  // The replaced a'b row is inserted anew, so it now follows b.
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"a", "b", "a'b"}));
  EXPECT_TRUE(DeleteStory(db_, kTable, "a'b"));
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"a", "b"}));

  // An id crafted to end the quoted value only looks up (and deletes) that odd id.
  const std::string evil = "x'; DROP TABLE play_control_info;--";
  const std::string evilOr = "x' OR '1'='1";
  EXPECT_FALSE(StoryExists(db_, kTable, evil));
  EXPECT_FALSE(StoryExists(db_, kTable, evilOr));
  StoryRecord none;
  EXPECT_FALSE(LoadStory(db_, kTable, evilOr, &none));
  // Deleting an id that matches no row still returns true, and the table keeps its rows.
  EXPECT_TRUE(DeleteStory(db_, kTable, evil));
  EXPECT_TRUE(DeleteStory(db_, kTable, evilOr));
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"a", "b"}));
  Add(Story(evil));
  EXPECT_TRUE(StoryExists(db_, kTable, evil));
  EXPECT_TRUE(DeleteStory(db_, kTable, evil));
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"a", "b"}));
}

// Rows whose DATE_END text sorts below today's date are deleted; dates compare as text, which
// orders YYYY-MM-DD correctly.
TEST_F(ScheduleStoreTest, PurgeRemovesRowsThatEndedBeforeToday) {
  Add(Story("yesterday").End("2024-06-14"));
  Add(Story("today").End("2024-06-15"));
  Add(Story("tomorrow").End("2024-06-16"));
  // An empty end sorts below every date, so this row goes in the first purge.
  Add(Story("no-end").End(""));
  Add(Story("never").End("2099-12-31"));
  // One second before midnight it is still the 15th, so the row ending today stays.
  test::VirtualClock clock(test::LocalTime(2024, 6, 15, 23, 59, 59));
  test::ScopedClock useClock(&clock);
  EXPECT_TRUE(PurgeExpiredStories(db_, kTable));
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"today", "tomorrow", "never"}));
  // At midnight the date turns to the 16th, so the row ending on the 15th goes.
  clock.Set(test::LocalTime(2024, 6, 16, 0, 0, 0));
  EXPECT_TRUE(PurgeExpiredStories(db_, kTable));
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"tomorrow", "never"}));
}

// The CREATE has no IF NOT EXISTS; on an existing table it fails, and the rows are kept.
TEST_F(ScheduleStoreTest, CreatingAgainKeepsTheRows) {
  Add(Story("a"));
  CreateStoryTable(db_, kTable);
  EXPECT_EQ(AllIds(), (std::vector<std::string>{"a"}));
}

// DeleteAllStories returns whether the DELETE itself succeeded, not just whether the file opened.
TEST_F(ScheduleStoreTest, DeleteAllReportsAFailedStatement) {
  Add(Story("a"));
  Add(Story("b"));
  EXPECT_TRUE(DeleteAllStories(db_, kTable));
  EXPECT_FALSE(HasAnyStory(db_, kTable));
  EXPECT_TRUE(DeleteAllStories(db_, kTable));  // an empty table clears fine

  // The file opens, but the statement fails: the clear command must hear about it.
  const std::string other = dir_ / "no_table.db";
  // no_table.db has no table, so the DELETE statement fails and the call returns false.
  EXPECT_FALSE(DeleteAllStories(other, kTable));
  // The purge reports only whether the database opened.
  EXPECT_TRUE(PurgeExpiredStories(other, kTable));
}

}  // namespace
}  // namespace tavrel
