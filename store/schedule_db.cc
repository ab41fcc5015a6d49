// ScheduleDb: the SQLite connection owner (see schedule_db.h). This file is the only user
// of <sqlite3.h> in the terminal.
#include "store/schedule_db.h"

#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <utility>

#include "platform/codepage.h"

namespace tavrel {
namespace {

static_assert(kSqliteOk == SQLITE_OK && kSqliteCorrupt == SQLITE_CORRUPT &&
              kSqliteNotADatabase == SQLITE_NOTADB);

std::atomic<StatementObserver*> g_observer{nullptr};

void Observe(const std::string& sql) {
  if (StatementObserver* observer = g_observer.load(std::memory_order_acquire)) {
    observer->OnStatement(sql);
  }
}

// Keeps the library's error text (if any) and frees it.
void TakeError(char* message, std::string* out) {
  if (message != nullptr) {
    *out = message;
    sqlite3_free(message);
  }
}

}  // namespace

ScheduleDb::~ScheduleDb() {
  Close();
}

ScheduleDb::ScheduleDb(ScheduleDb&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      table_(std::exchange(other.table_, nullptr)),
      error_(std::move(other.error_)),
      rows_(std::exchange(other.rows_, 0)),
      columns_(std::exchange(other.columns_, 0)) {}

ScheduleDb& ScheduleDb::operator=(ScheduleDb&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    table_ = std::exchange(other.table_, nullptr);
    error_ = std::move(other.error_);
    rows_ = std::exchange(other.rows_, 0);
    columns_ = std::exchange(other.columns_, 0);
  }
  return *this;
}

bool ScheduleDb::Open(const std::string& path) {
  assert(handle_ == nullptr);
  error_.clear();
  // The name is a terminal (GBK) text; the file system and SQLite take UTF-8.
  const std::string fsPath = GbkToUtf8(path);
  sqlite3* handle = nullptr;
  if (sqlite3_open(fsPath.c_str(), &handle) != SQLITE_OK) {
    error_ = handle != nullptr ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close(handle);
    return false;
  }
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  handle_ = handle;
  return true;
}

bool ScheduleDb::Exec(const std::string& sql) {
  assert(handle_ != nullptr);
  Observe(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
  TakeError(message, &error_);
  return rc == SQLITE_OK;
}

int ScheduleDb::GetTable(const std::string& sql) {
  assert(handle_ != nullptr);
  FreeTable();
  Observe(sql);
  char* message = nullptr;
  int rows = 0;
  int columns = 0;
  const int rc = sqlite3_get_table(handle_, sql.c_str(), &table_, &rows, &columns, &message);
  TakeError(message, &error_);
  if (rc == SQLITE_OK && table_ != nullptr) {
    rows_ = rows;
    columns_ = columns;
  } else {
    FreeTable();
  }
  return rc;
}

bool ScheduleDb::Close() {
  FreeTable();
  if (handle_ == nullptr) return true;
  const int rc = sqlite3_close(handle_);
  // sqlite3_close refuses while statements are unfinalised; exec and get_table finalise
  // theirs, but the handle must never leak, so hand it to the deferred close then.
  if (rc != SQLITE_OK) sqlite3_close_v2(handle_);
  handle_ = nullptr;
  return rc == SQLITE_OK;
}

std::span<const char* const> ScheduleDb::Row(int row) const {
  assert(table_ != nullptr && row >= 1 && row <= rows_);
  return {table_ + static_cast<size_t>(row) * columns_, static_cast<size_t>(columns_)};
}

void ScheduleDb::FreeTable() {
  if (table_ != nullptr) sqlite3_free_table(table_);
  table_ = nullptr;
  rows_ = 0;
  columns_ = 0;
}

void SetStatementObserverForTesting(StatementObserver* observer) {
  g_observer.store(observer, std::memory_order_release);
}

}  // namespace tavrel
