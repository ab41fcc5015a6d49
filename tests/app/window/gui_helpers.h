// Helpers of the window's GUI tests: pumping the GTK main loop, finding toplevels and
// widgets by their texts and driving the X screen with xdotool. Captures go through
// tests/support/screen_shot.h.
// Header-only; used by the *_gui_test.cc files of this folder.
#ifndef TAVREL_TESTS_APP_WINDOW_GUI_HELPERS_H_
#define TAVREL_TESTS_APP_WINDOW_GUI_HELPERS_H_

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/screen_shot.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

inline bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

// Runs the default main context for about `ms` milliseconds.
inline void Pump(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Pumps the main context until `done()` holds, at most `timeoutMs`.
template <class Pred>
bool PumpUntil(Pred done, int timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Pump(20);
  }
  return done();
}

inline std::vector<GtkWidget*> Descendants(GtkWidget* root) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    out.push_back(c);
    auto sub = Descendants(c);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

// A widget's text: a label's text, a button's label, or the "text" property of the
// items of a popover menu.
inline std::string WidgetText(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
  if (GTK_IS_BUTTON(w)) {
    const char* l = gtk_button_get_label(GTK_BUTTON(w));
    return l ? l : "";
  }
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(w), "text")) {
    char* t = nullptr;
    g_object_get(w, "text", &t, nullptr);
    std::string s = t ? t : "";
    g_free(t);
    return s;
  }
  return "";
}

// The first descendant of `root` of type `type` (G_TYPE_NONE: any) showing `text`.
inline GtkWidget* FindWidget(GtkWidget* root, const std::string& text, GType type = G_TYPE_NONE) {
  for (GtkWidget* w : Descendants(root)) {
    if (type != G_TYPE_NONE && !G_TYPE_CHECK_INSTANCE_TYPE(w, type)) continue;
    if (WidgetText(w) == text) return w;
  }
  return nullptr;
}

// A toplevel window with the title `title` that is visible, or null.
inline GtkWindow* FindToplevel(const std::string& title) {
  GListModel* tops = gtk_window_get_toplevels();
  GtkWindow* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(tops) && !found; ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(tops, i));
    const char* t = gtk_window_get_title(w);
    if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w))) found = w;
    g_object_unref(w);
  }
  return found;
}

inline void Click(GtkWidget* button) {
  g_signal_emit_by_name(button, "clicked");
}

// xdotool with `args`; returns its exit status.
inline int Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, nullptr, std::chrono::seconds(10));
}

}  // namespace tavrel::test

#endif  // TAVREL_TESTS_APP_WINDOW_GUI_HELPERS_H_
