// config.ini sections and the composition of the process-wide values.
#include "config/settings.h"

#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include "config/ini_file.h"
#include "platform/int_read.h"
#include "platform/local_address.h"

namespace tavrel {

std::string ReadServerIp(const std::string& path) {
  return ReadProfileString(path, "Server", "IP", "", kServerValueMaxChars);
}

std::string ReadServerPort(const std::string& path) {
  return ReadProfileString(path, "Server", "Port", "8080", kServerValueMaxChars);
}

// kAuto and any value outside the three enumerators leave the switch and reach the final return,
// so every call yields one of the three string literals.
const char* AccelerationName(Acceleration a) {
  switch (a) {
    case Acceleration::kNever:
      return "never";
    case Acceleration::kAlways:
      return "always";
    case Acceleration::kAuto:
      break;
  }
  return "auto";
}

namespace {

// The Acceleration value; an unknown one warns and falls back to auto.
Acceleration ReadAcceleration(const std::string& path, std::vector<std::string>* warnings) {
  // ReadProfileString has already trimmed blanks and one pair of quotes, and strcasecmp ignores
  // ASCII case, so "Always" or "NEVER" match; the loop compares against AccelerationName, so the
  // accepted spellings and the printed names are the same strings.
  const std::string value = ReadProfileString(path, "Terminal", "Acceleration", "auto");
  for (Acceleration a : {Acceleration::kAuto, Acceleration::kNever, Acceleration::kAlways}) {
    if (strcasecmp(value.c_str(), AccelerationName(a)) == 0) return a;
  }
  if (warnings) {
    warnings->push_back("config.ini: [Terminal] Acceleration=" + value +
                        " is not auto, never or always; using auto");
  }
  return Acceleration::kAuto;
}

// An optional dotted IPv4 setting: "" when absent; `fallback` with a warning when it is
// something else.
std::string ReadAddressSetting(const std::string& path, const char* key,
                               const std::string& fallback, std::vector<std::string>* warnings) {
  const std::string value = ReadProfileString(path, "Terminal", key, "");
  // An absent key and one written empty both give the fallback without a warning; only a non-empty
  // value that fails the parse warns.
  if (value.empty()) return fallback;
  // Only the parse result is used: a valid value is kept exactly as the INI reader returned it.
  if (ParseIpv4Address(value, nullptr)) return value;
  if (warnings) {
    warnings->push_back("config.ini: [Terminal] " + std::string(key) + "=" + value +
                        " is not a dotted IPv4 address; ignored");
  }
  return fallback;
}

}  // namespace

TerminalSettings ReadTerminalSettings(const std::string& path, const std::string& workDir,
                                      std::vector<std::string>* warnings) {
  TerminalSettings s;
  const std::string defaultRoot = workDir + "/WebPages/";
  s.webRoot = ReadProfileString(path, "Terminal", "WebRoot", defaultRoot);
  // A key written as "WebRoot=" yields "" rather than the default, so it is caught here; this must
  // run before front() and back() below, which need a non-empty string.
  if (s.webRoot.empty()) {
    if (warnings)
      warnings->push_back("config.ini: [Terminal] WebRoot is empty; using " + defaultRoot);
    s.webRoot = defaultRoot;
  }
  // A relative root is placed under workDir and a missing final slash is added: with workDir
  // "/opt/t", "pages" becomes "/opt/t/pages/".
  if (s.webRoot.front() != '/') s.webRoot = workDir + "/" + s.webRoot;
  if (s.webRoot.back() != '/') s.webRoot += '/';
  s.shutdownCommand = ReadProfileString(path, "Terminal", "ShutdownCommand", "systemctl poweroff");
  if (s.shutdownCommand.empty()) {
    if (warnings)
      warnings->push_back(
          "config.ini: [Terminal] ShutdownCommand is empty; using systemctl poweroff");
    s.shutdownCommand = "systemctl poweroff";
  }
  s.rebootCommand = ReadProfileString(path, "Terminal", "RebootCommand", "systemctl reboot");
  if (s.rebootCommand.empty()) {
    if (warnings)
      warnings->push_back("config.ini: [Terminal] RebootCommand is empty; using systemctl reboot");
    s.rebootCommand = "systemctl reboot";
  }
  // The largest count any setting could mean: no cap below the command server's bound.
  constexpr int64_t kMaxPerPeerValue = 65535;
  // The key reads as "" when absent, and the warning branch skips "", so only a written value that
  // ReadDecimal rejects (for example "0" or "70000", outside 1..65535) warns;
  // maxConnectionsPerPeer then keeps 0, the command server's default.
  const std::string perPeer = ReadProfileString(path, "Terminal", "MaxConnectionsPerPeer", "");
  int64_t perPeerValue = 0;
  if (ReadDecimal(perPeer, 1, kMaxPerPeerValue, &perPeerValue)) {
    s.maxConnectionsPerPeer = static_cast<int>(perPeerValue);
  } else if (!perPeer.empty() && warnings) {
    warnings->push_back("config.ini: [Terminal] MaxConnectionsPerPeer=" + perPeer +
                        " is not a number from 1 to 65535; using the default");
  }
  std::vector<std::string> badEntries;
  s.allowFrom = ParseAllowList(ReadProfileString(path, "Terminal", "AllowFrom", ""), &badEntries);
  if (warnings) {
    for (const std::string& entry : badEntries) {
      warnings->push_back("config.ini: [Terminal] AllowFrom entry \"" + entry +
                          "\" is no IPv4 address or CIDR range; ignored");
    }
    // A list that restricts access but kept no usable range would refuse every peer, so that case
    // gets a warning of its own.
    if (s.allowFrom.restricted && s.allowFrom.ranges.empty()) {
      warnings->push_back(
          "config.ini: [Terminal] AllowFrom has no usable entry; the command port serves no one");
    }
  }
  s.acceleration = ReadAcceleration(path, warnings);
  // Physical memory is the page count times the page size: 2,097,152 pages of 4096 bytes give 8
  // GiB.
  const uint64_t memoryBytes =
      static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // The default is computed before the key is read, so the warning below can name the value
  // actually used.
  s.webMemoryLimitMb = DefaultWebMemoryLimitMb(memoryBytes);
  const std::string limit = ReadProfileString(path, "Terminal", "WebMemoryLimitMB", "");
  int64_t limitValue = 0;
  // A written limit may lie anywhere in 128..65536, a wider range than the 512..4096 the default
  // is clamped to.
  if (ReadDecimal(limit, kMinWebMemoryLimitMb, kMaxWebMemoryLimitMb, &limitValue)) {
    s.webMemoryLimitMb = static_cast<unsigned>(limitValue);
  } else if (!limit.empty() && warnings) {
    warnings->push_back("config.ini: [Terminal] WebMemoryLimitMB=" + limit +
                        " is not a number from " + std::to_string(kMinWebMemoryLimitMb) + " to " +
                        std::to_string(kMaxWebMemoryLimitMb) + "; using " +
                        std::to_string(s.webMemoryLimitMb));
  }
  s.address = ReadAddressSetting(path, "Address", "", warnings);
  s.bindAddress = ReadAddressSetting(path, "BindAddress", "0.0.0.0", warnings);
  return s;
}

unsigned DefaultWebMemoryLimitMb(uint64_t memoryBytes) {
  // Integer division truncates: 8 GiB gives 2048; 1 GiB gives 256, raised to 512; 32 GiB gives
  // 8192, lowered to 4096.
  const uint64_t quarterMb = memoryBytes / 4 / (1024 * 1024);
  return static_cast<unsigned>(
      std::clamp<uint64_t>(quarterMb, kMinDefaultWebMemoryLimitMb, kMaxDefaultWebMemoryLimitMb));
}

void ProcessValues::Init(std::vector<std::string>* warnings) {
  char cwd[PATH_MAX] = {};
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  workDir = cwd;
  // Strips one trailing '/' but leaves the root "/" whole, so that the workDir + "/..." joins in
  // ReadTerminalSettings do not double the slash.
  if (workDir.size() > 1 && workDir.back() == '/') workDir.pop_back();
  terminal = ReadTerminalSettings(kConfigFile, workDir, warnings);
  {
    std::lock_guard<std::mutex> lock(mu_);
    bindAddress_ = terminal.bindAddress;
    webRoot_ = terminal.webRoot;
  }
  // The lookup runs between the two locked blocks, so no thread waiting on mu_ is held while it
  // blocks.
  const std::string local = terminal.address.empty() ? LookupLocalIpv4() : terminal.address;
  {
    std::lock_guard<std::mutex> lock(mu_);
    localAddress_ = local;
  }
  centralBaseUrl = "http://" + ReadServerIp() + ":" + ReadServerPort() + "/ovt";
  contentUrlPrefix = centralBaseUrl + "/var";
  storyUrlPrefix = centralBaseUrl + "/client/story.do?id=";
  // These use the address found here; RefreshLocalAddress later updates only localAddress_, so the
  // heartbeat URL and the snapshot names keep their start-up value.
  heartbeatUrl = centralBaseUrl + "/client/heartbeat.do?ip=" + local + "&id=" + local;
  snapshotBmpFile = local + ".bmp";
  snapshotJpgFile = local + ".jpg";
}

std::string ProcessValues::BindAddress() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bindAddress_;
}

void ProcessValues::SetBindAddress(const std::string& a) {
  std::lock_guard<std::mutex> lock(mu_);
  bindAddress_ = a;
}

std::string ProcessValues::WebRoot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return webRoot_;
}

void ProcessValues::SetWebRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(mu_);
  webRoot_ = root;
}

std::string ProcessValues::LocalAddress() const {
  std::lock_guard<std::mutex> lock(mu_);
  return localAddress_;
}

void ProcessValues::RefreshLocalAddress() {
  // With [Terminal] Address set, the configured value stays; otherwise the lookup runs before the
  // lock is taken, as in Init().
  if (!terminal.address.empty()) return;
  std::string a = LookupLocalIpv4();
  std::lock_guard<std::mutex> lock(mu_);
  localAddress_ = a;
}

ProcessValues& Values() {
  static ProcessValues* values = new ProcessValues();  // never destroyed: threads outlive main
  return *values;
}

}  // namespace tavrel
