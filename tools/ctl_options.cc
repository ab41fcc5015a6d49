// Parsing of tavrelctl's command line and the requests it sends.
#include "tools/ctl_options.h"

#include "platform/int_read.h"

namespace tavrel::tools {

std::string CtlUsage() {
  return "usage: tavrelctl --terminal HOST[:PORT] [--timeout SECONDS] COMMAND ...\n"
         "commands:\n"
         "  add FILE                      send a play-control document file (UTF-8)\n"
         "  add --story ID --url PATH --mode 0|1|9 [--runtime N] [--begin YYYY-MM-DD]\n"
         "      [--end YYYY-MM-DD] [--start HH:MM:SS] [--stop HH:MM:SS]\n"
         "      [--cycle-enabled 0|1] [--cycle-mode N] [--plan 1,2,3]\n"
         "                                build the document from options and send it\n"
         "  clear                         empty the schedule and the content (the terminal "
         "restarts)\n"
         "  list 0|1|9                    print the stored story ids of a play mode\n"
         "  snapshot -o FILE              save a JPEG picture of the terminal's screen\n"
         "  restart | shutdown            reboot or power off the terminal's machine\n"
         "The port defaults to 52114. Exit status: 0 success, 1 failure reply or connection\n"
         "error, 2 bad usage.\n";
}

namespace {

bool ParseTerminal(const std::string& text, CtlOptions* o, std::string* error) {
  size_t colon = text.rfind(':');
  std::string host = text.substr(0, colon);
  if (colon != std::string::npos) {
    int64_t port = 0;
    if (!ReadDecimal(text.substr(colon + 1), 1, 65535, &port)) {
      *error = "--terminal: \"" + text.substr(colon + 1) + "\" is not a port (1-65535)";
      return false;
    }
    o->port = static_cast<int>(port);
  }
  if (host.empty() || host.find_first_of(" /:") != std::string::npos) {
    *error = "--terminal: \"" + text + "\" is not HOST or HOST:PORT";
    return false;
  }
  o->host = host;
  return true;
}

bool ParseAddOptions(const std::vector<std::string>& args, size_t i, CtlOptions* o,
                     std::string* error) {
  if (i < args.size() && args[i].rfind("--", 0) != 0) {
    o->file = args[i++];
    if (i < args.size()) {
      *error = "add FILE takes no further arguments (got \"" + args[i] + "\")";
      return false;
    }
    return true;
  }
  o->buildDocument = true;
  bool haveStory = false, haveUrl = false, haveMode = false;
  for (; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (i + 1 >= args.size()) {
      *error = "add " + name + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    StoryOptions& s = o->story;
    if (name == "--story")
      s.story = v, haveStory = true;
    else if (name == "--url")
      s.url = v, haveUrl = true;
    else if (name == "--mode")
      s.mode = v, haveMode = true;
    else if (name == "--runtime")
      s.runtime = v;
    else if (name == "--begin")
      s.begin = v;
    else if (name == "--end")
      s.end = v;
    else if (name == "--start")
      s.start = v;
    else if (name == "--stop")
      s.stop = v;
    else if (name == "--cycle-enabled")
      s.cycleEnabled = v;
    else if (name == "--cycle-mode")
      s.cycleMode = v;
    else if (name == "--plan") {
      if (!ParsePlan(v, &s.plan)) {
        *error = "--plan: \"" + v + "\" is not a list of numbers 0-31 such as 1,3,5";
        return false;
      }
    } else {
      *error = "add: unknown option " + name;
      return false;
    }
  }
  if (!haveStory || !haveUrl || !haveMode) {
    *error = "add needs FILE, or --story ID --url PATH --mode 0|1|9";
    return false;
  }
  return CheckStoryOptions(o->story, error);
}

}  // namespace

bool ParseCtlOptions(const std::vector<std::string>& args, const std::string& today,
                     CtlOptions* options, std::string* error) {
  CtlOptions o;
  o.story.begin = today;
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("-", 0) == 0; ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      *options = std::move(o);
      return true;
    }
    if (i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    if (arg == "--terminal") {
      if (!ParseTerminal(v, &o, error)) return false;
    } else if (arg == "--timeout") {
      int64_t seconds = 0;
      if (!ReadDecimal(v, 1, 3600, &seconds)) {
        *error = "--timeout: \"" + v + "\" is not a number of seconds (1-3600)";
        return false;
      }
      o.timeoutSeconds = static_cast<int>(seconds);
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  if (o.host.empty()) {
    *error = "--terminal HOST[:PORT] is required";
    return false;
  }
  if (i >= args.size()) {
    *error = "no command given (add, clear, list, snapshot, restart, shutdown)";
    return false;
  }
  const std::string command = args[i++];
  const size_t rest = args.size() - i;
  if (command == "add") {
    o.command = CtlCommand::kAdd;
    if (rest == 0) {
      *error = "add needs FILE, or --story ID --url PATH --mode 0|1|9";
      return false;
    }
    if (!ParseAddOptions(args, i, &o, error)) return false;
  } else if (command == "list") {
    o.command = CtlCommand::kList;
    if (rest != 1 || (args[i] != "0" && args[i] != "1" && args[i] != "9")) {
      *error = "list takes one play mode: 0, 1 or 9";
      return false;
    }
    o.listType = args[i][0] - '0';
  } else if (command == "snapshot") {
    o.command = CtlCommand::kSnapshot;
    if (rest != 2 || args[i] != "-o" || args[i + 1].empty()) {
      *error = "snapshot takes -o FILE";
      return false;
    }
    o.output = args[i + 1];
  } else if (command == "clear" || command == "restart" || command == "shutdown") {
    o.command = command == "clear"     ? CtlCommand::kClear
                : command == "restart" ? CtlCommand::kRestart
                                       : CtlCommand::kShutdown;
    if (rest != 0) {
      *error = command + " takes no arguments";
      return false;
    }
  } else {
    *error = "unknown command \"" + command + "\" (add, clear, list, snapshot, restart, shutdown)";
    return false;
  }
  *options = std::move(o);
  return true;
}

int ReplyTimeoutSeconds(const CtlOptions& options) {
  if (options.timeoutSeconds > 0) return options.timeoutSeconds;
  return options.command == CtlCommand::kAdd ? kAddReplyTimeoutSeconds : kReplyTimeoutSeconds;
}

std::string BuildCommandRequest(const CtlOptions& options, const std::string& body) {
  std::string method = "POST";
  std::string path;
  switch (options.command) {
    case CtlCommand::kAdd:
      path = "/add.do";
      break;
    case CtlCommand::kClear:
      path = "/clear.do";
      break;
    case CtlCommand::kRestart:
      path = "/restart.do";
      break;
    case CtlCommand::kShutdown:
      path = "/shutdown.do";
      break;
    case CtlCommand::kList:
      method = "GET";
      path = "/list.do?type=" + std::to_string(options.listType);
      break;
    case CtlCommand::kSnapshot:
      method = "GET";
      path = "/snapshot.do";
      break;
  }
  std::string r = method + " " + path + " HTTP/1.1\r\n";
  r += "Host: " + options.host + ":" + std::to_string(options.port) + "\r\n";
  r += "User-Agent: tavrelctl\r\n";
  if (method == "POST") {
    if (options.command == CtlCommand::kAdd) r += "Content-Type: text/xml; charset=UTF-8\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  r += "Connection: close\r\n\r\n";
  r += body;
  return r;
}

}  // namespace tavrel::tools
