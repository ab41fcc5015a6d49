// The main window in-process under Xvfb: keys, the service panel and its status list,
// both context menus, the questions, the About box and the set-IP and web-root dialogs.
// Keys and clicks go through the X server (xdotool); dialogs are answered by clicking
// their buttons. With WebKitGTK in the build the page is the real web view.
#include "app/window/tavrel_dlg.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "app/window/window_app.h"
#include "app/window/window_dialogs.h"
#include "config/settings.h"
#include "platform/codepage.h"
#include "platform/status_log.h"
#include "tests/app/window/gui_helpers.h"
#if TAVREL_HAVE_WEBVIEW
#include "playback/webkit_browser_host.h"
#endif

namespace tavrel {
namespace {

using test::Click;
using test::FindToplevel;
using test::FindWidget;
using test::Pump;
using test::PumpUntil;
using test::Xdotool;

// Where the tests point and click: the middle of the page, clear of the panel.
constexpr int kPageX = 1200;
constexpr int kPageY = 700;

class WindowGui : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveDisplay()) GTEST_SKIP() << "no DISPLAY";
    ASSERT_TRUE(InitGtkForTerminal());
    auto count = [this](const char* hook) {
      return std::function<void()>([this, hook] { ++calls_[hook]; });
    };
    WindowHooks hooks;
    hooks.startService = count("startService");
    hooks.stopService = count("stopService");
    hooks.shutDownMachine = count("shutDownMachine");
    hooks.rebootMachine = count("rebootMachine");
    hooks.restartProgram = count("restartProgram");
    hooks.exitProgram = count("exitProgram");
#if TAVREL_HAVE_WEBVIEW
    host_ = std::make_unique<WebKitBrowserHost>();
    GtkWidget* page = host_->widget();
#else
    GtkWidget* page = gtk_drawing_area_new();
    GtkGesture* rightClick = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(rightClick), GDK_BUTTON_SECONDARY);
    g_signal_connect(rightClick, "pressed",
                     G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer self) {
                       static_cast<WindowGui*>(self)->dlg_->ShowPageMenu(x, y);
                     }),
                     this);
    gtk_widget_add_controller(page, GTK_EVENT_CONTROLLER(rightClick));
#endif
    dlg_ = std::make_unique<CTavrelDlg>(hooks, page);
#if TAVREL_HAVE_WEBVIEW
    host_->SetContextMenuHandler([this](double x, double y) { dlg_->ShowPageMenu(x, y); });
#endif
    dlg_->Show();
    ASSERT_TRUE(PumpUntil([&] {
      return gtk_widget_get_mapped(GTK_WIDGET(dlg_->window())) &&
             gtk_widget_get_width(GTK_WIDGET(dlg_->window())) > kPageX;
    }));
    Xdotool({"mousemove", std::to_string(kPageX), std::to_string(kPageY)});
    Pump(200);
  }

  void TearDown() override {
    // Dialogs left open go with the window (destroy-with-parent).
    dlg_.reset();
#if TAVREL_HAVE_WEBVIEW
    host_.reset();
#endif
    if (test::HaveDisplay()) Pump(100);
  }

  // Presses `key` through the X server and lets the window handle it.
  void Key(const std::string& key) {
    Xdotool({"key", key});
    Pump(150);
  }

  // Loads a page (when there is a web view) and waits until its colour `rgb` shows.
  void ShowPage(const std::string& html, const std::string& rgb) {
#if TAVREL_HAVE_WEBVIEW
    ASSERT_TRUE(test::WriteFile(dir_ / "page.html", html));
    host_->Navigate2("file://" + dir_.path() + "/page.html");
    test::ScreenShot shot;
    ASSERT_TRUE(PumpUntil(
        [&] {
          Pump(200);
          return shot.Take() && shot.PixelAt(kPageX, kPageY) == rgb;
        },
        20000))
        << "the page never showed" << shot.Keep("page-never-showed");
#else
    (void)html;
    (void)rgb;
#endif
  }

  // A right click at the pointer, the main loop running between press and release as it
  // does for a person's click (the page's menu comes from the web process).
  void RightClickWhilePumping() {
    Xdotool({"mousedown", "3"});
    Pump(300);
    Xdotool({"mouseup", "3"});
    Pump(100);
  }

  int Calls(const std::string& hook) {
    return calls_[hook];
  }

  test::TempDir dir_;
  std::map<std::string, int> calls_;
