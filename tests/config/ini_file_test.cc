// config.ini reading: the private-profile rules and the [Server] values.
#include "config/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "config/settings.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// Each case gets its own file (or none) and reads IP and Port from [Server]: a missing file,
// section or key gives "" and "8080", but a key present with an empty value gives "" for both.
// Names match in any case, a BOM and CRLF are skipped, outer quotes and blanks are stripped while
// blanks inside quotes stay, and a semicolon counts as a comment only at the start of a line.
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
  // A fresh TempDir per case keeps one case's config.ini from leaking into the next, which the "no
  // file" case depends on.
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string path = dir / "config.ini";
    if (!c.missing) {
      ASSERT_TRUE(test::WriteFile(path, c.file));
    }
    // The IP is cut to 23 characters: the 30-digit value becomes its first 23 digits.
    EXPECT_EQ(ReadServerIp(path), c.ip) << c.name;
    EXPECT_EQ(ReadServerPort(path), c.port) << c.name;
  }
}

// The 23-character cut applies to [Server] only: a [Terminal] command longer than that comes back
// whole.
TEST(IniFile, TerminalSettingsAreNotCut) {
  test::TempDir dir;
  const std::string path = dir / "config.ini";
  const std::string longCmd = "touch /tmp/a-very-long-file-name-well-over-twenty-three";
  ASSERT_TRUE(
      test::WriteFile(path, "[Terminal]\nShutdownCommand=" + longCmd + "\nWebRoot=pages\n"));
  std::vector<std::string> warnings;
  // The second argument is the base for a relative WebRoot: "pages" under "/w" becomes "/w/pages/"
  // with a trailing slash.
  TerminalSettings s = ReadTerminalSettings(path, "/w", &warnings);
  EXPECT_EQ(s.shutdownCommand, longCmd);
  EXPECT_EQ(s.rebootCommand, "systemctl reboot");
  EXPECT_EQ(s.webRoot, "/w/pages/");
  EXPECT_TRUE(warnings.empty());
}

// Key and value both match in any case; an unknown or empty value falls back to kAuto with exactly
// one warning, while an absent key gives kAuto silently.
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

// The default is a quarter of machine memory held between 512 and 4096 MB: 1024 MB gives 256,
// raised to 512; 65536 MB gives 16384, lowered to 4096.
TEST(IniFile, WebMemoryLimitIsTakenInItsRangeAndDefaultsToAQuarterOfTheMachine) {
  const uint64_t mb = 1024 * 1024;
  EXPECT_EQ(DefaultWebMemoryLimitMb(1024 * mb), 512u);    // small machine: the floor
  EXPECT_EQ(DefaultWebMemoryLimitMb(8192 * mb), 2048u);   // a quarter
  EXPECT_EQ(DefaultWebMemoryLimitMb(65536 * mb), 4096u);  // large machine: the ceiling
  // A path with no file yields the defaults, and a null warnings pointer is accepted.
  const unsigned machineDefault =
      ReadTerminalSettings("/no/such/config.ini", "/w", nullptr).webMemoryLimitMb;
  EXPECT_GE(machineDefault, kMinDefaultWebMemoryLimitMb);
  EXPECT_LE(machineDefault, kMaxDefaultWebMemoryLimitMb);
  // 128 is taken as given, while 127, 65537 and "1G" each give one warning and the machine
  // default; an empty value gives the default without a warning.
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

TEST(IniFile, AddressAndBindAddressTakeOnlyDottedIpv4) {
  struct Case {
    const char* lines;
    std::string address, bindAddress;
    size_t warnings;
  } cases[] = {
      {"", "", "0.0.0.0", 0},
      {"Address=10.0.0.9\nBindAddress=127.0.0.1", "10.0.0.9", "127.0.0.1", 0},
      {"Address=\nBindAddress=", "", "0.0.0.0", 0},
      {"Address=10.0.0.9 ; office", "", "0.0.0.0", 1},
      {"Address=10.0.0/24\nBindAddress=host.example", "", "0.0.0.0", 2},
      {"Address=010.0.0.9\nBindAddress=256.0.0.1", "", "0.0.0.0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    test::TempDir dir;
    const std::string path = dir / "config.ini";
    ASSERT_TRUE(test::WriteFile(path, std::string("[Terminal]\n") + c.lines + "\n"));
    std::vector<std::string> warnings;
    const TerminalSettings s = ReadTerminalSettings(path, "/w", &warnings);
    EXPECT_EQ(s.address, c.address);
    EXPECT_EQ(s.bindAddress, c.bindAddress);
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

// A set Address replaces the looked-up one in every value built from it, and a refresh
// (each heartbeat) keeps it; BindAddress is where the listener starts.
TEST(ProcessValuesTest, ConfiguredAddressIsReportedEverywhere) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFile(dir / "config.ini",
                              "[Server]\nIP=10.0.0.5\n[Terminal]\nAddress=10.20.30.40\n"
                              "BindAddress=127.0.0.1\n"));
  char old[4096] = {};
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // Init reads config.ini from the current directory, so the test steps into the temp directory
  // for the call alone.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ProcessValues v;
  std::vector<std::string> warnings;
  v.Init(&warnings);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(v.LocalAddress(), "10.20.30.40");
  // A refresh must not replace the configured Address with a looked-up one.
  v.RefreshLocalAddress();
  EXPECT_EQ(v.LocalAddress(), "10.20.30.40");
  // The server part comes from [Server] IP with the default port 8080, and the configured Address
  // fills both ip and id.
  EXPECT_EQ(v.heartbeatUrl,
            "http://10.0.0.5:8080/ovt/client/heartbeat.do?ip=10.20.30.40&id=10.20.30.40");
  EXPECT_EQ(v.snapshotBmpFile, "10.20.30.40.bmp");
  EXPECT_EQ(v.snapshotJpgFile, "10.20.30.40.jpg");
  // BindAddress is kept apart from Address: the listener's address does not change what is
  // reported.
  EXPECT_EQ(v.BindAddress(), "127.0.0.1");
}

}  // namespace
}  // namespace tavrel
