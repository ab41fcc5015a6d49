// The terminal's settings and process-wide values.
//
// `config.ini` in the working directory:
//   [Server]   IP (default ""), Port (default "8080"): the central server. Values are cut
//              to their first 23 characters (kServerValueMaxChars).
//   [Terminal] WebRoot (default "WebPages/" under the working directory),
//              ShutdownCommand (default "systemctl poweroff"),
//              RebootCommand (default "systemctl reboot"): Linux settings, never cut;
//              MaxConnectionsPerPeer (default: the command server's bound),
//              AllowFrom (default "": every peer; see allow_list.h): the command port;
//              Acceleration (auto, never or always; default auto): how the web view draws;
//              WebMemoryLimitMB (default: a quarter of the machine's memory, from 512 to
//              4096): the web process's memory limit in megabytes;
//              Address (default "": looked up): the address the terminal reports as its
//              own (replies, snapshot file names, heartbeat), a dotted IPv4 address;
//              BindAddress (default "0.0.0.0"): the command port's address at start.
//
// ProcessValues holds every value composed once at start, in the order they are set up:
// bind address, web root, default document, the ProgramLists files, database and table
// names, the central base URL and the URLs built from it, the snapshot file names.
// Only the bind address and the web root change afterwards (from the window's dialogs);
// they, and the cached local address, are read and written as mutex-guarded copies, so
// the object may be shared by every thread. The other members are fixed after
// InitProcessValues() and may be read freely.
#ifndef TAVREL_CONFIG_SETTINGS_H_
#define TAVREL_CONFIG_SETTINGS_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "config/allow_list.h"

namespace tavrel {

inline constexpr char kConfigFile[] = "./config.ini";
// The IP and Port values keep at most this many characters.
inline constexpr size_t kServerValueMaxChars = 23;
// The command port; fixed, in no setting (--command-port exists for tests only).
inline constexpr unsigned short kCommandPort = 52114;
// The content tree: every story file lies at this path below the working directory, as
// it lies at the same path below the central server's root ("/ovt/var/s1/index.htm").
inline constexpr char kContentTreePath[] = "/ovt/var";

// Value of "IP" in section "Server" of `path`, default "".
std::string ReadServerIp(const std::string& path = kConfigFile);
// Value of "Port" in section "Server" of `path`, default "8080".
std::string ReadServerPort(const std::string& path = kConfigFile);

// How the web view draws. kAuto: with the GPU when a hardware OpenGL/EGL renderer is
// present, in software otherwise (a software rasteriser such as llvmpipe counts as none).
enum class Acceleration { kAuto, kNever, kAlways };

// "auto", "never", "always" as written in config.ini.
const char* AccelerationName(Acceleration a);

// `config.ini` [Terminal] section, read once at start.
struct TerminalSettings {
  std::string webRoot;          // absolute UTF-8 file-system path, ends with '/'
  std::string shutdownCommand;  // run with /bin/sh -c
  std::string rebootCommand;
  // Connections served at once from one peer address; 0: the command server's default.
  int maxConnectionsPerPeer = 0;
  // The peers the command port serves.
  AllowList allowFrom;
  Acceleration acceleration = Acceleration::kAuto;
  // The web process's memory limit in megabytes.
  unsigned webMemoryLimitMb = 0;
  // The address reported as the terminal's own; "" = the one LookupLocalIpv4() finds.
  std::string address;
  // The command port's address at start (the bind-address dialog changes it later).
  std::string bindAddress = "0.0.0.0";
};

// The range WebMemoryLimitMB accepts, and the bounds of its default.
inline constexpr unsigned kMinWebMemoryLimitMb = 128;
inline constexpr unsigned kMaxWebMemoryLimitMb = 65536;
inline constexpr unsigned kMinDefaultWebMemoryLimitMb = 512;
inline constexpr unsigned kMaxDefaultWebMemoryLimitMb = 4096;

// The default web memory limit for a machine of `memoryBytes`: a quarter of it, within
// kMinDefaultWebMemoryLimitMb and kMaxDefaultWebMemoryLimitMb (a page rarely needs more
// than a few hundred megabytes; the rest of the machine stays for the terminal and the
// system).
unsigned DefaultWebMemoryLimitMb(uint64_t memoryBytes);

// Reads the [Terminal] section of `path`. `workDir` is the absolute working directory
// (the default web root lies below it). Problems (an unusable value that fell back to its
// default) are appended to `warnings` as UTF-8 lines for the caller to log.
TerminalSettings ReadTerminalSettings(const std::string& path, const std::string& workDir,
                                      std::vector<std::string>* warnings);

class ProcessValues {
 public:
  // Composes every value from `config.ini` in the current directory and one lookup of
  // the local address. Call once at start, before any other thread runs.
  void Init(std::vector<std::string>* warnings);

  // Changeable values (mutex-guarded copies).
  std::string BindAddress() const;
  void SetBindAddress(const std::string& a);
  // The web root is a UTF-8 file-system path (the path label shows it converted to GBK).
  std::string WebRoot() const;
  void SetWebRoot(const std::string& root);
  // The local address: [Terminal] Address when set, else the one looked up at start or
  // at the last refresh.
  std::string LocalAddress() const;
  // Looks the local address up again (may block on the name lookup; call it off the
  // connection threads, for example at each heartbeat). Nothing to do when Address is set.
  void RefreshLocalAddress();

  // Fixed after Init().
  std::string workDir;  // absolute working directory, no trailing '/'
  std::string defaultDocument = "Default.htm";
  std::string playControlFile = "./ProgramLists/play_control_info.xml";
  std::string programInfoFile = "./ProgramLists/program_info.xml";
  std::string contentListFile = "./ProgramLists/program_info.txt";
  std::string databaseFile = "play_control_info.db";
  std::string tableName = "play_control_info";
  std::string centralBaseUrl;    // "http://" + IP + ":" + Port + "/ovt"
  std::string contentUrlPrefix;  // central base URL + "/var"
  std::string storyUrlPrefix;    // central base URL + "/client/story.do?id="
  std::string heartbeatUrl;      // ... "/client/heartbeat.do?ip=" + L + "&id=" + L
  std::string snapshotBmpFile;   // local address + ".bmp"
  std::string snapshotJpgFile;   // local address + ".jpg"
  std::string contentRoot = "./ovt/";
  TerminalSettings terminal;

 private:
  mutable std::mutex mu_;
  std::string bindAddress_;   // guarded by mu_
  std::string webRoot_;       // guarded by mu_
  std::string localAddress_;  // guarded by mu_
};

// The one instance of the process.
ProcessValues& Values();

}  // namespace tavrel

#endif  // TAVREL_CONFIG_SETTINGS_H_
