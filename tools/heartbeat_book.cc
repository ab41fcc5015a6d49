// The last heartbeat per terminal.
#include "tools/heartbeat_book.h"

#include <cstdio>
#include <ctime>

namespace tavrel::tools {

namespace {

std::string LocalTimeText(int64_t time) {
  time_t t = static_cast<time_t>(time);
  struct tm local {};
  // localtime_r fills the caller's struct instead of a shared one, which matters because the
  // connection threads format times at the same time.
  localtime_r(&t, &local);
  char when[32];
  // The format yields 19 characters, which fits the 32-byte buffer with its terminator.
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return when;
}

// `text` (UTF-8) as a JSON string, quotes included.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    // Only the quote and the backslash need a backslash in front.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      // Bytes of 0x80 and above are copied unchanged, so UTF-8 sequences pass through whole.
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string FormatHeartbeat(const HeartbeatEntry& entry) {
  return "heartbeat ip=" + entry.ip + " id=" + entry.id + " peer=" + entry.peer +
         " time=" + LocalTimeText(entry.time) + " count=" + std::to_string(entry.count);
}

bool IsOverdue(const HeartbeatEntry& entry, int64_t now) {
  // The test is strictly greater: an age of 60 s is not overdue, 61 s is.
  return now - entry.time > kOverdueAfterSeconds;
}

HeartbeatEntry HeartbeatBook::Record(const std::string& ip, const std::string& id,
                                     const std::string& peer, int64_t time) {
  std::lock_guard<std::mutex> lock(mutex_);
  // On a terminal's first beat operator[] creates an entry with count 0, so the increment below
  // makes it 1. Later beats overwrite ip, id, peer and time and keep counting.
  HeartbeatEntry& entry = entries_[ip];
  entry.ip = ip;
  entry.id = id;
  entry.peer = peer;
  entry.time = time;
  ++entry.count;
  // The copy is made while the lock is held, so the caller gets a consistent entry.
  return entry;
}

std::vector<HeartbeatEntry> HeartbeatBook::LastBeats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HeartbeatEntry> beats;
  for (const auto& [ip, entry] : entries_) beats.push_back(entry);
  return beats;
}

std::string HeartbeatBook::StatusText(int64_t now) const {
  std::string text;
  // LastBeats copies the entries under the lock, so the formatting here runs without holding the
  // mutex.
  for (const HeartbeatEntry& entry : LastBeats()) {
    text += FormatHeartbeat(entry) + " age=" + std::to_string(now - entry.time) +
            " overdue=" + (IsOverdue(entry, now) ? "yes" : "no") + "\n";
  }
  return text;
}

std::string HeartbeatBook::StatusJson(int64_t now) const {
  std::string json = "{\"now\": " + JsonString(LocalTimeText(now)) +
                     ", \"beat_period_seconds\": " + std::to_string(kBeatPeriodSeconds) +
                     ", \"overdue_after_seconds\": " + std::to_string(kOverdueAfterSeconds) +
                     ", \"terminals\": [";
  bool first = true;
  for (const HeartbeatEntry& entry : LastBeats()) {
    // The first entry gets no leading comma; each later one is separated by ",\n".
    json += first ? "\n  " : ",\n  ";
    first = false;
    json += "{\"ip\": " + JsonString(entry.ip) + ", \"id\": " + JsonString(entry.id) +
            ", \"peer\": " + JsonString(entry.peer) +
            ", \"last_beat\": " + JsonString(LocalTimeText(entry.time)) +
            ", \"age_seconds\": " + std::to_string(now - entry.time) +
            ", \"count\": " + std::to_string(entry.count) +
            ", \"overdue\": " + (IsOverdue(entry, now) ? "true" : "false") + "}";
  }
  // With no terminals, the list closes on the same line as "[]}".
  return json + (first ? "]}\n" : "\n]}\n");
}

}  // namespace tavrel::tools
