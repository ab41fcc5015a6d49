// The command line of `tavrel`, parsed in-process (the program's exit statuses are
// checked end to end in tests/server).
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrel {
namespace {

// Puts the program name first, as argv[0], so the test arguments start at index 1. args.data()
// stays valid for the call because `args` lives until the parse returns.
CommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tavrel");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// Checks the defaults with no options (port 52114, empty workdir, not headless), then both the
// "--opt value" and "--opt=value" forms, including a value with a blank and the top port 65535.
TEST(CommandLine, GoodOptions) {
  CommandLine cl = Parse({});
  EXPECT_TRUE(cl.error.empty());
  EXPECT_FALSE(cl.headless);
  EXPECT_EQ(cl.commandPort, 52114);
  EXPECT_EQ(cl.workDir, "");

  cl = Parse({"--headless", "--workdir", "/srv/t", "--command-port", "6000"});
  EXPECT_TRUE(cl.error.empty()) << cl.error;
  EXPECT_TRUE(cl.headless);
  EXPECT_EQ(cl.workDir, "/srv/t");
  EXPECT_EQ(cl.commandPort, 6000);

  cl = Parse({"--workdir=/a b", "--command-port=65535"});
  EXPECT_TRUE(cl.error.empty()) << cl.error;
  EXPECT_EQ(cl.workDir, "/a b");
  EXPECT_EQ(cl.commandPort, 65535);

  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);

  cl = Parse({"--check-config", "--workdir", "/var/lib/t", "--command-port", "6001"});
  EXPECT_TRUE(cl.error.empty()) << cl.error;
  EXPECT_TRUE(cl.checkConfig);
  EXPECT_EQ(cl.workDir, "/var/lib/t");
  EXPECT_EQ(cl.commandPort, 6001);
}

// Covers an unknown option, an option missing its value, ports 0, -1, 70000, "12a" and " 80", an
// empty workdir, values given to plain flags, and a stray positional word.
TEST(CommandLine, BadOptionsGiveOneLine) {
  const std::vector<std::vector<const char*>> bad = {
      {"--bogus"},
      {"-x"},
      {"--command-port"},
      {"--command-port", "0"},
      {"--command-port", "-1"},
      {"--command-port", "70000"},
      {"--command-port", "12a"},
      {"--command-port", " 80"},
      {"--workdir"},
      {"--workdir="},
      {"--headless=1"},
      {"--version=2"},
      {"--check-config=yes"},
      {"stray"},
  };
  // Each error must be non-empty and contain no newline, so it prints as a single line. args[0] is
  // streamed to name the failing case.
  for (const auto& args : bad) {
    CommandLine cl = Parse(args);
    EXPECT_FALSE(cl.error.empty()) << args[0];
    EXPECT_EQ(cl.error.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrel
