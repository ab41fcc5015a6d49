// The last heartbeat per terminal.
#include "tools/heartbeat_book.h"

#include <ctime>

namespace tavrel::tools {

std::string FormatHeartbeat(const HeartbeatEntry& entry) {
  time_t t = static_cast<time_t>(entry.time);
  struct tm local {};
  localtime_r(&t, &local);
  char when[32];
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return "heartbeat ip=" + entry.ip + " id=" + entry.id + " peer=" + entry.peer + " time=" + when +
         " count=" + std::to_string(entry.count);
}

HeartbeatEntry HeartbeatBook::Record(const std::string& ip, const std::string& id,
                                     const std::string& peer, int64_t time) {
  std::lock_guard<std::mutex> lock(mutex_);
  HeartbeatEntry& entry = entries_[ip];
  entry.ip = ip;
  entry.id = id;
  entry.peer = peer;
  entry.time = time;
  ++entry.count;
  return entry;
}

std::vector<HeartbeatEntry> HeartbeatBook::LastBeats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HeartbeatEntry> beats;
  for (const auto& [ip, entry] : entries_) beats.push_back(entry);
  return beats;
}

std::string HeartbeatBook::StatusText() const {
  std::string text;
  for (const HeartbeatEntry& entry : LastBeats()) text += FormatHeartbeat(entry) + "\n";
  return text;
}

}  // namespace tavrel::tools