#if TAVREL_HAVE_WEBVIEW
  std::unique_ptr<WebKitBrowserHost> host_;
#endif
  std::unique_ptr<CTavrelDlg> dlg_;
};

constexpr char kRedPage[] =
    "<html><body style='margin:0;background:#ff0000'>"
    "<script>document.onkeydown = function() { document.body.style.background = '#00ff00'; };"
    "</script></body></html>";

TEST_F(WindowGui, ExitKeysEndTheProgramAtOnce) {
  ShowPage(kRedPage, "255,0,0");
  // Q in either case, Escape and F2, also while the page has the focus.
  const char* keys[] = {"q", "shift+q", "Escape", "F2"};
  int expected = 0;
  for (const char* key : keys) {
    Key(key);
    ++expected;
    EXPECT_TRUE(PumpUntil([&] { return Calls("exitProgram") == expected; })) << key;
  }
  EXPECT_EQ(FindToplevel(kExitCaption), nullptr) << "no question before ending";
}

TEST_F(WindowGui, OtherKeysReachNeitherTheWindowNorThePage) {
  ShowPage(kRedPage, "255,0,0");
  for (const char* key : {"a", "F5", "ctrl+r", "Return", "F7", "ctrl+shift+i"}) Key(key);
  Pump(500);
  EXPECT_EQ(Calls("exitProgram"), 0);
  EXPECT_FALSE(dlg_->PanelVisible());
#if TAVREL_HAVE_WEBVIEW
  // The page's key handler would have turned it green.
  test::ScreenShot shot;
  ASSERT_TRUE(shot.Take("keys"));
  EXPECT_EQ(shot.PixelAt(kPageX, kPageY), "255,0,0");
#endif
}

TEST_F(WindowGui, F9TogglesThePanelWithTheStatusList) {
  LogLine(Gbk("HTTP服务器开始工作！"));
  LogRequest(3, "192.168.1.7", 50312, "GET / HTTP/1.1\r\n");
  EXPECT_FALSE(dlg_->PanelVisible());
  Key("F9");
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(dlg_->panel()); }));
  ASSERT_TRUE(PumpUntil([&] { return g_list_model_get_n_items(dlg_->statusLines()) >= 5; }));
  auto line = [&](guint i) {
    return std::string(gtk_string_list_get_string(GTK_STRING_LIST(dlg_->statusLines()), i));
  };
  EXPECT_EQ(line(0), "HTTP服务器开始工作！");
  EXPECT_EQ(line(1), "服务器连接 # 3 ");
  EXPECT_EQ(line(4), "     请求：GET / HTTP/1.1") << "the line end is not shown";
  // The list shows the line on the screen.
  Pump(300);
  EXPECT_NE(FindWidget(dlg_->panel(), "HTTP服务器开始工作！", GTK_TYPE_LABEL), nullptr);
  ASSERT_TRUE(test::ScreenShot().Take("panel"));
  Key("F9");
  EXPECT_TRUE(PumpUntil([&] { return !dlg_->PanelVisible(); }));
  EXPECT_EQ(Calls("exitProgram"), 0);
}

