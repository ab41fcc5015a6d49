// CTavrelDlg: the terminal's main window on GTK 4.
//
// An undecorated full-screen window whose visible child is the page (the web view, or a
// placeholder where there is none). Over the page lies the hidden service panel: the path
// label ("服务器路径：" + web root), the status label ("侦听连接"/"停止服务"), the buttons
// "开始服务", "停止服务", "设置路径", "设置IP", "关于 Tavrel...", "关闭", and the status list
// fed by the window's status-log sink. F9 shows and hides the panel (for a technician at
// the screen); F1 shows the About box, which a kiosk without a window manager offers no
// system menu for.
//
// Keys: a capture-phase controller on the window sees every key before the page does.
// Escape, Q (either case) and F2 end the program at once; F9 toggles the panel; F1 shows
// the About box; every other key is swallowed, so pages act on none (GTK's inspector and
// WebKit's own shortcuts included). While one of the window's menus is open, keys go to
// the menu instead.
//
// Menus: two popover menus with the items "关闭机器", "重启机器", "重启程序", "最小化",
// "退出", bound to the window actions "win.cmd-32776", "win.cmd-32775", "win.cmd-32781",
// "win.cmd-32778", "win.cmd-32779". The window's own menu (right click on the panel)
// shows "关闭机器" disabled; the page's menu (ShowPageMenu, called from the web view's
// context-menu hook) has all five enabled. "重启程序" and "退出" ask first; the rest act
// at once. Shut-down, reboot, restart and exit go through the hooks the start-up code
// passes; "最小化" minimises the window.
//
// The window does not know the command server or machine control: every panel button and
// menu command calls a hook, and the start-up code shows the service's state through
// ShowServiceState. On construction the window registers its status-log sink with the
// status log and removes it on destruction.
//
// Thread-safety: GTK thread only (asserted), except ShowServiceState, which any thread may
// call. Calls GTK, window_dialogs.h, window_log_sink.h, config/settings.h (web root and
// bind address) and the status log; created by RunWindowApplication (window_app.h).
#ifndef TAVREL_APP_WINDOW_TAVREL_DLG_H_
#define TAVREL_APP_WINDOW_TAVREL_DLG_H_

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "app/window/window_log_sink.h"

namespace tavrel {

// What the window's buttons, menus and keys do beyond the window itself. Each runs on the
// GTK thread and must return promptly; an empty hook does nothing.
struct WindowHooks {
  std::function<void()> startService;     // "开始服务"
  std::function<void()> stopService;      // "停止服务"
  std::function<void()> shutDownMachine;  // "关闭机器" (32776), no question
  std::function<void()> rebootMachine;    // "重启机器" (32775), no question
  std::function<void()> restartProgram;   // "重启程序" (32781), after "是"
  // Ends the program: Escape/Q/F2, "关闭", "退出" (32779) after "是", a close request.
  // RunWindowApplication adds the quitting of its main loop.
  std::function<void()> exitProgram;
};

// The menu commands; the window actions are named "cmd-<id>".
enum MenuCommand : int {
  kCmdShutDownMachine = 32776,  // "关闭机器"
  kCmdRebootMachine = 32775,    // "重启机器"
  kCmdRestartProgram = 32781,   // "重启程序"
  kCmdMinimize = 32778,         // "最小化"
  kCmdExit = 32779,             // "退出"
};

// The questions asked before "重启程序" and "退出" (UTF-8).
inline constexpr char kRestartQuestion[] = "您确认要重启信息发布终端吗?";
inline constexpr char kRestartCaption[] = "重启确认";
inline constexpr char kExitQuestion[] = "您确认要退出信息发布终端吗?";
inline constexpr char kExitCaption[] = "退出确认";

class CTavrelDlg {
 public:
  // Builds the window around `page` (a new, unparented widget: the web view's or a
  // placeholder), which becomes the window's child. The panel starts hidden, with the
  // start button enabled, the stop button disabled, the status label "停止服务" and the
  // path label from Values().WebRoot(). Does not show the window (see Show).
  CTavrelDlg(WindowHooks hooks, GtkWidget* page);
  ~CTavrelDlg();
  CTavrelDlg(const CTavrelDlg&) = delete;
  CTavrelDlg& operator=(const CTavrelDlg&) = delete;

