// What the downloader costs next to curl, both fetching from the same nginx on loopback
// in one run: one 512 MiB file (throughput; goal at least 0.9 of curl's) and 1,000 files
// of 4 KiB over a fresh connection each (time per file; goal at most 1.2 of curl's).
// CHttpDownload runs as the content fetch runs it (DownloadToTree, temporary file and
// rename); curl runs as one process per case, told "Connection: close" so it opens a new
// connection for every URL. Rounds alternate between the two; the best round counts.
// Each round starts from empty output directories, so both write new files.
//
// The files live in a scratch directory under the system's temporary directory, removed
// at the end. Every downloaded file is checked against its source. Not a test: it never
// fails CI (it exits non-zero only when it cannot run).
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "download/client_socket.h"
#include "download/http_download.h"

extern char** environ;

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kBigSize = 512ull << 20;
constexpr int kSmallFiles = 1000;
constexpr size_t kSmallSize = 4096;
constexpr int kRounds = 5;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int RunToEnd(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

// A loopback port nothing answers on.
int FreePort() {
  for (int port = 20000 + getpid() % 20000;; ++port) {
    ClientSocket probe(CreateClientSocket(kFamilyIPv4, kStreamSocket, 0));
    if (ConnectToHost(probe.get(), "127.0.0.1", port, 200) != 0) return port;
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    if (fa.gcount() == 0) return true;
  }
}

struct Scratch {
  std::string dir;
  pid_t nginx = -1;
  int port = 0;
  ~Scratch() {
    if (nginx > 0) {
      kill(nginx, SIGKILL);
      waitpid(nginx, nullptr, 0);
    }
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

bool Prepare(Scratch* s) {
  char tmpl[PATH_MAX];
  std::snprintf(tmpl, sizeof tmpl, "%s/tavrel-download-bench-XXXXXX",
                fs::temp_directory_path().c_str());
  if (!mkdtemp(tmpl)) return false;
  s->dir = tmpl;
  const std::string web = s->dir + "/web/ovt/var";
  fs::create_directories(web + "/small");
  fs::create_directories(s->dir + "/nginx/logs");
  fs::create_directories(s->dir + "/tavrel");
  fs::create_directories(s->dir + "/curl");
  std::mt19937_64 gen(42);
  std::vector<uint64_t> block((1 << 20) / 8);
  {
    std::ofstream big(web + "/big.bin", std::ios::binary);
    for (uint64_t done = 0; done < kBigSize; done += block.size() * 8) {
      for (auto& w : block) w = gen();
      big.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
  }
  for (int i = 0; i < kSmallFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/small/f%04d.bin", i);
    std::ofstream f(web + name, std::ios::binary);
    for (size_t k = 0; k < kSmallSize / 8; ++k) {
      uint64_t w = gen();
      f.write(reinterpret_cast<const char*>(&w), 8);
    }
  }
  s->port = FreePort();
  const std::string n = s->dir + "/nginx";
  std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\n";
  if (geteuid() == 0) conf += "user root;\n";
  conf += "pid " + n + "/nginx.pid;\nerror_log " + n + "/logs/error.log;\n";
  conf += "events { worker_connections 1024; }\nhttp {\n  access_log off;\n";
  conf += "  default_type application/octet-stream;\n  sendfile on;\n";
  for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    conf += std::string("  ") + t + "_temp_path " + n + "/" + t + ";\n";
  }
  conf += "  server {\n    listen 127.0.0.1:" + std::to_string(s->port) + ";\n    root " + s->dir +
          "/web;\n  }\n}\n";
  std::ofstream(n + "/nginx.conf") << conf;
  s->nginx = Spawn({"/usr/sbin/nginx", "-p", n, "-c", n + "/nginx.conf"}, n + "/logs/out.log");
  for (int i = 0; i < 100; ++i) {
    ClientSocket probe(CreateClientSocket(kFamilyIPv4, kStreamSocket, 0));
    if (ConnectToHost(probe.get(), "127.0.0.1", s->port, 200) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string SmallName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%04d.bin", i);
  return name;
}

int Main() {
  if (access("/usr/sbin/nginx", X_OK) != 0 || access("/usr/bin/curl", X_OK) != 0) {
    std::fprintf(stderr, "needs /usr/sbin/nginx and /usr/bin/curl\n");
    return 1;
  }
  Scratch s;
  std::printf("preparing 512 MiB and %d x 4 KiB files, starting nginx...\n", kSmallFiles);
  if (!Prepare(&s)) {
    std::fprintf(stderr, "could not prepare the files or start nginx\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(s.port) + "/ovt/var/";
  const std::string tavrelDir = s.dir + "/tavrel";
  const std::string curlDir = s.dir + "/curl";
  if (chdir(tavrelDir.c_str()) != 0) return 1;

  // curl's list for the small files: one process, a new connection for every URL.
  {
    std::ofstream k(s.dir + "/small.curl");
    k << "header = \"Connection: close\"\nsilent\n";
    for (int i = 0; i < kSmallFiles; ++i) {
      k << "url = \"" << base << "small/" << SmallName(i) << "\"\noutput = \"" << curlDir << "/"
        << SmallName(i) << "\"\n";
    }
  }

  double bestBigT = 1e9, bestBigC = 1e9, bestSmallT = 1e9, bestSmallC = 1e9;
  bool ok = true;
  for (int round = 0; round < kRounds; ++round) {
    // Every round writes new files: replacing a file costs the file system more than the
    // download itself (ext4 flushes a file renamed or truncated over an old one).
    std::error_code ec;
    fs::remove_all(tavrelDir + "/ovt", ec);
    for (const auto& e : fs::directory_iterator(curlDir)) fs::remove(e.path(), ec);
    sync();
    {
      CHttpDownload d;
      d.SetRetryPolicy(1, 0, 0);
      d.SetTimeouts(kDefaultTimeoutMs, kDefaultTimeoutMs, kDefaultTimeoutMs);
      auto t0 = std::chrono::steady_clock::now();
      ok &= d.DownloadToTree(base + "big.bin", kUpToDateTestOff, 0) == kDownloadComplete;
      bestBigT = std::min(bestBigT, Seconds(t0));
    }
    {
      auto t0 = std::chrono::steady_clock::now();
      ok &= RunToEnd({"/usr/bin/curl", "-s", "-H", "Connection: close", "-o", curlDir + "/big.bin",
                      base + "big.bin"}) == 0;
      bestBigC = std::min(bestBigC, Seconds(t0));
    }
    {
      CHttpDownload d;
      d.SetRetryPolicy(1, 0, 0);
      d.SetTimeouts(kDefaultTimeoutMs, kDefaultTimeoutMs, kDefaultTimeoutMs);
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kSmallFiles; ++i) {
        ok &= d.DownloadToTree(base + "small/" + SmallName(i), kUpToDateTestOff, 0) ==
              kDownloadComplete;
      }
      bestSmallT = std::min(bestSmallT, Seconds(t0));
    }
    {
      auto t0 = std::chrono::steady_clock::now();
      ok &= RunToEnd({"/usr/bin/curl", "-K", s.dir + "/small.curl"}) == 0;
      bestSmallC = std::min(bestSmallC, Seconds(t0));
    }
  }
  const std::string web = s.dir + "/web/ovt/var/";
  ok &= SameFile(web + "big.bin", tavrelDir + "/ovt/var/big.bin");
  ok &= SameFile(web + "big.bin", curlDir + "/big.bin");
  for (int i = 0; i < kSmallFiles; ++i) {
    ok &= SameFile(web + "small/" + SmallName(i), tavrelDir + "/ovt/var/small/" + SmallName(i));
    ok &= SameFile(web + "small/" + SmallName(i), curlDir + "/" + SmallName(i));
  }

  const double mib = static_cast<double>(kBigSize) / (1 << 20);
  std::printf("\n%-34s %12s %12s %8s\n", "case (best of 5)", "tavrel", "curl", "ratio");
  std::printf("%-34s %8.0f MiB/s %6.0f MiB/s %8.2f  (goal >= 0.90)\n", "512 MiB file, throughput",
              mib / bestBigT, mib / bestBigC, bestBigC / bestBigT);
  std::printf("%-34s %9.3f ms %9.3f ms %8.2f  (goal <= 1.20)\n", "1000 x 4 KiB, time per file",
              bestSmallT * 1000 / kSmallFiles, bestSmallC * 1000 / kSmallFiles,
              bestSmallT / bestSmallC);
  std::printf("files checked against their sources: %s\n", ok ? "all equal" : "MISMATCH");
  return ok ? 0 : 2;
}

}  // namespace
}  // namespace tavrel

int main() {
  return tavrel::Main();
}
