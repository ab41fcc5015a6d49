// The OpenGL renderer of the display GTK runs on, as the web view would meet it: a GDK GL
// context is made current once and asked for GL_RENDERER. Calls GDK and libepoxy only.
//
// GTK main thread, after gtk_init(). Called by app/ at start, for the auto acceleration.
#ifndef TAVREL_PLAYBACK_WEBKIT_GL_RENDERER_H_
#define TAVREL_PLAYBACK_WEBKIT_GL_RENDERER_H_

#include <string>

namespace tavrel {

// The GL_RENDERER text ("Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "llvmpipe (LLVM
// 15.0.6, 256 bits)"), or "" when the display offers no OpenGL (or GTK has no display).
std::string OpenGlRendererName();

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_WEBKIT_GL_RENDERER_H_
