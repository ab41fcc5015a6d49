// ScheduleDb: the owner of one SQLite connection to the schedule database for one store
// operation (open, one statement or one transaction, close), with the result table of
// its last query.
//
// <sqlite3.h> stays inside schedule_db.cc: callers see statement texts, result rows as
// texts and plain booleans and codes. Every connection gets a busy time-out (kBusyTimeoutMs), so a
// statement that meets another connection's lock waits for it instead of failing at once
// (a failed insert would lose an /add.do row while the client hears success).
// Called by the store operations and queries (schedule_store.cc) and the benchmarks.
//
// One wrapper belongs to one thread at a time; different wrappers (connections) may be
// used on different threads at once: SQLite's file locking orders them.
#ifndef TAVREL_STORE_SCHEDULE_DB_H_
#define TAVREL_STORE_SCHEDULE_DB_H_

#include <span>
#include <string>

struct sqlite3;

namespace tavrel {

// How long a statement waits for another connection's lock. A few seconds: an /add.do
// and a player step each hold the file for milliseconds, so this only runs out when
// something holds the file far longer than the terminal ever does.
inline constexpr int kBusyTimeoutMs = 5000;

// The library's success code, as GetTable returns it.
inline constexpr int kSqliteOk = 0;
// The library's codes for a file whose pages are damaged and for a file that is no
// database at all (GetTable on it).
inline constexpr int kSqliteCorrupt = 11;
inline constexpr int kSqliteNotADatabase = 26;

class ScheduleDb {
 public:
  ScheduleDb() = default;
  ~ScheduleDb();  // Close() when still open
  ScheduleDb(const ScheduleDb&) = delete;
  ScheduleDb& operator=(const ScheduleDb&) = delete;
  ScheduleDb(ScheduleDb&& other) noexcept;
  ScheduleDb& operator=(ScheduleDb&& other) noexcept;

  // Opens (creating when missing) the database file `path`, a GBK text converted to UTF-8
  // for the file system, and sets the busy time-out. True on success; on failure the
  // library's error text is kept (errorText()) and no connection stays open.
  // Precondition: not open.
  bool Open(const std::string& path);

  // Runs `sql` (one or more statements, no result rows kept). True when the library
  // returned 0. Precondition: open.
  bool Exec(const std::string& sql);

  // Runs the query `sql` and keeps its result table (replacing the previous one): the
  // column names, then every row's values as text (nullptr for NULL). Returns the
  // library's code (0 = success); on failure rows() is 0. Precondition: open.
  int GetTable(const std::string& sql);

  // Frees the result table and closes the connection. True when the close returned 0.
  // Closing a wrapper that is not open does nothing and returns true.
  bool Close();

  bool isOpen() const { return handle_ != nullptr; }
  // Rows and columns of the last GetTable result.
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Row `row` (1 .. rows()) of the last result, one entry per column; nullptr entries are
  // NULL values. Precondition: 1 <= row <= rows().
  std::span<const char* const> Row(int row) const;
  // The library's error text of the last failed open or statement ("" when none).
  const std::string& errorText() const { return error_; }

 private:
  void FreeTable();

  sqlite3* handle_ = nullptr;
  char** table_ = nullptr;  // sqlite3_get_table's array, freed with sqlite3_free_table
  std::string error_;
  int rows_ = 0;
  int columns_ = 0;
};

// Test seam: an observer that sees every statement text exactly as it is handed to the
// library (Exec and GetTable), on the calling thread. It must be thread-safe itself.
class StatementObserver {
 public:
  virtual ~StatementObserver() = default;
  virtual void OnStatement(const std::string& sql) = 0;
};

// Installs `observer` (not owned; nullptr removes it). Only while no store call runs.
void SetStatementObserverForTesting(StatementObserver* observer);

}  // namespace tavrel

#endif  // TAVREL_STORE_SCHEDULE_DB_H_
