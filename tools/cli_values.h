// Small value checks shared by the tools' command lines: directory and file tests.
// (Numbers are read with ReadDecimal, platform/int_read.h.)
//
// Thread-safe (no shared state). Called by tools/central_options.cc.
#ifndef TAVREL_TOOLS_CLI_VALUES_H_
#define TAVREL_TOOLS_CLI_VALUES_H_

#include <string>

namespace tavrel::tools {

// True when `path` names an existing directory (links followed).
bool IsDirectory(const std::string& path);

// "" when `path` names an existing regular file (links followed); otherwise why not
// ("No such file or directory", "not a regular file").
std::string RegularFileProblem(const std::string& path);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_CLI_VALUES_H_
