// What the GUI tests of the real web view share: GTK set up once as the terminal sets it
// up, a full-screen undecorated window of the screen's size around a widget, the main-loop
// pump the tests wait with, and captures kept as pictures for a look after a failure.
#ifndef TAVREL_TESTS_PLAYBACK_WEB_VIEW_WINDOW_H_
#define TAVREL_TESTS_PLAYBACK_WEB_VIEW_WINDOW_H_

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/screen_capture.h"
#include "playback/webkit_browser_host.h"
#include "tests/support/screen_shot.h"

namespace tavrel::test {

// True once GTK runs on the X display of the environment (false without DISPLAY).
inline bool GtkReady() {
  static const bool ready = [] {
    if (getenv("DISPLAY") == nullptr) return false;
    setenv("GSK_RENDERER", "cairo", 0);
    setenv("GTK_A11Y", "none", 0);
    setenv("GST_PLUGIN_FEATURE_RANK", kWebProcessPluginRanks, 0);  // as the terminal runs
    gtk_disable_setlocale();
    return static_cast<bool>(gtk_init_check());
  }();
  return ready;
}

// A new undecorated window of the first monitor's size, full screen, around `child`.
inline GtkWidget* PresentFullScreen(GtkWidget* child) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
  GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  g_object_unref(monitor);
  gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
  gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_window_set_child(GTK_WINDOW(window), child);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

// Runs the main loop until `done` holds (checked every 100 ms) or `limit` passes;
// returns whether it held.
inline bool PumpMainLoop(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto nextCheck = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
    if (std::chrono::steady_clock::now() >= nextCheck) {
      if (done()) return true;
      nextCheck = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    }
  }
  return done();
}

// Keeps `frame` as $TAVREL_GUI_CAPTURE_DIR/<name>.png when that variable is set.
inline void KeepCapture(const ScreenFrame& frame, const std::string& name) {
  const char* dir = getenv("TAVREL_GUI_CAPTURE_DIR");
  if (dir != nullptr && *dir != '\0') SaveFramePng(frame, std::string(dir) + "/" + name + ".png");
}

}  // namespace tavrel::test

#endif  // TAVREL_TESTS_PLAYBACK_WEB_VIEW_WINDOW_H_
