// Parsing of tavrelctl's command line and the requests it sends.
#include "tools/ctl_options.h"

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/int_read.h"

namespace tavrel::tools {

std::string CtlUsage() {
  return "usage: tavrelctl --terminal HOST[:PORT] [--timeout SECONDS] COMMAND ...\n"
         "       tavrelctl --terminal A --terminal B ... | --terminals FILE [--parallel N] "
         "COMMAND ...\n"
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
         "  snapshot -o DIR [--contact-sheet FILE]\n"
         "                                with several terminals: DIR/<terminal>.jpg each, and\n"
         "                                one JPEG with every screen, labelled\n"
         "Several terminals are served in parallel (--parallel, default 16, at most 256),\n"
         "with a progress bar on a terminal and a summary table at the end. FILE of\n"
         "--terminals: one HOST[:PORT] a line, '#' starts a comment line.\n"
         "The port defaults to 52114. Exit status: 0 success (on every terminal), 1 failure\n"
         "reply or connection error (on any), 2 bad usage.\n";
}

namespace {

// `i` points just after "add". A first argument that does not start with "--" selects the file
// form, which must be the only argument. Anything else is read as name/value pairs that build the
// document.
bool ParseAddOptions(const std::vector<std::string>& args, size_t i, CtlOptions* o,
                     std::string* error) {
  // rfind with start 0 only matches at position 0, so this is a prefix test.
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
    // Every option of the built form takes a value, so a name with nothing after it fails.
    if (i + 1 >= args.size()) {
      *error = "add " + name + " needs a value";
      return false;
    }
    // The value is taken as it stands, even if it starts with "--". When a name is repeated, the
    // later value wins. Only --plan is checked here; CheckStoryOptions checks the rest.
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
  // Only story, url and mode are required. The other fields keep their defaults, and begin is
  // preset to today by ParseCtlOptions.
  if (!haveStory || !haveUrl || !haveMode) {
    *error = "add needs FILE, or --story ID --url PATH --mode 0|1|9";
    return false;
  }
  return CheckStoryOptions(o->story, error);
}

}  // namespace

std::string CtlTarget::Label() const {
  return port == kTerminalCommandPort ? host : host + ":" + std::to_string(port);
}

bool ParseCtlTarget(const std::string& text, CtlTarget* target, std::string* error) {
  CtlTarget t;
  // The text is split at the last colon. With no colon, rfind gives npos, substr keeps the whole
  // text as the host, and the port stays at the default. Example: "a:b:80" leaves host "a:b",
  // which the ':' check below rejects.
  const size_t colon = text.rfind(':');
  t.host = text.substr(0, colon);
  if (colon != std::string::npos) {
    int64_t port = 0;
    // The text after the colon must read with ReadDecimal as a number from 1 to 65535.
    if (!ReadDecimal(text.substr(colon + 1), 1, 65535, &port)) {
      *error = "\"" + text.substr(colon + 1) + "\" is not a port (1-65535)";
      return false;
    }
    t.port = static_cast<int>(port);
  }
  // Bytes are compared as unsigned char, so space, control bytes and DEL are rejected, while bytes
  // above 0x7f pass.
  const bool blankOrControl = std::any_of(t.host.begin(), t.host.end(),
                                          [](unsigned char c) { return c <= ' ' || c == 0x7f; });
  if (t.host.empty() || blankOrControl || t.host.find_first_of("/:") != std::string::npos) {
    *error = "\"" + text + "\" is not HOST or HOST:PORT";
    return false;
  }
  *target = std::move(t);
  return true;
}

bool ParseTerminalList(const std::string& text, std::vector<CtlTarget>* targets,
                       std::string* error) {
  // The counter includes blank and comment lines, so errors report the file's own line numbers.
  size_t lineNumber = 0;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    ++lineNumber;
    std::string_view raw = std::string_view(text).substr(from, end - from);
    // A CR before the LF is dropped, so files with CRLF line ends parse the same way.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line(Trim(raw));
    // A last line without LF sets `from` to size + 1, and a trailing LF sets it to size. Both end
    // the loop without an extra empty line.
    from = end + 1;
    if (line.empty() || line[0] == '#') continue;
    CtlTarget target;
    if (!ParseCtlTarget(line, &target, error)) {
      *error = "line " + std::to_string(lineNumber) + ": " + *error;
      return false;
    }
    targets->push_back(std::move(target));
  }
  return true;
}

