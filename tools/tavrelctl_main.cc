// tavrelctl: sends one command to a terminal's command port and prints its reply as
// UTF-8 (see tools/ctl_options.h for the commands). Exit status: 0 when the terminal
// reports success, 1 for a failure reply or a connection error, 2 for bad usage; every
// failure also gets one line on standard error.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cli_values.h"
#include "tools/command_reply.h"
#include "tools/ctl_options.h"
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

  std::string reply;
  if (!ExchangeWithTerminal(options.host, options.port, request, kConnectTimeoutMs,
                            ReplyTimeoutSeconds(options) * 1000, &reply, &error)) {
    return Failure(1, error);
  }

  std::string problem;
  const bool ok = JudgeReply(options.command, reply, &problem);
  if (options.command == CtlCommand::kList && ok) {
    std::vector<std::string> ids;
    ParseListIds(reply, &ids);
    for (const std::string& id : ids) std::printf("%s\n", id.c_str());
  } else if (options.command == CtlCommand::kSnapshot && ok) {
    std::string jpeg;
    ExtractSnapshot(reply, &jpeg, &problem);
    std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
    out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    out.close();
    if (!out) return Failure(1, "cannot write " + options.output);
    std::printf("%s: %zu bytes (JPEG)\n", options.output.c_str(), jpeg.size());
  } else if (options.command != CtlCommand::kSnapshot) {  // a picture is no text to print
    std::string text = ReplyBodyText(reply);
    if (!text.empty()) std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
  if (!ok) return Failure(1, problem);
  return 0;
}
