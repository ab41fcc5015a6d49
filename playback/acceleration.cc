// The acceleration choice. Calls config/ only.
#include "playback/acceleration.h"

#include <algorithm>
#include <cctype>

namespace tavrel {

bool IsSoftwareRenderer(std::string_view renderer) {
  if (renderer.empty()) return true;
  std::string lower(renderer);
  // The name is lowered so that any spelling of case matches. "Software Rasterizer" becomes
  // "software rasterizer", which is a substring the loop looks for.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
    if (lower.find(software) != std::string::npos) return true;
  }
  return false;
}

AccelerationChoice ChooseAcceleration(Acceleration setting,
                                      const std::function<std::string()>& probeRenderer) {
  // never and always return before the probe, so the probe runs only for auto.
  const std::string head = std::string("web view acceleration: ") + AccelerationName(setting);
  switch (setting) {
    case Acceleration::kNever:
      return {false, head + ": software rendering"};
    case Acceleration::kAlways:
      return {true, head + ": GPU"};
    case Acceleration::kAuto:
      break;
  }
  // A missing probe is treated like a probe that found no renderer.
  const std::string renderer = probeRenderer ? probeRenderer() : "";
  // The empty case is checked first, although IsSoftwareRenderer also accepts "", so that the log
  // line gives its own reason.
  if (renderer.empty()) return {false, head + ": software rendering (no OpenGL renderer)"};
  if (IsSoftwareRenderer(renderer)) {
    return {false, head + ": software rendering (software OpenGL renderer " + renderer + ")"};
  }
  return {true, head + ": GPU (OpenGL renderer " + renderer + ")"};
}

}  // namespace tavrel
