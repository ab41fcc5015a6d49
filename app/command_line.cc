// Parsing of the command line.
#include "app/command_line.h"

#include <string_view>

#include "config/settings.h"
#include "platform/int_read.h"

namespace tavrel {
namespace {

// A port number 1..65535 written as plain decimal digits.
bool ParsePort(const std::string& text, uint16_t* port) {
  // The five-character cap rejects longer texts such as "123456" before ReadDecimal runs, and the
  // bounds 1..65535 keep the cast to uint16_t from truncating.
  int64_t value = 0;
  if (text.size() > 5 || !ReadDecimal(text, 1, 65535, &value)) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

// Walks argv once from index 1. The first bad option stops the walk and returns with `error` set,
// while a repeated option simply overwrites the earlier one.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  cl.commandPort = kCommandPort;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Only options starting with "--" are split, at the first '=': "--command-port=8080" becomes
    // arg "--command-port" with value "8080". "-h" is never split.
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        hasValue = true;
      }
    }
    // Without an inline value the next argument is taken whatever it is, so "--workdir --headless"
    // sets the directory to "--headless".
    auto takeValue = [&](const char* name) -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        cl.error = std::string("option ") + name + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto noValue = [&](const char* name) -> bool {
      if (!hasValue) return true;
      cl.error = std::string("option ") + name + " takes no value";
      return false;
    };
    if (arg == "--headless") {
      if (!noValue("--headless")) return cl;
      cl.headless = true;
    } else if (arg == "--check-config") {
      if (!noValue("--check-config")) return cl;
      cl.checkConfig = true;
    } else if (arg == "--help" || arg == "-h") {
      if (!noValue("--help")) return cl;
      cl.help = true;
    } else if (arg == "--version") {
      if (!noValue("--version")) return cl;
      cl.version = true;
    } else if (arg == "--workdir") {
      if (!takeValue("--workdir")) return cl;
      // An empty value, from "--workdir=" or from an empty next argument, is refused here.
      if (value.empty()) {
        cl.error = "option --workdir needs a directory";
        return cl;
      }
      cl.workDir = value;
    } else if (arg == "--command-port") {
      if (!takeValue("--command-port")) return cl;
      if (!ParsePort(value, &cl.commandPort)) {
        cl.error = "option --command-port needs a port number from 1 to 65535, not '" + value + "'";
        return cl;
      }
    } else {
      // Uses argv[i] rather than arg, so the message shows the option as typed, including any
      // "=value".
      cl.error = "unknown option '" + std::string(argv[i]) + "' (see --help)";
      return cl;
    }
  }
  return cl;
}

std::string UsageText() {
  return "usage: tavrel [--headless] [--workdir DIR] [--command-port N] [--check-config]\n"
         "              [--help] [--version]\n"
         "  --headless         run without a window (the browser only records and logs)\n"
         "  --workdir DIR      change to DIR before anything else\n"
         "  --command-port N   listen on N instead of 52114 (for tests only)\n"
         "  --check-config     print each problem of config.ini and the working directory\n"
         "                     on one line; exit status 0 when there is none, 1 otherwise\n"
         "  --help             show this text\n"
         "  --version          show the version\n";
}

std::string VersionText() {
  return "tavrel 1.0\n";
}

}  // namespace tavrel
