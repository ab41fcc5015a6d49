// The command line of tavrelctl and the requests it sends:
//
//   tavrelctl --terminal HOST[:PORT] [--terminal ...] [--terminals FILE] [--parallel N]
//             [--timeout SECONDS] COMMAND ...
//     add FILE                      a play-control document file (UTF-8)
//     add --story ID --url PATH --mode 0|1|9 [--runtime N] [--begin DATE] [--end DATE]
//         [--start HH:MM:SS] [--stop HH:MM:SS] [--cycle-enabled 0|1] [--cycle-mode N]
//         [--plan 1,2,3]            a document built from these options
//     clear | list 0|1|9 | snapshot -o FILE | restart | shutdown
//     snapshot -o DIR [--contact-sheet FILE]   with several terminals
//
// The port defaults to the terminal's command port 52114. Several terminals (--terminal
// more than once, or --terminals FILE with one HOST[:PORT] a line) are served in parallel,
// at most --parallel (16) at once (tools/fleet.h). Pure parsing and request
// building; thread-safe. Called by tools/tavrelctl_main.cc and the tests.
#ifndef TAVREL_TOOLS_CTL_OPTIONS_H_
#define TAVREL_TOOLS_CTL_OPTIONS_H_

#include <string>
#include <vector>

#include "tools/play_control_builder.h"

namespace tavrel::tools {

inline constexpr int kTerminalCommandPort = 52114;
// How long tavrelctl waits for a reply when --timeout is not given. An add fetches the
// story's description and every file before it answers (each file up to 12 attempts of
// 10 s when the central server misbehaves), so it gets far longer than the others.
inline constexpr int kAddReplyTimeoutSeconds = 300;
inline constexpr int kReplyTimeoutSeconds = 30;
// The connection itself must be made within this time.
inline constexpr int kConnectTimeoutMs = 5000;

enum class CtlCommand { kAdd, kClear, kList, kSnapshot, kRestart, kShutdown };

// The most terminals served at once with --parallel.
inline constexpr int kMaxParallel = 256;
inline constexpr int kDefaultParallel = 16;

struct CtlTarget {
  std::string host;
  int port = kTerminalCommandPort;
  // "host" for the default port, "host:port" otherwise: the terminal's name in the
  // summary and its snapshot's file name.
  std::string Label() const;
};

struct CtlOptions {
  std::string host;  // the first terminal given with --terminal
  int port = kTerminalCommandPort;
  std::vector<CtlTarget> terminals;  // every --terminal, in order
  std::string terminalsFile;         // --terminals FILE (read by the caller)
  int parallel = kDefaultParallel;
  std::string contactSheet;  // snapshot --contact-sheet FILE
  int timeoutSeconds = 0;    // 0: the command's default
  CtlCommand command = CtlCommand::kClear;
  std::string file;  // add FILE
  bool buildDocument = false;
  StoryOptions story;  // add --story ...
  int listType = 0;
  std::string output;  // snapshot -o FILE
  bool help = false;
};

std::string CtlUsage();

// Parses `args` (without the program name). `today` ("YYYY-MM-DD") is the begin date of
// a built document without --begin. False with a one-line reason on bad input.
bool ParseCtlOptions(const std::vector<std::string>& args, const std::string& today,
                     CtlOptions* options, std::string* error);

// Parses one terminal, "HOST" or "HOST:PORT"; false with a one-line reason.
bool ParseCtlTarget(const std::string& text, CtlTarget* target, std::string* error);

// The terminals of a --terminals file: one HOST[:PORT] a line; blank lines and lines
// starting with '#' are skipped, blanks around an entry trimmed. False with the line
// number and the reason for the first bad line.
bool ParseTerminalList(const std::string& text, std::vector<CtlTarget>* targets,
                       std::string* error);

// True when the command goes to a fleet (several terminals, a terminals file or a
// contact sheet): replies are summed up in a table and snapshot -o names a directory.
bool IsFleet(const CtlOptions& options);

// The reply time-out in seconds for `options`.
int ReplyTimeoutSeconds(const CtlOptions& options);

// The whole request for the command: request line, header lines (each shorter than the
// terminal's 100-byte line buffer), the empty line and, for add, `body` (UTF-8) with
// its exact Content-Length. Sent in one piece, so the body arrives with the header.
std::string BuildCommandRequest(const CtlOptions& options, const std::string& body);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_CTL_OPTIONS_H_
