// The simulator's record of heartbeats: the last beat of every terminal (keyed by the ip
// it reports), with the id it sent, the peer address it came from, the time it arrived
// and how many beats that terminal has sent.
//
// Thread-safe: every member takes the book's mutex. Called by the connection threads of
// tools/central_server.cc; read by its GET /status answer.
#ifndef TAVREL_TOOLS_HEARTBEAT_BOOK_H_
#define TAVREL_TOOLS_HEARTBEAT_BOOK_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel::tools {

struct HeartbeatEntry {
  std::string ip;  // as the terminal reported it (decoded, UTF-8 for display)
  std::string id;
  std::string peer;  // the address the request came from
  int64_t time = 0;  // seconds since 1970
  long long count = 0;
};

// Terminals beat every 30 s; one whose last beat is older than two periods is overdue.
inline constexpr int64_t kBeatPeriodSeconds = 30;
inline constexpr int64_t kOverdueAfterSeconds = 2 * kBeatPeriodSeconds;

// "heartbeat ip=10.0.0.7 id=10.0.0.7 peer=127.0.0.1 time=2026-12-08 04:35:03 count=3":
// the log line of one beat (local time).
std::string FormatHeartbeat(const HeartbeatEntry& entry);

// True when the last beat of `entry` is more than kOverdueAfterSeconds before `now`.
bool IsOverdue(const HeartbeatEntry& entry, int64_t now);

class HeartbeatBook {
 public:
  // Records one beat and returns the terminal's entry as it stands afterwards.
  HeartbeatEntry Record(const std::string& ip, const std::string& id, const std::string& peer,
                        int64_t time);
  // The last beat of every terminal, ordered by ip.
  std::vector<HeartbeatEntry> LastBeats() const;
  // One line per terminal, as of `now`: FormatHeartbeat, then " age=<seconds since the
  // last beat> overdue=yes|no", each ending in "\n"; "" when none.
  std::string StatusText(int64_t now) const;
  // The same as a JSON document: {"now": "...", "beat_period_seconds": 30,
  // "overdue_after_seconds": 60, "terminals": [{"ip", "id", "peer", "last_beat" (local
  // time), "age_seconds", "count", "overdue"}, ...]}, ordered by ip.
  std::string StatusJson(int64_t now) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, HeartbeatEntry> entries_;  // guarded by mutex_
};

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_HEARTBEAT_BOOK_H_
