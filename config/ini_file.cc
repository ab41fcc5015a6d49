// Private-profile reader behind ReadProfileString (see ini_file.h for the rules).
#include "config/ini_file.h"

#include <fstream>
#include <string_view>

#include "platform/ascii_text.h"

namespace tavrel {

std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& def, size_t maxChars) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return def;
  std::string raw;
  bool first = true;
  bool inSection = false;
  bool sectionSeen = false;
  while (std::getline(in, raw)) {
    std::string_view line(raw);
    // The UTF-8 byte order mark is dropped only from the first line.
    if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    first = false;
    // A CRLF file leaves '\r' on each line after getline, so it is removed before trimming.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // A header with no ']' uses the rest of the line as its name.
      std::string_view name = Trim(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      // Once the matched section is left, the search stops and returns `def`, so later sections
      // with the same name are never read.
      if (inSection) break;  // the first matching section wins
      inSection = !sectionSeen && EqualsIgnoreCase(name, section);
      if (inSection) sectionSeen = true;
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Keys are matched case-insensitively, and the first matching line in the section wins.
    if (!EqualsIgnoreCase(Trim(line.substr(0, eq)), key)) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // Only a matching pair of quotes is stripped, so a lone quote character stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // The cut counts bytes and is made after the quotes are removed.
    if (value.size() > maxChars) value = value.substr(0, maxChars);
    return std::string(value);
  }
  return def;
}

}  // namespace tavrel