  // Shows the window full-screen at the size of the display's first monitor.
  void Show();

  // Any thread. Shows the service's state: the status label (GBK) and the enabled states
  // of "开始服务" and "停止服务". Applied on the GTK thread; a call after the window is gone
  // is dropped.
  void ShowServiceState(const std::string& gbkStatusLabel, bool startEnabled, bool stopEnabled);

  // Sets the path label to "服务器路径：" + Values().WebRoot().
  void RefreshPathLabel();

  // The page's menu at (x, y) in the page widget's coordinates, all five items enabled.
  void ShowPageMenu(double x, double y);
  // The window's own menu at (x, y) in the window's coordinates, "关闭机器" disabled.
  void ShowWindowMenu(double x, double y);

  // The panel (F9).
  void TogglePanel();
  bool PanelVisible() const;

  // The dialogs of the panel and of F1. Each returns at once (see window_dialogs.h).
  void ShowAbout();
  void SetWebRootFromDialog();      // "设置路径"
  void SetBindAddressFromDialog();  // "设置IP"
  // What "设置路径" does with the chosen file (UTF-8 path): the web root becomes its
  // directory with a trailing '/', converted to GBK, and the path label follows.
  void ApplyChosenWebRootFile(const std::string& utf8FilePath);

  // Runs the menu command `id` as if its item were chosen (questions included).
  void RunMenuCommand(int id);

  // Ends the program through the exit hook.
  void ExitProgram();

  GtkWindow* window() const { return window_; }
  GtkWidget* page() const { return page_; }
  // The status log's sink of this window (registered with the log while the window lives).
  const std::shared_ptr<WindowLogSink>& logSink() const { return logSink_; }

  // Inspection (tests).
  GtkPopover* pageMenu() const { return pageMenu_; }
  GtkPopover* windowMenu() const { return windowMenu_; }
  GtkWidget* panel() const { return panel_; }
  // The status list's lines, as shown (UTF-8, line ends removed).
  GListModel* statusLines() const { return G_LIST_MODEL(statusLines_); }
  GtkLabel* statusLabel() const { return statusLabel_; }
  GtkLabel* pathLabel() const { return pathLabel_; }
  GtkWidget* startButton() const { return startButton_; }
  GtkWidget* stopButton() const { return stopButton_; }

 private:
  // The hidden service panel over the page, and its parts.
  void BuildPanel();
  GtkWidget* NewButtonRow();
  GtkWidget* NewStatusList();
  void InstallPanelMenuClick();
  // The "开始服务" and "停止服务" hooks; nothing they throw reaches GTK.
  void RunStartServiceHook();
  void RunStopServiceHook();
  void BuildMenus();
  void InstallKeys();
  bool OnKeyPressed(guint keyval);
  void AppendStatusLines(const std::vector<std::string>& gbkLines);
  void PopUp(GtkPopover* menu, double x, double y, bool shutDownEnabled);
  bool MenuOpen() const;

  WindowHooks hooks_;
  GtkWindow* window_ = nullptr;  // a reference of our own
  GtkWidget* overlay_ = nullptr;
  GtkWidget* page_ = nullptr;
  GtkWidget* panel_ = nullptr;
  GtkLabel* pathLabel_ = nullptr;
  GtkLabel* statusLabel_ = nullptr;
  GtkWidget* startButton_ = nullptr;
  GtkWidget* stopButton_ = nullptr;
  GtkStringList* statusLines_ = nullptr;
  GtkAdjustment* statusScroll_ = nullptr;
  bool followNewestLine_ = true;
  GtkPopover* pageMenu_ = nullptr;
  GtkPopover* windowMenu_ = nullptr;
  GSimpleActionGroup* actions_ = nullptr;
  std::shared_ptr<WindowLogSink> logSink_;
  // Work queued from other threads checks this before touching the window.
  std::shared_ptr<CTavrelDlg*> alive_;
};

}  // namespace tavrel

#endif  // TAVREL_APP_WINDOW_TAVREL_DLG_H_