TEST_F(WindowGui, PanelShowsServiceStateAndCallsItsHooks) {
  EXPECT_EQ(std::string(gtk_label_get_text(dlg_->statusLabel())), "停止服务");
  EXPECT_TRUE(gtk_widget_get_sensitive(dlg_->startButton()));
  EXPECT_FALSE(gtk_widget_get_sensitive(dlg_->stopButton()));

  std::thread other([&] { dlg_->ShowServiceState(Gbk("侦听连接"), false, true); });
  other.join();
  ASSERT_TRUE(PumpUntil(
      [&] { return std::string(gtk_label_get_text(dlg_->statusLabel())) == "侦听连接"; }));
  EXPECT_FALSE(gtk_widget_get_sensitive(dlg_->startButton()));
  EXPECT_TRUE(gtk_widget_get_sensitive(dlg_->stopButton()));

  Click(dlg_->stopButton());
  Click(dlg_->startButton());
  EXPECT_EQ(Calls("stopService"), 1);
  EXPECT_EQ(Calls("startService"), 1);
  Click(FindWidget(dlg_->panel(), "关闭", GTK_TYPE_BUTTON));
  EXPECT_EQ(Calls("exitProgram"), 1);
}

// The sensitivity of each item of a popover menu, by its text.
std::map<std::string, bool> MenuItems(GtkPopover* menu) {
  std::map<std::string, bool> items;
  for (GtkWidget* w : test::Descendants(GTK_WIDGET(menu))) {
    if (GTK_IS_LABEL(w) || GTK_IS_BUTTON(w)) continue;
    std::string text = test::WidgetText(w);
    if (!text.empty()) items[text] = gtk_widget_is_sensitive(w);
  }
  return items;
}

TEST_F(WindowGui, RightClickOnThePageShowsTheTerminalMenuWithEveryItem) {
  ShowPage(kRedPage, "255,0,0");
  RightClickWhilePumping();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dlg_->pageMenu())); }));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(dlg_->windowMenu())));
  // The web view's own menu would be a popover inside the view.
  for (GtkWidget* w : test::Descendants(dlg_->page())) {
    EXPECT_FALSE(GTK_IS_POPOVER(w) && gtk_widget_get_visible(w)) << "the browser's own menu";
  }
  std::map<std::string, bool> expected = {
      {"关闭机器", true}, {"重启机器", true}, {"重启程序", true}, {"最小化", true}, {"退出", true}};
  EXPECT_EQ(MenuItems(dlg_->pageMenu()), expected);
  Pump(300);
  test::ScreenShot shot;
  ASSERT_TRUE(shot.Take("page-menu"));
  // Its corner lies at the pointer: the menu covers the pixels just right of and below it.
  EXPECT_NE(shot.PixelAt(kPageX + 20, kPageY + 10), "255,0,0");

  // Escape closes the open menu and does not end the program.
  Key("Escape");
  EXPECT_TRUE(PumpUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(dlg_->pageMenu())); }));
  EXPECT_EQ(Calls("exitProgram"), 0);

  // Choosing "关闭机器" there shuts the machine down without a question. (The pointer moves
  // first, as a hand would: after a menu closed by key, the first press at the unmoved
  // pointer does not reach the page under GTK on X11.)
  Xdotool({"mousemove", std::to_string(kPageX - 200), std::to_string(kPageY - 200)});
  Pump(100);
  RightClickWhilePumping();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dlg_->pageMenu())); }));
  Pump(200);
  Xdotool({"mousemove_relative", "--", "30", "20", "click", "1"});
  EXPECT_TRUE(PumpUntil([&] { return Calls("shutDownMachine") == 1; }));
}

