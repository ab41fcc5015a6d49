// The test switches of the simulator: for chosen request targets it waits before
// answering, answers with a 5xx status, ends a body early, or redirects.
//
// A rule is written PATTERN=VALUE on the command line. PATTERN is compared with the
// request target as the terminal sent it (path and query, without the scheme and host of
// an absolute target): exactly, or as a prefix when it ends with '*'.
//   --delay PATTERN=MS          wait MS milliseconds before answering
//   --status PATTERN=CODE       answer CODE (500..599) with a short text body
//   --truncate PATTERN=BYTES    announce the whole body but send only BYTES of it, then close
//   --redirect PATTERN=TARGET   answer 302 with "Location: TARGET"
// The first matching rule of each kind applies; a delay combines with the others.
//
// FaultRules is filled before the server starts and only read afterwards, so it may be
// shared by the connection threads without a lock. Called by tools/central_options.cc and
// tools/central_server.cc.
#ifndef TAVREL_TOOLS_FAULT_RULES_H_
#define TAVREL_TOOLS_FAULT_RULES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::tools {

enum class FaultKind { kDelay, kStatus, kTruncate, kRedirect };

// The longest delay a rule may ask for: long enough to outlast any time-out of the
// terminal (10 s), short enough that a forgotten switch never hangs a test run.
inline constexpr int kMaxFaultDelayMs = 120000;

struct FaultRule {
  FaultKind kind = FaultKind::kDelay;
  std::string pattern;
  int64_t number = 0;  // milliseconds, status code or byte count
  std::string target;  // the Location of a redirect
};

// True when `pattern` selects `target` (exact, or prefix when it ends with '*').
bool PatternMatches(std::string_view pattern, std::string_view target);

// Parses "PATTERN=VALUE" for `kind`. On failure returns false with a one-line reason.
bool ParseFaultRule(FaultKind kind, std::string_view text, FaultRule* rule, std::string* error);

class FaultRules {
 public:
  void Add(FaultRule rule) { rules_.push_back(std::move(rule)); }
  // The first rule of `kind` selecting `target`; nullptr when none.
  const FaultRule* Find(FaultKind kind, std::string_view target) const;
  bool empty() const { return rules_.empty(); }

 private:
  std::vector<FaultRule> rules_;
};

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_FAULT_RULES_H_