bool IsFleet(const CtlOptions& options) {
  // A single terminal counts as a fleet when it comes from a file or a contact sheet is asked for.
  return options.terminals.size() > 1 || !options.terminalsFile.empty() ||
         !options.contactSheet.empty();
}

bool ParseCtlOptions(const std::vector<std::string>& args, const std::string& today,
                     CtlOptions* options, std::string* error) {
  // The options are built in a local and moved to `*options` only on success, so a failure leaves
  // the caller's options unchanged.
  CtlOptions o;
  // --begin, read later in ParseAddOptions, overwrites this preset.
  o.story.begin = today;
  size_t i = 0;
  // The global options end at the first argument that does not start with '-'; that argument is
  // the command.
  for (; i < args.size() && args[i].rfind("-", 0) == 0; ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // --help returns at once, with no terminal required and the rest of the arguments ignored.
      o.help = true;
      *options = std::move(o);
      return true;
    }
    // Every other global option takes the following argument as its value.
    if (i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    if (arg == "--terminal") {
      CtlTarget target;
      if (!ParseCtlTarget(v, &target, error)) {
        *error = "--terminal: " + *error;
        return false;
      }
      o.terminals.push_back(std::move(target));
    } else if (arg == "--terminals") {
      // Only the file name is kept; the caller reads the file. A repeated --terminals keeps the
      // last name.
      o.terminalsFile = v;
    } else if (arg == "--parallel") {
      int64_t n = 0;
      if (!ReadDecimal(v, 1, kMaxParallel, &n)) {
        *error =
            "--parallel: \"" + v + "\" is not a number from 1 to " + std::to_string(kMaxParallel);
        return false;
      }
      o.parallel = static_cast<int>(n);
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
  if (o.terminals.empty() && o.terminalsFile.empty()) {
    *error = "--terminal HOST[:PORT] or --terminals FILE is required";
    return false;
  }
  // With only --terminals given, host stays empty and port stays at the default.
  if (!o.terminals.empty()) {
    o.host = o.terminals.front().host;
    o.port = o.terminals.front().port;
  }
  if (i >= args.size()) {
    *error = "no command given (add, clear, list, snapshot, restart, shutdown)";
    return false;
  }
  const std::string command = args[i++];
  // `rest` counts the arguments after the command word.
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
    // Only "0", "1" and "9" pass the check above, so the digit converts directly: '9' gives 9.
    o.listType = args[i][0] - '0';
  } else if (command == "snapshot") {
    o.command = CtlCommand::kSnapshot;
    // Exactly "-o X", or "-o X --contact-sheet Y" in that order, is accepted, with X and Y not
    // empty.
    if ((rest != 2 && rest != 4) || args[i] != "-o" || args[i + 1].empty() ||
        (rest == 4 && (args[i + 2] != "--contact-sheet" || args[i + 3].empty()))) {
      *error = "snapshot takes -o FILE (or -o DIR [--contact-sheet FILE] for several terminals)";
      return false;
    }
    o.output = args[i + 1];
    // Setting contactSheet makes IsFleet true, even for a single terminal.
    if (rest == 4) o.contactSheet = args[i + 3];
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
  // An explicit --timeout wins; otherwise add gets 300 seconds and every other command 30.
  if (options.timeoutSeconds > 0) return options.timeoutSeconds;
  return options.command == CtlCommand::kAdd ? kAddReplyTimeoutSeconds : kReplyTimeoutSeconds;
}

std::string BuildCommandRequest(const CtlOptions& options, const std::string& body) {
  // POST is the default; list and snapshot switch to GET below. Example: list 9 gives "GET
  // /list.do?type=9 HTTP/1.1".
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
  // The Host line comes from options.host and options.port, so a request meant for another
  // terminal needs those set to that terminal.
  r += "Host: " + options.host + ":" + std::to_string(options.port) + "\r\n";
  r += "User-Agent: tavrelctl\r\n";
  if (method == "POST") {
    // Only add declares XML. Clear, restart and shutdown still send a Content-Length, which is 0
    // for an empty body.
    if (options.command == CtlCommand::kAdd) r += "Content-Type: text/xml; charset=UTF-8\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  // The empty line ends the header, and the body follows directly in the same string.
  r += "Connection: close\r\n\r\n";
  r += body;
  return r;
}

}  // namespace tavrel::tools
