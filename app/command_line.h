// The command line of `tavrel`:
//   tavrel [--headless] [--workdir DIR] [--command-port N] [--check-config] [--help]
//          [--version]
// --command-port exists for tests only; the command port is 52114 otherwise.
// --check-config checks the working directory (config_check.h) instead of running.
//
// Pure; thread-safe. Called by main.cc.
#ifndef TAVREL_APP_COMMAND_LINE_H_
#define TAVREL_APP_COMMAND_LINE_H_

#include <cstdint>
#include <string>

namespace tavrel {

struct CommandLine {
  bool headless = false;
  std::string workDir;  // "" = stay in the current directory
  uint16_t commandPort = 52114;
  bool checkConfig = false;
  bool help = false;
  bool version = false;
  // Not empty when the command line is bad: one line saying what is wrong (no newline).
  std::string error;
};

// Parses argv[1..argc-1]. Options may be given as "--opt value" or "--opt=value".
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The --help text (several lines, ending with a newline) and the --version line.
std::string UsageText();
std::string VersionText();

}  // namespace tavrel

#endif  // TAVREL_APP_COMMAND_LINE_H_
