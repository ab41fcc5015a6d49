// The schedule database as the terminal finds it: whether its table can be read, and
// the start-up repair that makes it so. A file the terminal did not make (copied in,
// left empty, damaged by a crash or a full disk) must not keep every later add and list
// failing: a file without the table gets it, and a file that is not a database is moved
// aside, kept for a person to look at, and replaced by a new one.
//
// Paths are GBK texts like every store path (converted to UTF-8 for the file system).
// Nothing here logs: the results say what happened, with the library's or the system's
// error text, so the caller can log it truthfully. Thread-safe; the repair is meant for
// the start-up, before the command port and the player run.
#ifndef TAVREL_STORE_SCHEDULE_REPAIR_H_
#define TAVREL_STORE_SCHEDULE_REPAIR_H_

#include <cstdint>
#include <string>

namespace tavrel {

enum class ScheduleHealth {
  kReadable,      // the file is a database and the table is in it
  kNoTable,       // the file is a database without the table
  kNotADatabase,  // the file is no database, or its pages are damaged
  kUnreachable,   // it cannot be opened or read now (no access, a lock held too long)
};

// How far CheckScheduleTable reads: the schema only (quick, for every request that needs
// it), or every page too (the start-up: proportional to the file's size).
enum class CheckDepth { kTable, kEveryPage };

// Opens `db` (creating an empty database when the file is missing) and reads whether
// `table` is in it and, with CheckDepth::kEveryPage, whether its pages are sound.
// `*error` (when given) receives the library's text for every outcome but kReadable.
ScheduleHealth CheckScheduleTable(const std::string& db, const std::string& table,
                                  std::string* error = nullptr,
                                  CheckDepth depth = CheckDepth::kEveryPage);

struct ScheduleRepair {
  enum class Outcome {
    kReady,         // the file and its table were there: nothing done
    kTableCreated,  // the file was missing or without the table: the table was created
    kReplaced,      // no database (`error` says why): moved to `movedTo`, a new one made
    kFailed,        // not repaired: `error` says why (`movedTo` is set when the move ran)
  };
  Outcome outcome = Outcome::kFailed;
  std::string movedTo;  // GBK path of the file moved aside
  std::string error;
};

// Makes `db` hold `table`: creates the table in a file that lacks it (a missing file is
// created); moves a file that is no database to "<db>.corrupt-<local time
// %Y%m%d-%H%M%S>" (a "-2", "-3", ... after it when that name is taken) together with its
// journal files, then creates a new database with the table. `now` is the time for the
// name, in seconds since 1970. A file that cannot be reached is left as it is.
ScheduleRepair RepairScheduleDatabase(const std::string& db, const std::string& table, int64_t now);

// The expiry purge of the start-up, which must tell whether it ran: deletes the rows of
// `table` whose end date lies before `today` ("%Y-%m-%d"), with the statement the expiry
// timer's purge uses. True when the delete ran; otherwise false and `*error` says why.
bool PurgeExpiredStoriesReporting(const std::string& db, const std::string& table,
                                  const std::string& today, std::string* error);

}  // namespace tavrel

#endif  // TAVREL_STORE_SCHEDULE_REPAIR_H_
