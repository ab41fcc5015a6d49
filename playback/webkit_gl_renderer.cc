// The GL renderer probe. Calls GDK and libepoxy.
#include "playback/webkit_gl_renderer.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

namespace tavrel {

std::string OpenGlRendererName() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return "";
  GError* error = nullptr;
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  // No context: any error GDK set is freed and "" returned, as with no display.
  if (context == nullptr) {
    if (error != nullptr) g_error_free(error);
    return "";
  }
  std::string name;
  // A realize failure leaves the name empty; its error is freed below.
  if (gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    const GLubyte* text = glGetString(GL_RENDERER);
    if (text != nullptr) name = reinterpret_cast<const char*>(text);
    // No context stays current on the calling thread after the probe.
    gdk_gl_context_clear_current();
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(context);
  return name;
}

}  // namespace tavrel
