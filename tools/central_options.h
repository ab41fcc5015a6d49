// The command line of tavrel-central:
//
//   tavrel-central --stories DIR --content DIR [--port N] [--bind ADDR]
//                  [--delay PATH=MS] [--status PATH=CODE] [--truncate PATH=BYTES]
//                  [--redirect PATH=TARGET] [--help]
//
// Pure parsing and checking (the directories must exist); no side effects. Called by
// tools/tavrel_central_main.cc and the tests. Thread-safe.
#ifndef TAVREL_TOOLS_CENTRAL_OPTIONS_H_
#define TAVREL_TOOLS_CENTRAL_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/central_responder.h"

namespace tavrel::tools {

// The port a terminal's config.ini names when it has no Port key.
inline constexpr uint16_t kDefaultCentralPort = 8080;
// Loopback unless asked otherwise: the simulator serves files to whoever connects.
inline constexpr char kDefaultCentralBind[] = "127.0.0.1";

struct CentralOptions {
  CentralConfig config;
  std::string bindAddress = kDefaultCentralBind;
  uint16_t port = kDefaultCentralPort;
  bool help = false;
};

// The usage text (several lines, ending in "\n").
std::string CentralUsage();

// True when `text` is a dotted IPv4 address ("0.0.0.0" included).
bool IsDottedIPv4(const std::string& text);

// Parses `args` (without the program name). On failure returns false with a one-line
// reason in `*error` ("--port: 70000 is not a port (1-65535)").
bool ParseCentralOptions(const std::vector<std::string>& args, CentralOptions* options,
                         std::string* error);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_CENTRAL_OPTIONS_H_
