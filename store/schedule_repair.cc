// The schedule database's health check and start-up repair (see schedule_repair.h).
// Calls ScheduleDb, the statement texts, the clock's local time, rename(2).
#include "store/schedule_repair.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include <ctime>
#include <string_view>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "store/schedule_db.h"
#include "store/schedule_statements.h"

namespace tavrel {
namespace {

// How many "-N" names are tried when "<db>.corrupt-<time>" is taken.
constexpr int kMaxAsideNames = 100;
// The files SQLite keeps beside a database; a journal left by a damaged file must not be
// played into the new one.
constexpr std::string_view kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

bool Exists(const std::string& fsPath) {
  struct stat st {};
  return ::lstat(fsPath.c_str(), &st) == 0;
}

// "<db>.corrupt-<local time>" (GBK), with "-N" added until no file has the name; "" when
// every name tried is taken.
std::string AsideName(const std::string& db, int64_t now) {
  std::tm tm{};
  char stamp[32] = "0";
  if (Clock::ToLocal(now, &tm)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = db + ".corrupt-" + stamp;
  for (int n = 1; n <= kMaxAsideNames; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    bool taken = Exists(GbkToUtf8(name));
    for (std::string_view suffix : kCompanionSuffixes) {
      taken = taken || Exists(GbkToUtf8(name + std::string(suffix)));
    }
    if (!taken) return name;
  }
  return "";
}

// Creates `table` in `db` and reads it back. True when it is there.
bool CreateTable(const std::string& db, const std::string& table, std::string* error) {
  ScheduleDb conn;
  if (!conn.Open(db)) {
    *error = conn.errorText();
    return false;
  }
  const bool created = conn.Exec(CreateTableStatement(table));
  if (!created) *error = conn.errorText();
  conn.Close();
  if (!created) return false;
  return CheckScheduleTable(db, table, error) == ScheduleHealth::kReadable;
}

}  // namespace

ScheduleHealth CheckScheduleTable(const std::string& db, const std::string& table,
                                  std::string* error, CheckDepth depth) {
  std::string ignored;
  std::string& text = error != nullptr ? *error : ignored;
  text.clear();
  ScheduleDb conn;
  if (!conn.Open(db)) {
    text = conn.errorText();
    return ScheduleHealth::kUnreachable;
  }
  const auto failure = [&](int code) {
    text = conn.errorText();
    return code == kSqliteCorrupt || code == kSqliteNotADatabase ? ScheduleHealth::kNotADatabase
                                                                 : ScheduleHealth::kUnreachable;
  };
  // The first read of the file's header: a file that is no database fails here.
  int code = conn.GetTable("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" +
                           DoubleQuotes(table) + "';");
  if (code != kSqliteOk) return failure(code);
  if (conn.rows() == 0) {
    text = "no such table: " + table;
    return ScheduleHealth::kNoTable;
  }
  if (depth == CheckDepth::kTable) return ScheduleHealth::kReadable;
  // A header that reads but damaged pages behind it: every later statement would fail.
  code = conn.GetTable("PRAGMA quick_check;");
  if (code != kSqliteOk) return failure(code);
  const bool sound =
      conn.rows() == 1 && conn.Row(1)[0] != nullptr && std::string_view(conn.Row(1)[0]) == "ok";
  if (!sound) {
    text = conn.rows() >= 1 && conn.Row(1)[0] != nullptr ? conn.Row(1)[0] : "damaged pages";
    return ScheduleHealth::kNotADatabase;
  }
  return ScheduleHealth::kReadable;
}

ScheduleRepair RepairScheduleDatabase(const std::string& db, const std::string& table,
                                      int64_t now) {
  ScheduleRepair r;
  switch (CheckScheduleTable(db, table, &r.error)) {
    case ScheduleHealth::kReadable:
      r.outcome = ScheduleRepair::Outcome::kReady;
      return r;
    case ScheduleHealth::kNoTable:  // a missing file is an empty database here
      break;
    case ScheduleHealth::kUnreachable:
      r.outcome = ScheduleRepair::Outcome::kFailed;
      return r;
    case ScheduleHealth::kNotADatabase: {
      const std::string aside = AsideName(db, now);
      if (aside.empty()) {
        r.error = "no free name to move it aside (" + r.error + ")";
        r.outcome = ScheduleRepair::Outcome::kFailed;
        return r;
      }
      if (::rename(GbkToUtf8(db).c_str(), GbkToUtf8(aside).c_str()) != 0) {
        r.error = "cannot move it aside: " + ErrorText(errno) + " (" + r.error + ")";
        r.outcome = ScheduleRepair::Outcome::kFailed;
        return r;
      }
      r.movedTo = aside;
      for (std::string_view suffix : kCompanionSuffixes) {
        const std::string from = GbkToUtf8(db + std::string(suffix));
        if (Exists(from)) ::rename(from.c_str(), GbkToUtf8(aside + std::string(suffix)).c_str());
      }
      const std::string reason = r.error;
      if (!CreateTable(db, table, &r.error)) {
        r.outcome = ScheduleRepair::Outcome::kFailed;
        return r;
      }
      r.error = reason;
      r.outcome = ScheduleRepair::Outcome::kReplaced;
      return r;
    }
  }
  r.error.clear();
  r.outcome = CreateTable(db, table, &r.error) ? ScheduleRepair::Outcome::kTableCreated
                                               : ScheduleRepair::Outcome::kFailed;
  return r;
}

bool PurgeExpiredStoriesReporting(const std::string& db, const std::string& table,
                                  const std::string& today, std::string* error) {
  ScheduleDb conn;
  if (!conn.Open(db)) {
    *error = conn.errorText();
    return false;
  }
  const bool ran = conn.GetTable(PurgeStatement(table, today)) == kSqliteOk;
  *error = ran ? "" : conn.errorText();
  conn.Close();
  return ran;
}

}  // namespace tavrel
