// The store operations and queries on the schedule table (see schedule_store.h). Each is
// one ScheduleDb round trip: open the file, one statement (ReplaceStory: one transaction),
// close. Nothing here logs or throws.
#include "store/schedule_store.h"

#include <cassert>
#include <ctime>

#include "platform/clock.h"
#include "store/schedule_db.h"
#include "store/schedule_statements.h"
#include "store/story_row.h"

namespace tavrel {
namespace {

// Today's local date as "%Y-%m-%d" ("" when the clock cannot be converted, which makes the
// purge delete nothing).
std::string LocalDateToday() {
  std::tm tm{};
  if (!Clock::ToLocal(GetClock().Now(), &tm)) return "";
  char text[128];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return std::string(text, n);
}

// Runs the query `sql` on a fresh connection and hands the wrapper to `use` when the open
// succeeded. Returns false (nothing run) when the open failed.
template <typename Use>
bool Query(const std::string& db, const std::string& sql, Use use) {
  ScheduleDb conn;
  if (!conn.Open(db)) return false;
  conn.GetTable(sql);
  use(conn);
  conn.Close();
  return true;
}

}  // namespace

void CreateStoryTable(const std::string& db, const std::string& table) {
  ScheduleDb conn;
  if (!conn.Open(db)) return;
  conn.Exec(CreateTableStatement(table));  // fails harmlessly when the table exists
  conn.Close();
}

bool InsertStory(const std::string& db, const std::string& table, const std::string& values) {
  ScheduleDb conn;
  if (!conn.Open(db)) return false;
  const bool ok = conn.Exec(InsertStatement(table, values));
  conn.Close();
  return ok;
}

bool DeleteStory(const std::string& db, const std::string& table, const std::string& storyId) {
  ScheduleDb conn;
  if (!conn.Open(db)) return false;
  const bool ok = conn.Exec(DeleteStoryStatement(table, storyId));
  conn.Close();
  return ok;
}

bool ReplaceStory(const std::string& db, const std::string& table, const std::string& storyId,
                  const std::string& values) {
  ScheduleDb conn;
  if (!conn.Open(db)) return false;
  if (!conn.Exec(kBeginReplace)) return false;  // the wrapper closes the connection
  const bool ok = conn.Exec(DeleteStoryStatement(table, storyId)) &&
                  conn.Exec(InsertStatement(table, values)) && conn.Exec(kCommitReplace);
  // A failed statement or commit leaves the transaction open: roll it back so the old rows
  // stay exactly as they were.
  if (!ok) conn.Exec(kRollbackReplace);
  conn.Close();
  return ok;
}

bool PurgeExpiredStories(const std::string& db, const std::string& table) {
  return Query(db, PurgeStatement(table, LocalDateToday()), [](ScheduleDb&) {});
}

bool DeleteAllStories(const std::string& db, const std::string& table) {
  // The clear command deletes the content tree only after this succeeded, so a failed
  // statement (a locked file past the time-out, a missing table) must read as failure.
  ScheduleDb conn;
  if (!conn.Open(db)) return false;
  const bool ok = conn.GetTable(DeleteAllStatement(table)) == kSqliteOk;
  conn.Close();
  return ok;
}

bool StoryExists(const std::string& db, const std::string& table, const std::string& storyId) {
  bool found = false;
  Query(db, StoryByIdStatement(table, storyId), [&](ScheduleDb& c) { found = c.rows() > 0; });
  return found;
}

bool HasAnyStory(const std::string& db, const std::string& table) {
  bool found = false;
  Query(db, AllStoriesStatement(table), [&](ScheduleDb& c) { found = c.rows() > 0; });
  return found;
}

bool HasImmediateStory(const std::string& db, const std::string& table) {
  bool found = false;
  Query(db, ImmediateStoriesStatement(table), [&](ScheduleDb& c) { found = c.rows() > 0; });
  return found;
}

std::string GetImmediateStoryId(const std::string& db, const std::string& table) {
  std::string id;
  Query(db, ImmediateStoriesStatement(table), [&](ScheduleDb& c) {
    if (c.rows() > 0 && c.columns() > static_cast<int>(kColStoryId)) {
      const char* text = c.Row(1)[kColStoryId];
      if (text != nullptr) id = text;
    }
  });
  return id;
}

bool LoadStory(const std::string& db, const std::string& table, const std::string& storyId,
               StoryRecord* record) {
  assert(record != nullptr);
  bool found = false;
  Query(db, StoryByIdStatement(table, storyId), [&](ScheduleDb& c) {
    if (c.rows() > 0) {
      DecodeStoryRow(c.Row(1), record);
      found = true;
    }
  });
  return found;
}

bool LoadStoriesByMode(const std::string& db, const std::string& table, int mode,
                       std::vector<StoryRecord>* list) {
  assert(list != nullptr);
  ScheduleDb conn;
  if (!conn.Open(db)) return false;
  list->clear();
  const std::string sql = StoriesByModeStatement(table, mode);
  if (sql.empty()) return false;  // unknown mode: nothing is run
  conn.GetTable(sql);
  list->reserve(static_cast<size_t>(conn.rows()));
  for (int r = 1; r <= conn.rows(); ++r) {
    StoryRecord record;
    DecodeStoryRow(conn.Row(r), &record);
    list->push_back(std::move(record));
  }
  const bool any = conn.rows() > 0;
  conn.Close();
  return any;
}

}  // namespace tavrel
