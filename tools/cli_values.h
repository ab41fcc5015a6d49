// Small value checks shared by the tools' command lines: decimal numbers in a range and
// directory and file tests.
//
// Thread-safe (no shared state). Called by tools/central_options.cc and
// tools/ctl_options.cc.
#ifndef TAVREL_TOOLS_CLI_VALUES_H_
#define TAVREL_TOOLS_CLI_VALUES_H_

#include <string>
#include <string_view>

namespace tavrel::tools {

// A plain decimal (digits only, no sign) from `min` to `max`; false otherwise.
bool ParseDecimal(std::string_view text, long long min, long long max, long long* value);

// True when `path` names an existing directory (links followed).
bool IsDirectory(const std::string& path);

// "" when `path` names an existing regular file (links followed); otherwise why not
// ("No such file or directory", "not a regular file").
std::string RegularFileProblem(const std::string& path);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_CLI_VALUES_H_
