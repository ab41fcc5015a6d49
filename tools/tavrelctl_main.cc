// tavrelctl: sends one command to a terminal's command port and prints its reply as
// UTF-8 (see tools/ctl_options.h for the commands). With several terminals it sends the
// command to each, in parallel (tools/fleet.h), shows its progress, and ends with a
// summary table; snapshots then go to a directory, one picture per terminal, and
// optionally into one contact sheet (tools/contact_sheet.h). Exit status: 0 when every
// terminal reports success, 1 for a failure reply or a connection error of any, 2 for
// bad usage; every failure also gets one line on standard error.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cli_values.h"
#include "tools/command_reply.h"
#include "tools/contact_sheet.h"
#include "tools/ctl_options.h"
#include "tools/fleet.h"
#include "tools/play_control_builder.h"
#include "tools/terminal_link.h"

namespace {

using namespace tavrel::tools;

int Failure(int status, const std::string& message) {
  std::fprintf(stderr, "tavrelctl: %s\n", message.c_str());
  return status;
}

std::string Today() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Reads a whole regular file; false with a reason otherwise.
bool ReadDocumentFile(const std::string& path, std::string* bytes, std::string* error) {
  std::string problem = RegularFileProblem(path);
  if (!problem.empty()) {
    *error = "cannot read " + path + ": " + problem;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  *bytes = all.str();
  return true;
}

// One terminal's command: the exchange and the judgement of its reply. For a list the
// detail is the ids, comma-separated; for a snapshot the picture is kept in the result.
FleetResult RunOnTerminal(const CtlTarget& target, const CtlOptions& options,
                          const std::string& request, std::string* replyText,
                          std::vector<std::string>* ids) {
  FleetResult result;
  result.target = target;
  const auto begin = std::chrono::steady_clock::now();
  std::string reply;
  std::string error;
  if (!ExchangeWithTerminal(target.host, target.port, request, kConnectTimeoutMs,
                            ReplyTimeoutSeconds(options) * 1000, &reply, &error)) {
    result.detail = error;
  } else {
    std::string problem;
    result.ok = JudgeReply(options.command, reply, &problem);
    if (options.command == CtlCommand::kList && result.ok) {
      ParseListIds(reply, ids);
      for (const std::string& id : *ids) result.detail += (result.detail.empty() ? "" : ",") + id;
    } else if (options.command == CtlCommand::kSnapshot && result.ok) {
      ExtractSnapshot(reply, &result.jpeg, &problem);
    } else if (options.command != CtlCommand::kSnapshot) {
      *replyText = ReplyBodyText(reply);
    }
    if (!result.ok) {
      result.detail = problem;
    } else if (result.detail.empty() && replyText != nullptr) {
      result.detail = *replyText;
      for (char& c : result.detail) {
        if (c == '\n') c = ' ';
      }
    }
  }
  result.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - begin)
                  .count();
  return result;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// The fleet: every terminal in parallel, a progress bar on a terminal (a line per
// terminal otherwise), the summary table, the pictures and the contact sheet.
int RunFleetCommand(const std::vector<CtlTarget>& targets, const CtlOptions& options,
                    const std::string& request) {
  if (options.command == CtlCommand::kSnapshot) {
    struct stat st {};
    if (stat(options.output.c_str(), &st) != 0 && mkdir(options.output.c_str(), 0755) != 0) {
      return Failure(2, "cannot make the directory " + options.output);
    }
    if (stat(options.output.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Failure(2,
                     options.output + " is no directory (snapshot -o DIR with several terminals)");
    }
  }
  const bool tty = isatty(STDERR_FILENO) == 1;
  const auto progress = [&](size_t done, size_t total, const FleetResult& last) {
    if (tty) {
      std::fprintf(stderr, "\r%s", ProgressBar(done, total, 40).c_str());
      if (done == total) std::fputc('\n', stderr);
    } else {
      std::fprintf(stderr, "%zu/%zu %s %s\n", done, total, last.target.Label().c_str(),
                   last.ok ? "ok" : "FAILED");
    }
    std::fflush(stderr);
  };
  std::vector<FleetResult> results = RunFleet(
      targets, options.parallel,
      [&](const CtlTarget& target) {
        std::string text;
        std::vector<std::string> ids;
        FleetResult r = RunOnTerminal(target, options, request, &text, &ids);
        if (options.command == CtlCommand::kSnapshot && r.ok) {
          const std::string path = options.output + "/" + SnapshotFileName(target);
          if (WriteFile(path, r.jpeg)) {
            r.detail = path + " (" + std::to_string(r.jpeg.size()) + " bytes)";
          } else {
            r.ok = false;
            r.detail = "cannot write " + path;
          }
        }
        return r;
      },
      progress);
  std::fputs(SummaryTable(results).c_str(), stdout);
  bool allOk = true;
  for (const FleetResult& r : results) allOk = allOk && r.ok;
  if (!options.contactSheet.empty()) {
    std::vector<SheetCell> cells;
    for (const FleetResult& r : results) cells.push_back({r.target.Label(), r.jpeg});
    std::string sheet;
    std::string error;
    if (!BuildContactSheet(cells, &sheet, &error)) return Failure(1, error);
    if (!WriteFile(options.contactSheet, sheet)) {
      return Failure(1, "cannot write " + options.contactSheet);
    }
    std::printf("%s: contact sheet of %zu terminals, %zu bytes (JPEG)\n",
                options.contactSheet.c_str(), cells.size(), sheet.size());
  }
  std::fflush(stdout);
  if (!allOk) return Failure(1, "the command failed on some terminals (see the table)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  CtlOptions options;
  std::string error;
  if (!ParseCtlOptions(args, Today(), &options, &error)) {
    return Failure(2, error + " (--help for usage)");
  }
  if (options.help) {
    std::fputs(CtlUsage().c_str(), stdout);
    return 0;
  }
  std::vector<CtlTarget> targets = options.terminals;
  if (!options.terminalsFile.empty()) {
    std::string list;
    if (!ReadDocumentFile(options.terminalsFile, &list, &error)) return Failure(2, error);
    if (!ParseTerminalList(list, &targets, &error)) {
      return Failure(2, options.terminalsFile + ": " + error);
    }
    if (targets.empty()) return Failure(2, options.terminalsFile + ": no terminal listed");
  }

  std::string body;
  if (options.command == CtlCommand::kAdd) {
    if (options.buildDocument) {
      body = BuildPlayControl(options.story);
    } else {
      std::string bytes;
      if (!ReadDocumentFile(options.file, &bytes, &error)) return Failure(2, error);
      body = std::string(WithoutByteOrderMark(bytes));
    }
    std::string storyId;
    if (!CheckPlayControlText(body, &storyId, &error)) {
      return Failure(
          2, (options.buildDocument ? std::string("built document") : options.file) + ": " + error);
    }
  }
  const std::string request = BuildCommandRequest(options, body);
  if (options.command == CtlCommand::kAdd && request.size() > kTerminalReadBufferBytes) {
    return Failure(2, "the document is too large: the request is " +
                          std::to_string(request.size()) + " bytes, the terminal takes at most " +
                          std::to_string(kTerminalReadBufferBytes));
  }
  if (IsFleet(options)) return RunFleetCommand(targets, options, request);

  std::string text;
  std::vector<std::string> ids;
  const FleetResult result = RunOnTerminal(targets.front(), options, request, &text, &ids);
  if (result.ok && options.command == CtlCommand::kList) {
    for (const std::string& id : ids) std::printf("%s\n", id.c_str());
  } else if (result.ok && options.command == CtlCommand::kSnapshot) {
    if (!WriteFile(options.output, result.jpeg))
      return Failure(1, "cannot write " + options.output);
    std::printf("%s: %zu bytes (JPEG)\n", options.output.c_str(), result.jpeg.size());
  } else if (!text.empty()) {  // a picture is no text to print
    std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
  if (!result.ok) return Failure(1, result.detail);
  return 0;
}
