// The terminal's GTK application: starts GTK, builds the main window over the web view,
// hands both to the start-up code and runs the main loop until the program ends.
//
// Order inside RunWindowApplication:
//   1. GSK_RENDERER=cairo and GTK_A11Y=none unless the user set them (no GPU on a signage
//      PC; the accessibility bus costs start-up time and memory), GStreamer's plugin ranks
//      for the web view's sound (ALSA only, unless the user set GST_PLUGIN_FEATURE_RANK),
//      gtk_disable_setlocale()
//      (window and headless runs keep the same "C" locale), gtk_init_check().
//   2. The web view host (or, in a build without WebKitGTK, a black placeholder) and
//      CTavrelDlg around it: the host may read the content tree <workdir>/ovt/var (made
//      when missing), and draws as [Terminal] Acceleration decides (logged); the web view's
//      context-menu hook shows the page's menu.
//   3. The window shown full-screen.
//   4. onShown(window, browser): the rest of the start-up (database, purge, StartService,
//      the player thread with `browser`, the timers). It runs on the GTK thread before the
//      loop, so timers it adds with g_timeout_add run on this loop.
//   5. The main loop, until the exit hook (keys, "关闭", "退出", SIGTERM, SIGINT) quits it.
//
// Preconditions: main calls XInitThreads() before anything else (other threads open X
// connections of their own for screen captures), and RunWindowApplication runs before any
// other thread starts (it sets environment variables). It runs once per process.
//
// On return the window and the web view are deliberately left alive: the player thread
// and connection threads may still hold the browser. The caller flushes the log and
// ends the process with _exit(0).
//
// Calls GTK, tavrel_dlg.h and the web view host of playback/; called by app/startup.cc.
#ifndef TAVREL_APP_WINDOW_WINDOW_APP_H_
#define TAVREL_APP_WINDOW_WINDOW_APP_H_

#include <functional>

#include "app/window/tavrel_dlg.h"
#include "platform/screen_capture.h"
#include "playback/browser.h"

namespace tavrel {

// Results of RunWindowApplication.
inline constexpr int kWindowExitedNormally = 0;
inline constexpr int kWindowNoDisplay = 1;  // GTK found no display: run headless instead

// `browser` is the web view's Browser (Navigate2 from any thread), or null in a build
// without WebKitGTK (the caller then uses the headless browser).
using WindowShownFn = std::function<void(CTavrelDlg& window, Browser* browser)>;

// Runs the terminal's window (see above). `hooks.exitProgram` (may be empty) runs first
// when the program is to end; the main loop is quit after it. Returns
// kWindowExitedNormally after the loop ended, kWindowNoDisplay when GTK cannot open a
// display (nothing else has happened then).
int RunWindowApplication(WindowHooks hooks, const WindowShownFn& onShown);

// The web view's own picture of what it shows (WebKitBrowserHost::CaptureVisible: the
// view's size, 32-bit BGRX, the top row first), the screen capture of a window on
// Wayland. `browser` is the one handed to onShown. Returns false when it is not the web
// view (null in a build without WebKitGTK) or the capture fails or times out. Any thread
// but the GTK thread.
bool CaptureWebView(Browser* browser, ScreenFrame* frame);

// True when GTK runs on an X11 display (where the whole screen can be read with Xlib);
// false on Wayland or before GTK has a display. GTK thread.
bool WindowRunsOnX11();

// Step 1 alone (tests that drive the window in-process use it). Returns false when no
// display can be opened. Idempotent.
bool InitGtkForTerminal();

}  // namespace tavrel

#endif  // TAVREL_APP_WINDOW_WINDOW_APP_H_
