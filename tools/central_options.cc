// Parsing of tavrel-central's command line.
#include "tools/central_options.h"

#include "platform/int_read.h"
#include "tools/cli_values.h"

namespace tavrel::tools {

std::string CentralUsage() {
  return "usage: tavrel-central --stories DIR --content DIR [--port N] [--bind ADDR]\n"
         "                      [--delay PATH=MS] [--status PATH=CODE]\n"
         "                      [--truncate PATH=BYTES] [--redirect PATH=TARGET]\n"
         "Serves GET /ovt/client/story.do?id=ID (DIR/ID.xml of --stories), GET /ovt/var/PATH\n"
         "(from --content), GET /ovt/client/heartbeat.do?ip=..&id=.. (logged, last beat per\n"
         "terminal at GET /status). Default port 8080, address 127.0.0.1 (0.0.0.0 for all).\n"
         "Test switches apply to a request target (path?query) given exactly or as a prefix\n"
         "ending in '*'; each may be repeated.\n";
}

// Splits at each dot and checks every piece as a decimal from 0 to 255 of at most three
// characters; exactly four pieces are required, so "1.2.3" and "1.2.3.4.5" fail, and "0255.1.1.1"
// fails on length.
bool IsDottedIPv4(const std::string& text) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    // On the last piece dot is npos, and substr with an npos length takes the rest of the text.
    std::string part = text.substr(start, dot == std::string::npos ? dot : dot - start);
    int64_t value = 0;
    if (part.size() > 3 || !ReadDecimal(part, 0, 255, &value)) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

bool ParseCentralOptions(const std::vector<std::string>& args, CentralOptions* options,
                         std::string* error) {
  // Filled in as a local copy so *options is left untouched whenever parsing fails.
  CentralOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help does not stop parsing: later arguments are still checked, and help only waives the
    // required-directory check at the end.
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    // Consumes the following argument by advancing i, so the loop then skips it; whatever comes
    // next is taken as the value, even when it begins with "--".
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--stories" || arg == "--content") {
      if (!value(&v)) return false;
      if (!IsDirectory(v)) {
        *error = arg + ": " + v + " is not a directory";
        return false;
      }
      (arg == "--stories" ? o.config.storiesDir : o.config.contentDir) = v;
    } else if (arg == "--port") {
      if (!value(&v)) return false;
      int64_t port = 0;
      if (!ReadDecimal(v, 1, 65535, &port)) {
        *error = "--port: " + v + " is not a port (1-65535)";
        return false;
      }
      // ReadDecimal has already bounded the value to 1..65535, so the narrowing cast cannot wrap.
      o.port = static_cast<uint16_t>(port);
    } else if (arg == "--bind") {
      if (!value(&v)) return false;
      if (!IsDottedIPv4(v)) {
        *error = "--bind: " + v + " is not an IPv4 address";
        return false;
      }
      o.bindAddress = v;
    } else if (arg == "--delay" || arg == "--status" || arg == "--truncate" ||
               arg == "--redirect") {
      if (!value(&v)) return false;
      FaultKind kind = arg == "--delay"      ? FaultKind::kDelay
                       : arg == "--status"   ? FaultKind::kStatus
                       : arg == "--truncate" ? FaultKind::kTruncate
                                             : FaultKind::kRedirect;
      FaultRule rule;
      std::string why;
      if (!ParseFaultRule(kind, v, &rule, &why)) {
        *error = arg + ": " + why;
        return false;
      }
      // Fault switches accumulate: each occurrence adds one more rule.
      o.config.faults.Add(std::move(rule));
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  if (!o.help && (o.config.storiesDir.empty() || o.config.contentDir.empty())) {
    *error = "--stories DIR and --content DIR are required";
    return false;
  }
  *options = std::move(o);
  return true;
}

}  // namespace tavrel::tools
