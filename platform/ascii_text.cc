// ASCII case and blank handling (see ascii_text.h).
#include "platform/ascii_text.h"

namespace tavrel {

// Copies the view, then lowers each byte in place; bytes of 0x80 and above stay unchanged.
std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Differing lengths settle it at once; two empty views compare equal.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Only spaces and tabs go, so a trailing CR or LF stays; an all-blank view becomes empty.
std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace tavrel
