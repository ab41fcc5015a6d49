// Statement texts of the schedule store (see schedule_statements.h).
#include "store/schedule_statements.h"

namespace tavrel {

// Copies `text` byte by byte and adds a second quote after each single quote, so "it's" becomes
// "it''s". The reserve covers only the input size, so the string grows once for each quote it
// meets.
std::string DoubleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// There is no IF NOT EXISTS, so running this on a database that already has the table fails.
// CreateStoryTable ignores that failure and leaves the existing rows as they are.
std::string CreateTableStatement(std::string_view table) {
  std::string sql = "CREATE TABLE ";
  sql += table;
  sql +=
      "(ID INTEGER PRIMARY KEY,STATE INTEGER,PLAY_MODE INTEGER,STORYID BLOB,URL BLOB,"
      "RUNTIME INTEGER,DATE_BEGIN VARCHAR(500),DATE_END VARCHAR(500),START VARCHAR(500),"
      "STOP VARCHAR(500),CYCLE_ENABLED INTEGER,CYCLE_MODE INTEGER,CYCLE_PLAN VARCHAR(500)); ";
  return sql;
}

// The table name is double-quoted here only. `values` is appended exactly as given and must
// already be a complete, quoted VALUES list.
std::string InsertStatement(std::string_view table, std::string_view values) {
  std::string sql = "INSERT INTO \"";
  sql += table;
  sql += "\" VALUES(";
  sql += values;
  sql += ");";
  return sql;
}

std::string DeleteStoryStatement(std::string_view table, std::string_view storyId) {
  std::string sql = "DELETE  FROM ";
  sql += table;
  sql += " WHERE STORYID = '";
  sql += DoubleQuotes(storyId);
  sql += "';";
  return sql;
}

// DATE_END is compared as text. Because "%Y-%m-%d" is zero-padded, text order and date order
// agree. An empty `today` matches no row, because no text sorts below ''.
std::string PurgeStatement(std::string_view table, std::string_view today) {
  std::string sql = "DELETE from ";
  sql += table;
  sql += " WHERE DATE_END <  '";
  sql += DoubleQuotes(today);
  sql += "';";
  return sql;
}

std::string DeleteAllStatement(std::string_view table) {
  std::string sql = "DELETE from ";
  sql += table;
  sql += ";";
  return sql;
}

std::string StoryByIdStatement(std::string_view table, std::string_view storyId) {
  std::string sql = "SELECT * from ";
  sql += table;
  sql += " where STORYID='";
  sql += DoubleQuotes(storyId);
  sql += "'";
  return sql;
}

std::string AllStoriesStatement(std::string_view table) {
  std::string sql = "SELECT * from ";
  sql += table;
  return sql;
}

std::string ImmediateStoriesStatement(std::string_view table) {
  std::string sql = "SELECT * from ";
  sql += table;
  sql += " WHERE PLAY_MODE = 9; ";
  return sql;
}

// Modes 0, 2 and 9 list by ID and mode 1 lists by START. Any other mode, such as 7, returns ""
// before any text is built, and LoadStoriesByMode takes that as "run nothing".
std::string StoriesByModeStatement(std::string_view table, int mode) {
  const char* order = nullptr;
  switch (mode) {
    case 0:
    case 2:
    case 9:
      order = " order by ID ASC;";
      break;
    case 1:
      order = " order by START ASC;";
      break;
    default:
      return "";
  }
  std::string sql = "SELECT * from ";
  sql += table;
  sql += " where PLAY_MODE = ";
  sql += std::to_string(mode);
  sql += order;
  return sql;
}

}  // namespace tavrel
