// `tavrel --check-config` on broken working directories: each fault gives its own line
// (and only it), a sound directory gives none, and the exit status says which it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// Ends with an empty [Terminal] header, so text appended by the `config` helper below lands in
// that section.
const char kGoodConfig[] = "[Server]\nIP=127.0.0.1\nPort=8080\n[Terminal]\n";

// A working directory the check finds nothing wrong with.
void MakeSoundDirectory(const test::TempDir& dir) {
  ASSERT_TRUE(test::WriteFile(dir / "config.ini", kGoodConfig));
  ASSERT_TRUE(test::MakeDirs(dir / "ProgramLists"));
  ASSERT_TRUE(test::MakeDirs(dir / "WebPages"));
  ASSERT_TRUE(test::WriteFile(dir / "RestartApp.sh", "#!/bin/sh\n"));
}

// Splits at '\n'. A final line without a newline is still collected, and empty output gives no
// lines, which is what the "sound" case expects.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ConfigCheck, EachFaultOfTheWorkingDirectoryGetsOneLine) {
  // Keeps the sound [Server] settings and appends the given lines under [Terminal].
  const auto config = [](const std::string& terminalLines) {
    return [terminalLines](const test::TempDir& dir) {
      return test::WriteFile(dir / "config.ini", kGoodConfig + terminalLines);
    };
  };
  // Replaces the whole file with a [Server] section holding only the given lines, so any setting
  // it leaves out (such as Port) is missing.
  const auto server = [](const std::string& serverLines) {
    return [serverLines](const test::TempDir& dir) {
      return test::WriteFile(dir / "config.ini", "[Server]\n" + serverLines + "\n");
    };
  };
  struct Case {
    const char* name;
    std::function<bool(const test::TempDir&)> breakIt;
    // These are prefixes, so each case pins only the start of each message.
    std::vector<std::string> lines;  // the beginning of each line printed, in order
  } cases[] = {
      {"sound", [](const test::TempDir&) { return true; }, {}},
      {"no config.ini",
       [](const test::TempDir& dir) { return unlink((dir / "config.ini").c_str()) == 0; },
       {"config.ini: missing", "config.ini: [Server] IP is not set"}},
      {"config.ini is a directory",
       [](const test::TempDir& dir) {
         // Replaces the file with a directory of the same name, so opening it succeeds but reading
         // it fails ("Is a directory").
         return unlink((dir / "config.ini").c_str()) == 0 && test::MakeDirs(dir / "config.ini");
       },
       {"config.ini: cannot be read (Is a directory)", "config.ini: [Server] IP is not set"}},
      {"a comment behind a value",
       server("IP=127.0.0.1\r\nPort=8080 ; the central server"),
       {"config.ini line 3: Port=8080 ; the central server: the '; ...' is part of the value",
        "config.ini: [Server] Port=8080 ; the central serv is not a port number"}},
      {"a comment behind the IP, cut to 23 characters",
       server("IP=10.0.0.5 ; central server"),
       {"config.ini line 2: IP=10.0.0.5 ; central server:",
        "config.ini: [Server] IP=10.0.0.5 ; central serv is not a dotted IPv4 address"}},
      {"a shell command's ';' is no comment",
       config("ShutdownCommand=sync ; systemctl poweroff\n"),
       {}},
      {"a comment line", config("; Address=10.0.0.9 ; the office\n"), {}},
      {"an IP that is a name",
       server("IP=central.example"),
       {"config.ini: [Server] IP=central.example is not a dotted IPv4 address"}},
      {"no port number",
       server("IP=127.0.0.1\nPort=0"),
       {"config.ini: [Server] Port=0 is not a port number from 1 to 65535"}},
      {"an unknown acceleration",
       config("Acceleration=gpu\n"),
       {"config.ini: [Terminal] Acceleration=gpu is not auto, never or always; using auto"}},
      {"a memory limit out of range",
       config("WebMemoryLimitMB=64\n"),
       {"config.ini: [Terminal] WebMemoryLimitMB=64 is not a number from 128 to 65536"}},
      {"an address that is none",
       config("Address=10.0.0\nBindAddress=localhost\n"),
       {"config.ini: [Terminal] Address=10.0.0 is not a dotted IPv4 address; ignored",
        "config.ini: [Terminal] BindAddress=localhost is not a dotted IPv4 address; ignored"}},
      {"a web root that does not exist",
       config("WebRoot=/nonexistent/pages\n"),
       {"web root /nonexistent/pages/: no such directory"}},
      {"a web root that is a file",
       [](const test::TempDir& dir) {
         // The file "page" exists but is not a directory; only the "web root " start of its
         // message is checked.
         return test::WriteFile(dir / "config.ini", std::string(kGoodConfig) + "WebRoot=page\n") &&
                test::WriteFile(dir / "page", "x");
       },
       {"web root "}},
      {"no ProgramLists/",
       [](const test::TempDir& dir) { return rmdir((dir / "ProgramLists").c_str()) == 0; },
       {"ProgramLists/: missing"}},
      {"no RestartApp.sh",
       [](const test::TempDir& dir) { return unlink((dir / "RestartApp.sh").c_str()) == 0; },
       {"RestartApp.sh: missing"}},
  };
  // Each case gets a fresh directory that is made sound first, then broken by its own step. A free
  // loopback port keeps the port check from adding a line. The exit status must be 0 exactly when
  // no lines are expected, and 1 otherwise.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    MakeSoundDirectory(dir);
    ASSERT_TRUE(c.breakIt(dir));
    std::string out;
    const int status =
        test::RunCommand({test::BinPath("tavrel"), "--check-config", "--workdir", dir.path(),
                          "--command-port", std::to_string(test::FreeLoopbackPort())},
                         &out);
    EXPECT_EQ(status, c.lines.empty() ? 0 : 1) << out;
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), c.lines.size()) << out;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
    }
  }
}

// A command port that another program holds is named with its address.
TEST(ConfigCheck, ATakenCommandPortIsAProblem) {
  test::TempDir dir;
  MakeSoundDirectory(dir);
  // Holds a port open for the whole check, so the check finds it taken.
  test::PortHolder holder;
  ASSERT_NE(holder.port(), 0);
  std::string out;
  const int status = test::RunCommand({test::BinPath("tavrel"), "--check-config", "--workdir",
                                       dir.path(), "--command-port", std::to_string(holder.port())},
                                      &out);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "command port " + std::to_string(holder.port()) +
                     " on 0.0.0.0: cannot be opened (Address already in use; another terminal "
                     "running?)\n");
}

}  // namespace
}  // namespace tavrel
