// config.ini reading: the private-profile rules and the [Server] values.
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(IniFile, ServerValuesFollowTheProfileRules) {
  struct Case {
    const char* name;
    std::string file;  // "" with missing=true: no file at all
    bool missing;
    std::string ip, port;
  } cases[] = {
      {"no file", "", true, "", "8080"},
      {"no section", "[Other]\nIP=1.2.3.4\n", false, "", "8080"},
      {"ip only", "[Server]\nIP=10.0.0.5\n", false, "10.0.0.5", "8080"},
      {"crlf and bom", "\xEF\xBB\xBF[Server]\r\nIP=10.0.0.5\r\nPort=81\r\n", false, "10.0.0.5",
       "81"},
      {"case of names", "[server]\nip=1.1.1.1\nPORT=9\n", false, "1.1.1.1", "9"},
      {"blanks and quotes", "[Server]\n  IP = \" 10.0.0.7 \" \t\nPort='82'\n", false, " 10.0.0.7 ",
       "82"},
      {"cut to 23", "[Server]\nIP=123456789012345678901234567890\n", false,
       "12345678901234567890123", "8080"},
      {"comment only at line start", "[Server]\n;IP=9.9.9.9\nIP=1.2.3.4 ;x\n", false, "1.2.3.4 ;x",
       "8080"},
      {"first section and key win", "[Server]\nIP=1.1.1.1\nIP=2.2.2.2\n[Server]\nPort=7\n", false,
       "1.1.1.1", "8080"},
      {"empty value", "[Server]\nIP=\nPort=\n", false, "", ""},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string path = dir / "config.ini";
    if (!c.missing) {
      ASSERT_TRUE(test::WriteFile(path, c.file));
    }
    EXPECT_EQ(ReadServerIp(path), c.ip) << c.name;
    EXPECT_EQ(ReadServerPort(path), c.port) << c.name;
  }
}

TEST(IniFile, TerminalSettingsAreNotCut) {
  test::TempDir dir;
  const std::string path = dir / "config.ini";
  const std::string longCmd = "touch /tmp/a-very-long-file-name-well-over-twenty-three";
  ASSERT_TRUE(
      test::WriteFile(path, "[Terminal]\nShutdownCommand=" + longCmd + "\nWebRoot=pages\n"));
  std::vector<std::string> warnings;
  TerminalSettings s = ReadTerminalSettings(path, "/w", &warnings);
  EXPECT_EQ(s.shutdownCommand, longCmd);
  EXPECT_EQ(s.rebootCommand, "systemctl reboot");
  EXPECT_EQ(s.webRoot, "/w/pages/");
  EXPECT_TRUE(warnings.empty());
}

TEST(IniFile, AccelerationIsAutoUnlessNeverOrAlwaysIsNamed) {
  struct Case {
    const char* line;  // "" : no such key
    Acceleration expected;
    bool warns;
  } cases[] = {
      {"", Acceleration::kAuto, false},
      {"Acceleration=auto", Acceleration::kAuto, false},
      {"Acceleration=never", Acceleration::kNever, false},
      {"acceleration = Always", Acceleration::kAlways, false},
      {"Acceleration=gpu", Acceleration::kAuto, true},
      {"Acceleration=", Acceleration::kAuto, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::TempDir dir;
    const std::string path = dir / "config.ini";
    ASSERT_TRUE(test::WriteFile(path, std::string("[Terminal]\n") + c.line + "\n"));
    std::vector<std::string> warnings;
    EXPECT_EQ(ReadTerminalSettings(path, "/w", &warnings).acceleration, c.expected);
    EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u);
  }
}

TEST(IniFile, WebMemoryLimitIsTakenInItsRangeAndDefaultsToAQuarterOfTheMachine) {
  const uint64_t mb = 1024 * 1024;
  EXPECT_EQ(DefaultWebMemoryLimitMb(1024 * mb), 512u);    // small machine: the floor
  EXPECT_EQ(DefaultWebMemoryLimitMb(8192 * mb), 2048u);   // a quarter
  EXPECT_EQ(DefaultWebMemoryLimitMb(65536 * mb), 4096u);  // large machine: the ceiling
  const unsigned machineDefault =
      ReadTerminalSettings("/no/such/config.ini", "/w", nullptr).webMemoryLimitMb;
  EXPECT_GE(machineDefault, kMinDefaultWebMemoryLimitMb);
  EXPECT_LE(machineDefault, kMaxDefaultWebMemoryLimitMb);
  struct Case {
    const char* line;   // "" : no such key
    unsigned expected;  // 0: the machine's default
    bool warns;
  } cases[] = {
      {"", 0, false},
      {"WebMemoryLimitMB=300", 300, false},
      {"WebMemoryLimitMB=128", 128, false},
      {"WebMemoryLimitMB=127", 0, true},
      {"WebMemoryLimitMB=65537", 0, true},
      {"WebMemoryLimitMB=1G", 0, true},
      {"WebMemoryLimitMB=", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::TempDir dir;
    const std::string path = dir / "config.ini";
    ASSERT_TRUE(test::WriteFile(path, std::string("[Terminal]\n") + c.line + "\n"));
    std::vector<std::string> warnings;
    EXPECT_EQ(ReadTerminalSettings(path, "/w", &warnings).webMemoryLimitMb,
              c.expected != 0 ? c.expected : machineDefault);
    EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tavrel