TEST_F(WindowGui, RightClickOnThePanelShowsTheWindowMenuWithShutDownGrayed) {
  dlg_->TogglePanel();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_width(dlg_->panel()) > 0; }));
  // The panel's bottom-right corner: inside its margin, clear of every control.
  double x = 0, y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(dlg_->panel(), GTK_WIDGET(dlg_->window()),
                                               gtk_widget_get_width(dlg_->panel()) - 3,
                                               gtk_widget_get_height(dlg_->panel()) - 3, &x, &y));
  Xdotool({"mousemove", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y)),
           "click", "3"});
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dlg_->windowMenu())); }));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(dlg_->pageMenu())));
  std::map<std::string, bool> expected = {{"关闭机器", false},
                                          {"重启机器", true},
                                          {"重启程序", true},
                                          {"最小化", true},
                                          {"退出", true}};
  EXPECT_EQ(MenuItems(dlg_->windowMenu()), expected);
  Pump(300);
  ASSERT_TRUE(test::ScreenShot().Take("window-menu"));
  // The grayed item does nothing.
  gtk_widget_activate_action(GTK_WIDGET(dlg_->windowMenu()), "win.cmd-32776", nullptr);
  Pump(100);
  EXPECT_EQ(Calls("shutDownMachine"), 0);
}

// Answers the question titled `caption` (which must show `text`) with `button`.
void Answer(const std::string& caption, const std::string& text, const std::string& button) {
  GtkWindow* question = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (question = FindToplevel(caption)) != nullptr; })) << caption;
  EXPECT_NE(FindWidget(GTK_WIDGET(question), text, GTK_TYPE_LABEL), nullptr) << text;
  EXPECT_NE(FindWidget(GTK_WIDGET(question), "否", GTK_TYPE_BUTTON), nullptr);
  GtkWidget* b = FindWidget(GTK_WIDGET(question), button, GTK_TYPE_BUTTON);
  ASSERT_NE(b, nullptr) << button;
  Click(b);
  Pump(100);
  EXPECT_EQ(FindToplevel(caption), nullptr) << "the question closes";
}

TEST_F(WindowGui, MenuCommandsAskWhereTheyShouldAndCallTheirHooks) {
  GtkWidget* w = GTK_WIDGET(dlg_->window());
  gtk_widget_activate_action(w, "win.cmd-32775", nullptr);
  EXPECT_EQ(Calls("rebootMachine"), 1) << "no question before rebooting";
  gtk_widget_activate_action(w, "win.cmd-32776", nullptr);
  EXPECT_EQ(Calls("shutDownMachine"), 1);

  gtk_widget_activate_action(w, "win.cmd-32781", nullptr);
  Answer("重启确认", "您确认要重启信息发布终端吗?", "否");
  EXPECT_EQ(Calls("restartProgram"), 0);
  gtk_widget_activate_action(w, "win.cmd-32781", nullptr);
  Answer("重启确认", "您确认要重启信息发布终端吗?", "是");
  EXPECT_EQ(Calls("restartProgram"), 1);

  gtk_widget_activate_action(w, "win.cmd-32779", nullptr);
  Answer("退出确认", "您确认要退出信息发布终端吗?", "否");
  EXPECT_EQ(Calls("exitProgram"), 0) << "No leaves the program running";
  gtk_widget_activate_action(w, "win.cmd-32779", nullptr);
  Answer("退出确认", "您确认要退出信息发布终端吗?", "是");
  EXPECT_EQ(Calls("exitProgram"), 1);

  // Minimising needs a window manager; without one the window stays as it is.
  gtk_widget_activate_action(w, "win.cmd-32778", nullptr);
  Pump(100);
  EXPECT_EQ(Calls("exitProgram"), 1);
}

