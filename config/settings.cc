// config.ini sections and the composition of the process-wide values.
#include "config/settings.h"

#include <limits.h>
#include <unistd.h>

#include "config/ini_file.h"
#include "platform/local_address.h"

namespace tavrel {

std::string ReadServerIp(const std::string& path) {
  return ReadProfileString(path, "Server", "IP", "", kServerValueMaxChars);
}

std::string ReadServerPort(const std::string& path) {
  return ReadProfileString(path, "Server", "Port", "8080", kServerValueMaxChars);
}

TerminalSettings ReadTerminalSettings(const std::string& path, const std::string& workDir,
                                      std::vector<std::string>* warnings) {
  TerminalSettings s;
  const std::string defaultRoot = workDir + "/WebPages/";
  s.webRoot = ReadProfileString(path, "Terminal", "WebRoot", defaultRoot);
  if (s.webRoot.empty()) {
    if (warnings)
      warnings->push_back("config.ini: [Terminal] WebRoot is empty; using " + defaultRoot);
    s.webRoot = defaultRoot;
  }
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
  return s;
}

void ProcessValues::Init(std::vector<std::string>* warnings) {
  char cwd[PATH_MAX] = {};
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  workDir = cwd;
  if (workDir.size() > 1 && workDir.back() == '/') workDir.pop_back();
  terminal = ReadTerminalSettings(kConfigFile, workDir, warnings);
  {
    std::lock_guard<std::mutex> lock(mu_);
    bindAddress_ = "0.0.0.0";
    webRoot_ = terminal.webRoot;
  }
  const std::string local = LookupLocalIpv4();
  {
    std::lock_guard<std::mutex> lock(mu_);
    localAddress_ = local;
  }
  centralBaseUrl = "http://" + ReadServerIp() + ":" + ReadServerPort() + "/ovt";
  contentUrlPrefix = centralBaseUrl + "/var";
  storyUrlPrefix = centralBaseUrl + "/client/story.do?id=";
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
  std::string a = LookupLocalIpv4();
  std::lock_guard<std::mutex> lock(mu_);
  localAddress_ = a;
}

ProcessValues& Values() {
  static ProcessValues* values = new ProcessValues();  // never destroyed: threads outlive main
  return *values;
}

}  // namespace tavrel
