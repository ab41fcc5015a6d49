// The web view's drawing at start: the [Terminal] Acceleration setting against the OpenGL
// renderer the display offers. Pure; the renderer comes from the caller's probe
// (webkit_gl_renderer.h on a real display), asked for only when the setting is auto.
// Called by app/ once at start, before the web view is made.
#ifndef TAVREL_PLAYBACK_ACCELERATION_H_
#define TAVREL_PLAYBACK_ACCELERATION_H_

#include <functional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace tavrel {

struct AccelerationChoice {
  bool gpu = false;     // WebKit's hardware acceleration on
  std::string logLine;  // UTF-8: the setting, the choice and why
};

// True for a renderer name of a software rasteriser (Mesa's llvmpipe, softpipe, swrast,
// "Software Rasterizer") and for "" (no OpenGL/EGL at all).
bool IsSoftwareRenderer(std::string_view renderer);

// never: software; always: GPU; auto: GPU only when probeRenderer() names a hardware
// renderer.
AccelerationChoice ChooseAcceleration(Acceleration setting,
                                      const std::function<std::string()>& probeRenderer);

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_ACCELERATION_H_
