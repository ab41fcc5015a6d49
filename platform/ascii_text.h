// ASCII text helpers of the protocols and files the terminal reads: letter case, blanks
// and white space, trimming. Bytes outside ASCII (GBK, UTF-8) pass unchanged, whatever
// the process locale.
//
// Pure functions, thread-safe.
#ifndef TAVREL_PLATFORM_ASCII_TEXT_H_
#define TAVREL_PLATFORM_ASCII_TEXT_H_

#include <string>
#include <string_view>

namespace tavrel {

// A blank: space or horizontal tab (the optional white space of HTTP header lines and
// of config.ini lines).
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// White space of the C locale: blank, LF, VT, FF, CR (what atoi skips).
inline bool IsSpace(char c) {
  return IsBlank(c) || (c >= '\n' && c <= '\r');
}

// `c` with 'A'..'Z' turned into 'a'..'z'.
inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `s` with 'A'..'Z' turned into 'a'..'z'.
std::string ToLower(std::string_view s);

// True when `a` and `b` are equal apart from the case of ASCII letters.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// `s` without its leading blanks, and without leading and trailing blanks.
std::string_view TrimLeft(std::string_view s);
std::string_view Trim(std::string_view s);

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_ASCII_TEXT_H_
