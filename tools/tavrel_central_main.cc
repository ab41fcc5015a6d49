// tavrel-central: a small central server for trials and tests. It serves the story
// descriptions and content files that terminals fetch and records their heartbeats; see
// tools/central_responder.h for what it answers and tools/central_options.h for the
// command line. Log lines (one per request) go to standard output.
//
// SIGINT and SIGTERM end it: they are taken by a thread of their own with sigwait, which
// stops the accepting loop; the connections in service are finished first.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/blocking/block_socket_exception.h"
#include "platform/codepage.h"
#include "tools/central_options.h"
#include "tools/central_server.h"

namespace {

std::mutex gOutputMutex;  // one log line at a time on standard output

void LogLine(const std::string& line) {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char when[32];
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::lock_guard<std::mutex> lock(gOutputMutex);
  std::fprintf(stdout, "%s %s\n", when, line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel::tools;
  std::vector<std::string> args(argv + 1, argv + argc);
  CentralOptions options;
  std::string error;
  if (!ParseCentralOptions(args, &options, &error)) {
    std::fprintf(stderr, "tavrel-central: %s (--help for usage)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(CentralUsage().c_str(), stdout);
    return 0;
  }

  // Every thread started from here on inherits the blocked signals; only the waiter below
  // takes them.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const std::string stories = options.config.storiesDir;
  const std::string content = options.config.contentDir;
  CCentralServer server(std::move(options.config), options.bindAddress, options.port, LogLine);
  try {
    server.Open();
  } catch (const tavrel::CBlockSocketException& e) {
    std::fprintf(stderr, "tavrel-central: cannot listen on %s:%u: %s\n",
                 options.bindAddress.c_str(), options.port,
                 tavrel::GbkToUtf8(e.FormattedMessage()).c_str());
    return 1;
  }
  LogLine("tavrel-central listening on " + options.bindAddress + ":" +
          std::to_string(options.port) + " (stories " + stories + ", content " + content + ")");

  std::thread waiter([&server, endSignals]() {
    int signalNumber = 0;
    sigwait(&endSignals, &signalNumber);
    server.Stop();
  });
  server.Run();
  LogLine("tavrel-central stopped");
  // The waiter may still sit in sigwait when Run ended otherwise; it ends with the process.
  waiter.detach();
  std::fflush(stdout);
  _exit(0);
}
