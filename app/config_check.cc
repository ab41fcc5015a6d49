// The checks of config_check.h, one function per part of the working directory.
#include "app/config_check.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "config/allow_list.h"
#include "config/settings.h"
#include "net/blocking/block_socket.h"
#include "net/blocking/block_socket_exception.h"
#include "platform/ascii_text.h"
#include "platform/int_read.h"
#include "platform/regular_file.h"

namespace tavrel {
namespace {

// A config.ini larger than this is no configuration file.
constexpr size_t kMaxConfigBytes = 1 << 20;

// The keys whose value is a shell command line, where ';' is the shell's separator.
bool IsCommandKey(std::string_view key) {
  // The comparison ignores case, so "shutdowncommand" is also left out of the ';' check.
  return EqualsIgnoreCase(key, "ShutdownCommand") || EqualsIgnoreCase(key, "RebootCommand");
}

// The "key=value" lines of `text` whose value holds a ';' (one problem each).
void CheckTrailingComments(const std::string& text, std::vector<std::string>* problems) {
  // Lines are numbered from 1. A last line without '\n' is still checked, and a text ending in
  // '\n' adds no extra empty line.
  size_t lineNumber = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    ++lineNumber;
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A CRLF line end loses its '\r' before the trim.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '[') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    // The search starts at '=', so only the value counts: "Port=8080 ; main" is reported as
    // "config.ini line N: Port=8080 ; main: ...".
    if (IsCommandKey(key) || line.find(';', eq) == std::string_view::npos) continue;
    problems->push_back("config.ini line " + std::to_string(lineNumber) + ": " + std::string(line) +
                        ": the '; ...' is part of the value (';' starts a comment only at the "
                        "start of a line)");
  }
}

// config.ini itself: present, readable, and no value with a comment behind it.
void CheckConfigFile(std::vector<std::string>* problems) {
  std::string text;
  // ReadRegularFile returns 0 or an errno value, and it is given the size cap of kMaxConfigBytes
  // (1 MiB).
  const int error = ReadRegularFile(kConfigFile, Links::kFollow, kMaxConfigBytes, &text);
  // A missing or unreadable file skips only the comment check; CheckConfig still runs every later
  // check.
  if (error == ENOENT) {
    problems->push_back("config.ini: missing (every setting takes its default)");
    return;
  }
  if (error != 0) {
    problems->push_back(std::string("config.ini: cannot be read (") + std::strerror(error) + ")");
    return;
  }
  CheckTrailingComments(text, problems);
}

// The central server's address and port.
void CheckServer(std::vector<std::string>* problems) {
  const std::string ip = ReadServerIp();
  if (ip.empty()) {
    problems->push_back(
        "config.ini: [Server] IP is not set: no story can be fetched and no heartbeat sent");
  } else if (!ParseIpv4Address(ip, nullptr)) {
    problems->push_back("config.ini: [Server] IP=" + ip + " is not a dotted IPv4 address");
  }
  // The port is checked whatever the IP gave, so both problems can be reported together.
  const std::string port = ReadServerPort();
  int64_t value = 0;
  if (!ReadDecimal(port, 1, 65535, &value)) {
    problems->push_back("config.ini: [Server] Port=" + port +
                        " is not a port number from 1 to 65535");
  }
}

bool IsDirectory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory passes; any stat failure counts as no
  // directory.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The files and folders the terminal expects beside config.ini.
void CheckWorkingDirectory(const TerminalSettings& settings, std::vector<std::string>* problems) {
  // Relative paths resolve against the current directory, which main.cc has already changed to
  // --workdir before calling CheckConfig.
  if (!IsDirectory(settings.webRoot)) {
    problems->push_back("web root " + settings.webRoot +
                        ": no such directory ([Terminal] WebRoot)");
  }
  if (!IsDirectory("ProgramLists")) {
    problems->push_back("ProgramLists/: missing (the terminal never creates it; /add.do needs it)");
  }
  // Only readability is checked, because RestartProgram runs the script through /bin/sh rather
  // than executing it directly.
  if (access("RestartApp.sh", R_OK) != 0) {
    problems->push_back("RestartApp.sh: missing (/clear.do cannot restart the terminal)");
  }
}

// A trial bind of the command port where the terminal would listen.
void CheckCommandPort(const TerminalSettings& settings, uint16_t port,
                      std::vector<std::string>* problems) {
  // A successful bind and listen means the port was free at this moment; the socket is closed at
  // once, so the check keeps nothing open.
  CBlockSocket trial;
  try {
    trial.Create(kBlockStreamSocket);
    trial.Bind(SocketAddressV4::FromDotted(settings.bindAddress, port));
    trial.Listen();
    trial.Close();
  } catch (const CBlockSocketException& e) {
    // When a step throws, Close is never reached, so Cleanup runs here instead.
    trial.Cleanup();
    problems->push_back("command port " + std::to_string(port) + " on " + settings.bindAddress +
                        ": cannot be opened (" + std::strerror(e.ErrorNumber()) +
                        "; another terminal running?)");
  }
}

std::string CurrentDirectory() {
  char cwd[PATH_MAX] = {};
  // Falls back to "." when getcwd fails, for example for a path longer than PATH_MAX.
  return getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
}

}  // namespace

std::vector<std::string> CheckConfig(uint16_t commandPort) {
  std::vector<std::string> problems;
  // The order of these calls is the order of the returned lines; ReadTerminalSettings adds its own
  // warnings between the file checks and the server checks.
  CheckConfigFile(&problems);
  // The settings read here supply the web root and the bind address to the later checks.
  const TerminalSettings settings =
      ReadTerminalSettings(kConfigFile, CurrentDirectory(), &problems);
  CheckServer(&problems);
  CheckWorkingDirectory(settings, &problems);
  CheckCommandPort(settings, commandPort, &problems);
  return problems;
}

}  // namespace tavrel