TEST_F(WindowGui, AboutBoxFromF1AndFromThePanel) {
  for (int way = 0; way < 2; ++way) {
    if (way == 0) {
      Key("F1");
    } else {
      Click(FindWidget(dlg_->panel(), "关于 Tavrel...", GTK_TYPE_BUTTON));
    }
    GtkWindow* about = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (about = FindToplevel("关于 Tavrel")) != nullptr; }));
    EXPECT_NE(FindWidget(GTK_WIDGET(about), "Tavrel 1.0 版", GTK_TYPE_LABEL), nullptr);
    bool hasIcon = false;
    for (GtkWidget* c : test::Descendants(GTK_WIDGET(about))) {
      if (GTK_IS_IMAGE(c) && gtk_image_get_icon_name(GTK_IMAGE(c)) &&
          std::string(gtk_image_get_icon_name(GTK_IMAGE(c))) == kIconName)
        hasIcon = true;
    }
    EXPECT_TRUE(hasIcon);
    if (way == 0) {
      Pump(300);
      ASSERT_TRUE(test::ScreenShot().Take("about"));
    }
    GtkWidget* ok = FindWidget(GTK_WIDGET(about), "确定", GTK_TYPE_BUTTON);
    ASSERT_NE(ok, nullptr);
    Click(ok);
    EXPECT_TRUE(PumpUntil([&] { return FindToplevel("关于 Tavrel") == nullptr; }));
  }
  EXPECT_EQ(Calls("exitProgram"), 0);
}

TEST_F(WindowGui, SetIpStoresTheTextExactlyAsTyped) {
  Values().SetBindAddress("0.0.0.0");
  GtkWidget* button = FindWidget(dlg_->panel(), "设置IP", GTK_TYPE_BUTTON);
  ASSERT_NE(button, nullptr);
  struct Case {
    const char* typed;
    const char* answer;
    const char* stored;
  } cases[] = {
      {"127.0.0.1", "Cancel", "0.0.0.0"},
      {"127.0.0.1", "OK", "127.0.0.1"},
      {" 10.0.0.300 x", "OK", " 10.0.0.300 x"},  // not checked
      {"", "OK", ""},
  };
  for (const auto& c : cases) {
    std::string before = Values().BindAddress();
    Click(button);
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (dialog = FindToplevel("设置IP")) != nullptr; }));
    EXPECT_NE(FindWidget(GTK_WIDGET(dialog), "IP地址：", GTK_TYPE_LABEL), nullptr);
    GtkWidget* entry = nullptr;
    for (GtkWidget* w : test::Descendants(GTK_WIDGET(dialog))) {
      if (GTK_IS_ENTRY(w)) entry = w;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(entry))), before) << "pre-filled";
    gtk_editable_set_text(GTK_EDITABLE(entry), c.typed);
    Click(FindWidget(GTK_WIDGET(dialog), c.answer, GTK_TYPE_BUTTON));
    EXPECT_TRUE(PumpUntil([&] { return FindToplevel("设置IP") == nullptr; }));
    EXPECT_EQ(Values().BindAddress(), c.stored) << c.typed << " " << c.answer;
  }
}

TEST_F(WindowGui, ChosenFileMakesItsDirectoryTheWebRoot) {
  Values().SetWebRoot("/srv/old/");
  dlg_->RefreshPathLabel();
  EXPECT_EQ(std::string(gtk_label_get_text(dlg_->pathLabel())), "服务器路径：/srv/old/");
  dlg_->ApplyChosenWebRootFile("/srv/网页/Default.htm/Default.htm");
  EXPECT_EQ(Values().WebRoot(), "/srv/网页/Default.htm/");
  EXPECT_EQ(std::string(gtk_label_get_text(dlg_->pathLabel())),
            "服务器路径：/srv/网页/Default.htm/");

  // "设置路径" opens the chooser; cancelling it keeps the root.
  Click(FindWidget(dlg_->panel(), "设置路径", GTK_TYPE_BUTTON));
  GtkWindow* chooser = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (chooser = FindToplevel("打开")) != nullptr; }));
  GtkWidget* cancel = FindWidget(GTK_WIDGET(chooser), "取消(_C)", GTK_TYPE_BUTTON);
  ASSERT_NE(cancel, nullptr);
  Click(cancel);
  EXPECT_TRUE(PumpUntil([&] { return FindToplevel("打开") == nullptr; }));
  EXPECT_EQ(Values().WebRoot(), "/srv/网页/Default.htm/");
}

}  // namespace
}  // namespace tavrel
