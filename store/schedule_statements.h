// The statement texts of the schedule store, fixed byte for byte: the doubled blanks
// after DELETE and after `<`, the trailing blanks, and the table name in double quotes
// only in the insert. A story id is embedded between single quotes with every single
// quote inside it doubled, so any id is looked up, stored and deleted as itself and can
// never end the quoted value early.
//
// Pure functions, thread-safe. Used by schedule_store.cc and the benchmarks.
#ifndef TAVREL_STORE_SCHEDULE_STATEMENTS_H_
#define TAVREL_STORE_SCHEDULE_STATEMENTS_H_

#include <string>
#include <string_view>

namespace tavrel {

// `text` with every ' doubled: a'b -> a''b.
std::string DoubleQuotes(std::string_view text);

// CREATE TABLE {table}(ID INTEGER PRIMARY KEY,...,CYCLE_PLAN VARCHAR(500)); (trailing blank)
std::string CreateTableStatement(std::string_view table);
// INSERT INTO "{table}" VALUES({values});  (the values list as the document model built it)
std::string InsertStatement(std::string_view table, std::string_view values);
// DELETE  FROM {table} WHERE STORYID = '{storyId}';
std::string DeleteStoryStatement(std::string_view table, std::string_view storyId);
// DELETE from {table} WHERE DATE_END <  '{today}';
std::string PurgeStatement(std::string_view table, std::string_view today);
// DELETE from {table};
std::string DeleteAllStatement(std::string_view table);
// SELECT * from {table} where STORYID='{storyId}'
std::string StoryByIdStatement(std::string_view table, std::string_view storyId);
// SELECT * from {table}
std::string AllStoriesStatement(std::string_view table);
// SELECT * from {table} WHERE PLAY_MODE = 9;  (trailing blank)
std::string ImmediateStoriesStatement(std::string_view table);
// SELECT * from {table} where PLAY_MODE = {mode} order by ID ASC; for modes 0, 2 and 9,
// ... order by START ASC; for mode 1, and "" for any other mode (nothing is run then).
std::string StoriesByModeStatement(std::string_view table, int mode);

// The transaction around ReplaceStory's delete and insert. IMMEDIATE takes the write lock
// at the start (waiting under the busy time-out), so the two statements never meet a lock
// half-way.
inline constexpr const char* kBeginReplace = "BEGIN IMMEDIATE;";
inline constexpr const char* kCommitReplace = "COMMIT;";
inline constexpr const char* kRollbackReplace = "ROLLBACK;";

}  // namespace tavrel

#endif  // TAVREL_STORE_SCHEDULE_STATEMENTS_H_
