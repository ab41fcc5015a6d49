// `tavrel`: the digital-signage playback terminal. Parses the command line, changes to
// the working directory, and hands over to the start-up sequence (startup.h).
//
// Exit status: 0 after SIGTERM/SIGINT, --help or --version; 2 for a bad command line;
// 1 when the working directory cannot be entered or a display named by DISPLAY or
// WAYLAND_DISPLAY cannot be opened. --check-config: 0 when it found no problem, 1 otherwise.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/config_check.h"
#include "app/startup.h"
#include "platform/screen_capture.h"

int main(int argc, char** argv) {
  // Before anything else: screen captures open X connections on connection threads.
  tavrel::InitXlibThreads();
  // Writing to a closed connection must never end the terminal.
  signal(SIGPIPE, SIG_IGN);

  const tavrel::CommandLine cl = tavrel::ParseCommandLine(argc, argv);
  if (!cl.error.empty()) {
    std::fprintf(stderr, "tavrel: %s\n", cl.error.c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs(tavrel::UsageText().c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::fputs(tavrel::VersionText().c_str(), stdout);
    return 0;
  }
  if (!cl.workDir.empty() && chdir(cl.workDir.c_str()) != 0) {
    std::fprintf(stderr, "tavrel: cannot change to %s: %s\n", cl.workDir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (cl.checkConfig) {
    const std::vector<std::string> problems = tavrel::CheckConfig(cl.commandPort);
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    return problems.empty() ? 0 : 1;
  }
  tavrel::RunTerminal(cl);
}
