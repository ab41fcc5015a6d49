// The fleet runner, its progress bar and its summary (see fleet.h).
#include "tools/fleet.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace tavrel::tools {

std::vector<FleetResult> RunFleet(const std::vector<CtlTarget>& targets, int parallel,
                                  const FleetJob& job, const FleetProgress& onDone) {
  std::vector<FleetResult> results(targets.size());
  // Each worker claims the next unclaimed index with next++, so every index is run exactly once
  // whatever the number of threads.
  std::atomic<size_t> next{0};
  std::mutex doneMutex;
  size_t done = 0;  // guarded by doneMutex
  auto work = [&] {
    for (size_t i = next++; i < targets.size(); i = next++) {
      FleetResult result = job(targets[i]);
      result.target = targets[i];
      // The job runs before the lock is taken, so jobs run in parallel. Storing, counting and
      // onDone run under the lock, so onDone calls never overlap and see done climb 1, 2, ...
      // total.
      std::lock_guard<std::mutex> lock(doneMutex);
      results[i] = std::move(result);
      ++done;
      if (onDone) onDone(done, targets.size(), results[i]);
    }
  };
  // A `parallel` of zero or less becomes 1, and there are never more threads than targets: 10
  // targets with parallel 4 give 4 threads, 3 with 8 give 3, and no targets give none and an empty
  // result.
  const size_t workers = std::min(targets.size(), static_cast<size_t>(std::max(1, parallel)));
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  // Joining every thread before returning keeps `results` complete and the lambda's references to
  // these locals valid.
  for (std::thread& t : threads) t.join();
  return results;
}

std::string ProgressBar(size_t done, size_t total, int width) {
  // With done 5, total 10 and width 20 this gives 10 marks. A total of 0 shows a full bar.
  const size_t marks = total == 0 ? static_cast<size_t>(width) : done * width / total;
  const std::string count = std::to_string(total);
  std::string shown = std::to_string(done);
  // The done count is right-aligned to the width of the total, so done 5 of 10 shows " 5/10".
  shown.insert(0, count.size() - std::min(count.size(), shown.size()), ' ');
  return "[" + std::string(marks, '#') + std::string(width - marks, '.') + "] " + shown + "/" +
         count;
}

std::string SummaryTable(const std::vector<FleetResult>& results) {
  size_t nameWidth = std::string("terminal").size();
  // The name column is as wide as the longest label, and never narrower than the "terminal"
  // header.
  for (const FleetResult& r : results) nameWidth = std::max(nameWidth, r.target.Label().size());
  auto pad = [](std::string text, size_t width) {
    // Padding only lengthens text; a longer text is kept whole and pushes its line's later columns
    // right.
    text.resize(std::max(text.size(), width), ' ');
    return text;
  };
  std::string table = pad("terminal", nameWidth) + "  result  time(ms)  detail\n";
  size_t ok = 0;
  for (const FleetResult& r : results) {
    // A bool adds 1 for each ok result.
    ok += r.ok;
    std::string ms = std::to_string(r.ms);
    // The time is right-aligned under the 8-character "time(ms)" header; a number of 8 or more
    // digits gets no padding.
    ms.insert(0, std::string("time(ms)").size() - std::min<size_t>(8, ms.size()), ' ');
    table += pad(r.target.Label(), nameWidth) + "  " + pad(r.ok ? "ok" : "FAILED", 6) + "  " + ms +
             "  " + r.detail + "\n";
  }
  table += std::to_string(results.size()) + " terminals: " + std::to_string(ok) + " ok, " +
           std::to_string(results.size() - ok) + " failed\n";
  return table;
}

std::string SnapshotFileName(const CtlTarget& target) {
  std::string name = target.Label();
  // A label "a:1" gives the file name "a_1.jpg".
  std::replace(name.begin(), name.end(), ':', '_');
  return name + ".jpg";
}

}  // namespace tavrel::tools
