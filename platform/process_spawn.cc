// posix_spawn wrapper for detached helper programs.
#include "platform/process_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tavrel {
namespace {

// Poll interval of WaitForChild.
constexpr int kWaitPollMs = 5;

// Entries whose name is a key of `extra` are dropped and `extra` is then appended, so its values
// win: LANG=C in the environment and {LANG: zh} in `extra` give only LANG=zh. Entries without '='
// are kept as they are.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq && extra.count(std::string(*e, static_cast<size_t>(eq - *e)))) continue;
    env.emplace_back(*e);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

}  // namespace

pid_t SpawnDetached(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& extraEnv) {
  assert(!argv.empty());
  // `env` and `argv` own the strings that cargv and cenv point into, so both must outlive the
  // posix_spawn call.
  std::vector<std::string> env = MergedEnvironment(extraEnv);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // SIGPIPE is ignored in the terminal; the child gets every default back.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // The signal default set and the mask above take effect only with these flags.
  // POSIX_SPAWN_SETSID gives the child its own session.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawn returns an error number rather than setting errno, and `pid` is meaningful only
  // when it returns 0. cargv[0] is used as a path; PATH is not searched.
  int r = posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

bool WaitForChild(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // A return of 0 means the child is still running. A failure other than EINTR, such as ECHILD
    // when the child was already reaped, is counted as ended.
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      ReapChildInBackground(pid);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitPollMs));
  }
}

void ReapChildInBackground(pid_t pid) {
  // Creating the thread can throw std::system_error.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread: the child stays a zombie until the terminal ends; nothing else breaks.
  }
}

}  // namespace tavrel
