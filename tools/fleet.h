// tavrelctl's fleet mode: one command to many terminals, at most a given number at once,
// with a progress line while it runs and a summary table at the end.
//
// RunFleet runs the job for every terminal on worker threads of its own (at most
// `parallel`, never more than there are terminals) and returns the results in the order
// of the terminals. The job must be thread-safe; `onDone` is called once per terminal,
// one call at a time, on the thread that finished it. Called by tools/tavrelctl_main.cc
// and the tests.
#ifndef TAVREL_TOOLS_FLEET_H_
#define TAVREL_TOOLS_FLEET_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/ctl_options.h"

namespace tavrel::tools {

struct FleetResult {
  CtlTarget target;
  bool ok = false;
  std::string detail;  // one line: the reply's text, the reason of a failure, a file
  int64_t ms = 0;      // how long the terminal took, connection included
  std::string jpeg;    // snapshot: the picture
};

using FleetJob = std::function<FleetResult(const CtlTarget& target)>;
using FleetProgress = std::function<void(size_t done, size_t total, const FleetResult& last)>;

std::vector<FleetResult> RunFleet(const std::vector<CtlTarget>& targets, int parallel,
                                  const FleetJob& job, const FleetProgress& onDone);

// "[##########..........]  5/10" with `width` marks.
std::string ProgressBar(size_t done, size_t total, int width);

// The summary: a header line and one line per terminal (terminal, result "ok" or
// "FAILED", time in ms, detail), columns aligned, then a count line
// ("3 terminals: 2 ok, 1 failed"). Each line ends in "\n".
std::string SummaryTable(const std::vector<FleetResult>& results);

// The file name of a terminal's snapshot in the output directory: its label with ':'
// made '_' (a name without a colon travels through other tools unharmed), then ".jpg".
std::string SnapshotFileName(const CtlTarget& target);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_FLEET_H_
