// The schedule store: the operations and queries on the schedule table, each one a
// ScheduleDb round trip (open the database file, one statement, close).
//
// Every function takes the database file and the table name from its caller (the
// terminal passes "play_control_info.db" and "play_control_info"). Statement texts are
// fixed byte for byte; a single quote inside a story id is doubled wherever the id is
// embedded. Every connection has a busy time-out (kBusyTimeoutMs), so a statement that
// meets another connection's lock waits instead of failing at once.
//
// Thread-safe: any thread may call any function; SQLite's file locking orders them.
// Nothing here logs or throws; failures read as false, "" or an empty list.
#ifndef TAVREL_STORE_SCHEDULE_STORE_H_
#define TAVREL_STORE_SCHEDULE_STORE_H_

#include <string>
#include <vector>

#include "store/story_record.h"

namespace tavrel {

// Creates the schedule table (the statement fails harmlessly when it exists).
void CreateStoryTable(const std::string& db, const std::string& table);
// INSERT INTO "{table}" VALUES({values}); -> true when the statement succeeded.
bool InsertStory(const std::string& db, const std::string& table, const std::string& values);
// DELETE  FROM {table} WHERE STORYID = '{storyId}'; -> true when the statement succeeded.
bool DeleteStory(const std::string& db, const std::string& table, const std::string& storyId);
// Deletes the story id's rows and inserts `values` in one transaction on one connection:
// the old rows go only when the new one is stored. -> true when committed.
bool ReplaceStory(const std::string& db, const std::string& table, const std::string& storyId,
                  const std::string& values);
// DELETE from {table} WHERE DATE_END <  '{today}'; -> true when the database opened.
bool PurgeExpiredStories(const std::string& db, const std::string& table);
// DELETE from {table}; -> true only when the statement succeeded.
bool DeleteAllStories(const std::string& db, const std::string& table);

// Queries.
bool StoryExists(const std::string& db, const std::string& table, const std::string& storyId);
bool HasAnyStory(const std::string& db, const std::string& table);
bool HasImmediateStory(const std::string& db, const std::string& table);
std::string GetImmediateStoryId(const std::string& db, const std::string& table);
// True and the first row in `record` (its plan list is appended to); false with `record`
// untouched when there is no row.
bool LoadStory(const std::string& db, const std::string& table, const std::string& storyId,
               StoryRecord* record);
// Modes 0, 2, 9: ID order; 1: START order; any other: false and nothing run.
// `list` is emptied after a successful open and holds one record per row.
bool LoadStoriesByMode(const std::string& db, const std::string& table, int mode,
                       std::vector<StoryRecord>* list);

}  // namespace tavrel

#endif  // TAVREL_STORE_SCHEDULE_STORE_H_
