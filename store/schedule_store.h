// The schedule store: the operations and queries on the schedule table, each one a
// ScheduleDb round trip (open the database file, one statement, close).
//
// Every function takes the database file and the table name from its caller (the
// terminal passes "play_control_info.db" and "play_control_info"). Statement texts are
// fixed byte for byte; a single quote inside a story id is doubled wherever the id is
// embedded. Every connection has a busy time-out (kBusyTimeoutMs, store/schedule_db.h), so
// a statement that meets another connection's lock waits instead of failing at once. The
// database name is a GBK text like every terminal text; it is converted to UTF-8 for the
// file system. Rows decode as store/story_row.h describes (texts cut to their fields on a
// character boundary, plan pieces without digits skipped, integers saturating).
//
// Thread-safe: any thread may call any function; SQLite's file locking orders them.
// Nothing here logs or throws; failures read as false, "" or an empty list.
#ifndef TAVREL_STORE_SCHEDULE_STORE_H_
#define TAVREL_STORE_SCHEDULE_STORE_H_

#include <string>
#include <vector>

#include "store/story_record.h"

namespace tavrel {

// Creates the schedule table (the statement fails harmlessly when it exists). Opening a
// missing database file creates it.
void CreateStoryTable(const std::string& db, const std::string& table);
// INSERT INTO "{table}" VALUES({values}); -> true when the statement succeeded; false when
// it failed (a bad VALUES list such as "load error!", a lock held past the time-out) or
// the open failed. `values` is taken as it is (its builder quotes its texts).
bool InsertStory(const std::string& db, const std::string& table, const std::string& values);
// DELETE  FROM {table} WHERE STORYID = '{storyId}'; -> true when the statement succeeded.
bool DeleteStory(const std::string& db, const std::string& table, const std::string& storyId);
// Deletes the story id's rows and inserts `values` in one transaction on one connection:
// the old rows go only when the new one is stored. -> true when committed; on any failure
// the transaction is rolled back and the table is as it was.
bool ReplaceStory(const std::string& db, const std::string& table, const std::string& storyId,
                  const std::string& values);
// DELETE from {table} WHERE DATE_END <  '{today}'; with today's local date ("%Y-%m-%d",
// read through GetClock()) -> true when the database opened.
bool PurgeExpiredStories(const std::string& db, const std::string& table);
// DELETE from {table}; -> true only when the statement succeeded.
bool DeleteAllStories(const std::string& db, const std::string& table);

// Queries. Each returns false / "" when the open or the statement fails.
// SELECT * from {table} where STORYID='{storyId}' -> at least one row.
bool StoryExists(const std::string& db, const std::string& table, const std::string& storyId);
// SELECT * from {table} -> at least one row.
bool HasAnyStory(const std::string& db, const std::string& table);
// SELECT * from {table} WHERE PLAY_MODE = 9;  (trailing blank) -> at least one row.
bool HasImmediateStory(const std::string& db, const std::string& table);
// Same statement; the whole STORYID of the first row (not cut, so LoadStory finds it).
std::string GetImmediateStoryId(const std::string& db, const std::string& table);
// StoryExists' statement. True and the first row in `record` (its plan list is appended
// to); false with `record` untouched when there is no row.
bool LoadStory(const std::string& db, const std::string& table, const std::string& storyId,
               StoryRecord* record);
// SELECT * from {table} where PLAY_MODE = {mode}{order}, order " order by ID ASC;" for
// modes 0, 2, 9 and " order by START ASC;" for 1; any other mode: false and nothing run.
// `list` is emptied after a successful open and holds one record per row; true when at
// least one row. Preconditions (asserted): record / list not null.
bool LoadStoriesByMode(const std::string& db, const std::string& table, int mode,
                       std::vector<StoryRecord>* list);

}  // namespace tavrel

#endif  // TAVREL_STORE_SCHEDULE_STORE_H_
