// Parsing and matching of the simulator's test switches.
#include "tools/fault_rules.h"

#include "platform/int_read.h"

namespace tavrel::tools {
bool PatternMatches(std::string_view pattern, std::string_view target) {
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return target.substr(0, pattern.size()) == pattern;
  }
  return pattern == target;
}

bool ParseFaultRule(FaultKind kind, std::string_view text, FaultRule* rule, std::string* error) {
  size_t eq = text.rfind('=');
  // This refuses text with no '=', an empty pattern (eq == 0) and an empty value ('=' as the last
  // character).
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) {
    *error = "expected PATH=VALUE, got \"" + std::string(text) + "\"";
    return false;
  }
  // Numbers hold no '=', so the last '=' ends a pattern that has a query ("?id=7=503").
  // A redirect target may hold '=' itself; it starts with '/' or "http", so the split is
  // the first "=/" or "=http".
  if (kind == FaultKind::kRedirect) {
    size_t split = text.find("=/");
    size_t http = text.find("=http");
    if (http != std::string_view::npos && (split == std::string_view::npos || http < split)) {
      split = http;
    }
    if (split == std::string_view::npos || split == 0) {
      *error = "a redirect needs PATH=/target or PATH=http://host/target";
      return false;
    }
    eq = split;
  }
  FaultRule r;
  r.kind = kind;
  r.pattern = std::string(text.substr(0, eq));
  std::string_view value = text.substr(eq + 1);
  // The pattern cannot be empty here: eq == 0 and split == 0 were both refused above, so front()
  // has a character to read.
  if (r.pattern.front() != '/') {
    *error = "the path \"" + r.pattern + "\" must start with '/'";
    return false;
  }
  switch (kind) {
    case FaultKind::kDelay:
      if (!ReadDecimal(value, 0, kMaxFaultDelayMs, &r.number)) {
        *error = "a delay is 0.." + std::to_string(kMaxFaultDelayMs) + " milliseconds";
        return false;
      }
      break;
    case FaultKind::kStatus:
      // ReadDecimal admits 0..599 and the test below cuts off everything under 500, so 404 fails
      // and 500 through 599 pass.
      if (!ReadDecimal(value, 0, 599, &r.number) || r.number < 500) {
        *error = "a status is a code from 500 to 599";
        return false;
      }
      break;
    case FaultKind::kTruncate:
      if (!ReadDecimal(value, 0, 1LL << 40, &r.number)) {
        *error = "a truncation is a byte count";
        return false;
      }
      break;
    case FaultKind::kRedirect:
      // The redirect target is kept as written, any '=' inside it included.
      r.target = std::string(value);
      break;
  }
  *rule = std::move(r);
  return true;
}

const FaultRule* FaultRules::Find(FaultKind kind, std::string_view target) const {
  for (const FaultRule& rule : rules_) {
    // Rules are searched in the order they were added, so with two matching rules of one kind the
    // earlier one wins.
    if (rule.kind == kind && PatternMatches(rule.pattern, target)) return &rule;
  }
  return nullptr;
}

}  // namespace tavrel::tools
