// The terminal's GTK application.
#include "app/window/window_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "app/window/main_loop_queue.h"
#if TAVREL_HAVE_WEBVIEW
#include "config/settings.h"
#include "platform/codepage.h"
#include "platform/status_log.h"
#include "playback/acceleration.h"
#include "playback/webkit_browser_host.h"
#include "playback/webkit_gl_renderer.h"
#endif

namespace tavrel {
namespace {

#if TAVREL_HAVE_WEBVIEW
// The web view of this working directory: its web process may read the content tree
// (made here when missing: the sandbox binds only what exists when the web process
// starts), and draws as [Terminal] Acceleration and the display's renderer decide. The
// choice goes to the log.
WebViewOptions TerminalWebViewOptions() {
  WebViewOptions options;
  const std::string contentTree = Values().workDir + kContentTreePath;
  std::error_code error;
  std::filesystem::create_directories(contentTree, error);
  if (error) LogLine(Utf8ToGbk("content tree " + contentTree + ": " + error.message()));
  options.readableDir = contentTree;
  const AccelerationChoice choice =
      ChooseAcceleration(Values().terminal.acceleration, OpenGlRendererName);
  LogLine(Utf8ToGbk(choice.logLine));
  options.gpu = choice.gpu;
  options.memoryLimitMb = Values().terminal.webMemoryLimitMb;
  LogLine("web process memory limit " + std::to_string(options.memoryLimitMb) + " MB");
  return options;
}
#else
// The stand-in for the web view in a build without WebKitGTK: black, and a right click
// on it shows the page's menu as a page would.
GtkWidget* NewPlaceholderPage(CTavrelDlg** dlgSlot) {
  GtkWidget* page = gtk_drawing_area_new();
  gtk_widget_add_css_class(page, "tavrel-page-placeholder");
  gtk_widget_set_focusable(page, TRUE);
  GtkGesture* rightClick = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(rightClick), GDK_BUTTON_SECONDARY);
  g_signal_connect(rightClick, "pressed",
                   G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer slot) {
                     CTavrelDlg* dlg = *static_cast<CTavrelDlg**>(slot);
                     if (dlg) dlg->ShowPageMenu(x, y);
                   }),
                   dlgSlot);
  gtk_widget_add_controller(page, GTK_EVENT_CONTROLLER(rightClick));
  return page;
}
#endif

}  // namespace

bool InitGtkForTerminal() {
  static int result = -1;
  if (result >= 0) return result == 1;
  setenv("GSK_RENDERER", "cairo", 0);
  setenv("GTK_A11Y", "none", 0);
#if TAVREL_HAVE_WEBVIEW
  // Inherited by the web process: its videos' sound goes straight to ALSA.
  setenv("GST_PLUGIN_FEATURE_RANK", kWebProcessPluginRanks, 0);
#endif
  gtk_disable_setlocale();
  result = gtk_init_check() ? 1 : 0;
  return result == 1;
}

bool WindowRunsOnX11() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

bool CaptureWebView(Browser* browser, ScreenFrame* frame) {
#if TAVREL_HAVE_WEBVIEW
  auto* host = dynamic_cast<WebKitBrowserHost*>(browser);
  return host != nullptr && host->CaptureVisible(frame);
#else
  (void)browser;
  (void)frame;
  return false;
#endif
}

int RunWindowApplication(WindowHooks hooks, const WindowShownFn& onShown) {
  if (!InitGtkForTerminal()) return kWindowNoDisplay;

  // Kept for the rest of the process (see the header): never freed.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto userExit = std::move(hooks.exitProgram);
  hooks.exitProgram = [loop, userExit] {
    if (userExit) userExit();
    g_main_loop_quit(loop);
  };

#if TAVREL_HAVE_WEBVIEW
  auto* host = new WebKitBrowserHost(TerminalWebViewOptions());
  Browser* browser = host;
  auto* dlg = new CTavrelDlg(std::move(hooks), host->widget());
  host->SetContextMenuHandler([dlg](double x, double y) { dlg->ShowPageMenu(x, y); });
#else
  auto** dlgSlot = new CTavrelDlg*(nullptr);
  Browser* browser = nullptr;
  auto* dlg = new CTavrelDlg(std::move(hooks), NewPlaceholderPage(dlgSlot));
  *dlgSlot = dlg;
#endif

  // A service manager's stop ends the program as "退出" does, without the question.
  auto onSignal = +[](gpointer data) -> gboolean {
    static_cast<CTavrelDlg*>(data)->ExitProgram();
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, onSignal, dlg);
  g_unix_signal_add(SIGINT, onSignal, dlg);

  dlg->Show();
  if (onShown) {
    try {
      onShown(*dlg, browser);
    } catch (...) {
      // The window still comes up; the start-up code logs its own failures.
    }
  }
  g_main_loop_run(loop);
  return kWindowExitedNormally;
}

}  // namespace tavrel
