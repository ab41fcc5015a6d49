// Reading `config.ini`, by these rules:
//
// - sections "[Name]" and "key=value" lines; a '\r' before the line end and a UTF-8
//   byte-order mark are ignored;
// - section and key names match without regard to ASCII case;
// - blanks and tabs around names and values are trimmed; one pair of matching
//   surrounding quotes (" or ') is removed from a value;
// - ';' starts a comment only at the start of a line (after leading blanks);
// - the first matching section and, inside it, the first matching key win;
// - a missing file, section or key gives the default.
//
// Thread-safe (reads the file anew at every call; nothing is cached).
#ifndef TAVREL_CONFIG_INI_FILE_H_
#define TAVREL_CONFIG_INI_FILE_H_

#include <cstddef>
#include <string>

namespace tavrel {

// No cut: the value is returned whole.
inline constexpr size_t kNoValueLimit = static_cast<size_t>(-1);

// Value of `key` in `section` of the INI file at `path`, or `def`. A found value longer
// than `maxChars` is cut to its first `maxChars` bytes (the default is never cut).
std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& def,
                              size_t maxChars = kNoValueLimit);

}  // namespace tavrel

#endif  // TAVREL_CONFIG_INI_FILE_H_
