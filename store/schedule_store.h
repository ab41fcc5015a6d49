// The schedule store: the operations and queries on the schedule table, each one a
// ScheduleDb round trip (open the database file, one statement, close).
//
// Every function takes the database file and the table name from its caller (the
// terminal passes "play_control_info.db" and "play_control_info"). The statement texts
// are in schedule_statements.h; a story id is looked up, stored and deleted as itself,
// whatever quotes it holds. Every connection has a busy time-out (kBusyTimeoutMs,
// store/schedule_db.h), so a statement that meets another connection's lock waits
// instead of failing at once. The database name is a GBK text like every terminal text;
// it is converted to UTF-8 for the file system. Rows decode as store/story_row.h
// describes (texts cut to their fields on a character boundary, plan pieces without
// digits skipped, integers saturating).
//
// Thread-safe: any thread may call any function; SQLite's file locking orders them.
// Nothing here logs or throws; failures read as false, "" or an empty list.
#ifndef TAVREL_STORE_SCHEDULE_STORE_H_
#define TAVREL_STORE_SCHEDULE_STORE_H_

#include <string>
#include <vector>

#include "store/story_record.h"

namespace tavrel {

// Creates the schedule table unless it exists; an existing table and its rows are left
// as they are. A missing database file is created.
void CreateStoryTable(const std::string& db, const std::string& table);
// Stores one row built from `values`, an SQL VALUES list taken as it is (its builder
// quotes its texts). True when the row was stored; false when the list is not a valid
// row (such as "load error!"), the lock was held past the time-out, or the open failed.
bool InsertStory(const std::string& db, const std::string& table, const std::string& values);
// Deletes every row of the story id. True when the delete ran, even when no row matched;
// false when it failed or the open failed.
bool DeleteStory(const std::string& db, const std::string& table, const std::string& storyId);
// Deletes the story id's rows and inserts `values` in one transaction on one connection:
// the rows it had go only when the new one is stored. True when committed; on any failure
// the transaction is rolled back and the table is as it was.
bool ReplaceStory(const std::string& db, const std::string& table, const std::string& storyId,
                  const std::string& values);
// Deletes the rows whose end date (DATE_END, "%Y-%m-%d" compared as text) lies before
// today's local date, read through GetClock(); when the clock cannot be converted nothing
// is deleted. True when the database opened, even when the delete itself failed (a
// missing table).
bool PurgeExpiredStories(const std::string& db, const std::string& table);
// Deletes every row. True only when the delete ran (an empty table included); a locked
// file past the time-out or a missing table gives false.
bool DeleteAllStories(const std::string& db, const std::string& table);

// Queries. Each reads as false / "" when the open or the statement fails.
// True when at least one row has the story id.
bool StoryExists(const std::string& db, const std::string& table, const std::string& storyId);
// True when the table holds at least one row.
bool HasAnyStory(const std::string& db, const std::string& table);
// True when at least one row is an immediate story (play mode 9).
bool HasImmediateStory(const std::string& db, const std::string& table);
// The story id of the first immediate row found, whole (not cut to its field, so
// LoadStory finds the row with it); "" when there is none.
std::string GetImmediateStoryId(const std::string& db, const std::string& table);
// True and the story id's first row in `record` (its plan list is appended to); false
// with `record` untouched when there is no row. Precondition (asserted): `record` not null.
bool LoadStory(const std::string& db, const std::string& table, const std::string& storyId,
               StoryRecord* record);
// The rows of play mode `mode`: modes 0, 2 and 9 by ID (the order they were stored in),
// mode 1 by start time (START, "%H:%M:%S" compared as text); any other mode gives false
// with nothing run. `list` is emptied once the database opened (for any mode) and then
// holds one record per row; true when there is at least one row. Precondition
// (asserted): `list` not null.
bool LoadStoriesByMode(const std::string& db, const std::string& table, int mode,
                       std::vector<StoryRecord>* list);

}  // namespace tavrel

#endif  // TAVREL_STORE_SCHEDULE_STORE_H_
