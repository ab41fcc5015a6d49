// The acceleration choice: the setting against the renderer the probe reports, and the
// probe asked only when the setting is auto.
#include "playback/acceleration.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The probe is a callback returning the renderer string; an empty string stands for no OpenGL.
TEST(Acceleration, AutoUsesTheGpuOnlyForAHardwareRenderer) {
  struct Case {
    Acceleration setting;
    const char* renderer;
    bool gpu;
    bool probed;
  } cases[] = {
      {Acceleration::kNever, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, false},
      {Acceleration::kAlways, "llvmpipe (LLVM 15.0.6, 256 bits)", true, false},
      {Acceleration::kAuto, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true, true},
      {Acceleration::kAuto, "AMD Radeon Vega 8 Graphics (radeonsi, raven, LLVM 15.0.6)", true,
       true},
      {Acceleration::kAuto, "llvmpipe (LLVM 15.0.6, 256 bits)", false, true},
      {Acceleration::kAuto, "softpipe", false, true},
      {Acceleration::kAuto, "Software Rasterizer", false, true},
      {Acceleration::kAuto, "", false, true},  // no OpenGL at all
  };
  // Each case checks the choice, whether the probe ran, and the text of the log line.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(AccelerationName(c.setting)) + " / " + c.renderer);
    bool probed = false;
    // The flag records whether ChooseAcceleration called the probe at all, so kNever and kAlways
    // must decide without it.
    const AccelerationChoice choice = ChooseAcceleration(c.setting, [&] {
      probed = true;
      return std::string(c.renderer);
    });
    EXPECT_EQ(choice.gpu, c.gpu);
    EXPECT_EQ(probed, c.probed);
    // The log line always names the setting, whatever the outcome.
    EXPECT_NE(choice.logLine.find(AccelerationName(c.setting)), std::string::npos);
    // The renderer text is expected in the log line only when it was actually asked for and is not
    // empty.
    if (c.probed && *c.renderer != '\0') {
      EXPECT_NE(choice.logLine.find(c.renderer), std::string::npos) << choice.logLine;
    }
  }
}

}  // namespace
}  // namespace tavrel
