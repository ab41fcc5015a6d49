// CTavrelDlg: the terminal's main window on GTK 4.
//
// Map: construction (window, overlay, page); the service panel; the menus and their
// commands; the keys; the status list; the dialogs of the panel.
#include "app/window/tavrel_dlg.h"

#include <cassert>
#include <utility>

#include "app/window/main_loop_queue.h"
#include "app/window/window_dialogs.h"
#include "config/settings.h"
#include "platform/codepage.h"

namespace tavrel {
namespace {

constexpr char kWindowTitle[] = "Tavrel";
// Prefix of the path label; RefreshPathLabel puts the web root, as Values() holds it, right after
// it.
constexpr char kPathLabelPrefix[] = "服务器路径：";
// The status label until ShowServiceState sets another one.
constexpr char kStoppedLabel[] = "停止服务";
// The panel's size in pixels: the two labels and the row of six buttons at 9pt fit its
// width, and the status list takes the height that remains.
constexpr int kPanelWidth = 560;
constexpr int kPanelHeight = 420;
// Used as the spacing between the panel's rows, as the body's inner margins and as the panel's
// inset from the window's top-left corner; the button row uses half of it, 4 px.
constexpr int kPanelMargin = 8;

// The selectors match the class added in BuildPanel and the class the placeholder page adds to
// itself. InstallCss installs them once for the default display.
constexpr char kPanelCss[] =
    ".tavrel-panel { background-color: #ececec; border: 1px solid #808080;"
    "  font-family: \"SimSun\", \"宋体\", \"Droid Sans Fallback\", sans-serif; font-size: 9pt; }"
    ".tavrel-panel list { background-color: #ffffff; }"
    ".tavrel-page-placeholder { background-color: #000000; }";

// The menu's items in their order.
struct MenuItemDef {
  // The item's text in the popup.
  const char* label;
  // Names the window action ("cmd-<id>") and selects the case in RunMenuCommand.
  MenuCommand id;
};
// BuildMenus walks this array twice, once for the actions and once for the popup, so the order
// here is the menu's order. A new entry also needs a case in RunMenuCommand; otherwise its default
// case ignores it.
constexpr MenuItemDef kMenuItems[] = {
    {"关闭机器", kCmdShutDownMachine},
    {"重启机器", kCmdRebootMachine},
    {"重启程序", kCmdRestartProgram},
    {"最小化", kCmdMinimize},
    {"退出", kCmdExit},
};

// For example, kCmdExit gives "cmd-32779". The menu model refers to it as "win.cmd-32779" because
// the group is inserted under "win".
std::string ActionName(int id) {
  return "cmd-" + std::to_string(id);
}

// Runs a hook; nothing it throws crosses the GTK callback that called it.
void RunHook(const std::function<void()>& hook) {
  // Calling an empty std::function would throw, so an unset hook is skipped here.
  if (!hook) return;
  // Every exception is swallowed without a trace, because unwinding must not pass through GTK's C
  // frames.
  try {
    hook();
  } catch (...) {
  }
}

// A status-list line as shown: UTF-8, without the line end a request text keeps.
std::string ShownLine(const std::string& gbkLine) {
  // Only trailing CR and LF are removed. For example, "GET /\r\n" becomes "GET /", while line ends
  // inside the text stay.
  std::string u = GbkToUtf8(gbkLine);
  while (!u.empty() && (u.back() == '\n' || u.back() == '\r')) u.pop_back();
  return u;
}

void InstallCss() {
  // The static flag means that a second window in the same process adds no second provider.
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* css = gtk_css_provider_new();
  // A length of -1 means the text runs up to its terminating NUL.
  gtk_css_provider_load_from_data(css, kPanelCss, -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display holds its own reference to the provider, so dropping ours keeps the rules in
  // force.
  g_object_unref(css);
}

}  // namespace

// alive_ points back at this object. Callbacks that may run later copy it as a weak_ptr, and the
// destructor resets it so that those callbacks find it expired.
CTavrelDlg::CTavrelDlg(WindowHooks hooks, GtkWidget* page)
    : hooks_(std::move(hooks)),
      page_(page),
      logSink_(std::make_shared<WindowLogSink>()),
      alive_(std::make_shared<CTavrelDlg*>(this)) {
  // This also holds before the loop first runs, when no thread owns the context yet.
  assert(OnMainLoopThread());
  assert(page != nullptr && gtk_widget_get_parent(page) == nullptr);
  InstallProgramIcon();
  InstallCss();
  // Ctrl+Shift+I/D would open GTK's inspector over the page. GTK 4.8 has no such setting
  // (its binding is off unless the user's GSettings turn it on) and the key controller
  // swallows both keys before the window's own shortcuts see them.
  GtkSettings* settings = gtk_settings_get_default();
  // The property is looked up first because g_object_set on a property the class lacks only warns
  // and sets nothing.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings),
                                   "gtk-enable-inspector-keybinding")) {
    g_object_set(settings, "gtk-enable-inspector-keybinding", FALSE, nullptr);
  }

  window_ = GTK_WINDOW(gtk_window_new());
  // This is our own reference, so window_ stays valid after gtk_window_destroy until the
  // destructor drops it.
  g_object_ref(window_);
  gtk_window_set_title(window_, kWindowTitle);
  gtk_window_set_icon_name(window_, kIconName);
  gtk_window_set_decorated(window_, FALSE);
  // Returning TRUE stops GTK from destroying the window itself; ending the program goes through
  // the exit hook instead.
  g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                     static_cast<CTavrelDlg*>(self)->ExitProgram();
                     return TRUE;
                   }),
                   this);

  // The page is the overlay's main child and fills the window; the panel and both popovers lie
  // above it.
  overlay_ = gtk_overlay_new();
  gtk_widget_set_hexpand(page_, TRUE);
  gtk_widget_set_vexpand(page_, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), page_);
  gtk_window_set_child(window_, overlay_);

  BuildPanel();
  BuildMenus();
  InstallKeys();
  RefreshPathLabel();
  gtk_label_set_text(statusLabel_, kStoppedLabel);
  gtk_widget_set_sensitive(startButton_, TRUE);
  gtk_widget_set_sensitive(stopButton_, FALSE);

  // The consumer is set before the sink is registered, so no entry reaches a sink that has no
  // consumer. The destructor undoes the two steps in reverse order.
  logSink_->SetConsumer(
      [this](const std::vector<std::string>& lines) { AppendStatusLines(lines); });
  AddLogSink(logSink_);
}

CTavrelDlg::~CTavrelDlg() {
  assert(OnMainLoopThread());
  // The sink leaves the log first, so the log delivers no further entries to it.
  RemoveLogSink(logSink_);
  // Other shared_ptr copies may keep the sink alive, so it must stop holding a pointer to this
  // window.
  logSink_->SetConsumer(nullptr);
  // From here on, pending ShowServiceState work, the exit question and the web-root chooser drop
  // their results.
  alive_.reset();
  // An open menu holds a grab of the seat: close it before it goes. The popovers hang on
  // the overlay without being its managed children.
  gtk_popover_popdown(pageMenu_);
  gtk_popover_popdown(windowMenu_);
  // The popovers were parented with gtk_widget_set_parent, so the overlay will not remove them on
  // its own.
  gtk_widget_unparent(GTK_WIDGET(pageMenu_));
  gtk_widget_unparent(GTK_WIDGET(windowMenu_));
  gtk_window_destroy(window_);
  g_object_unref(window_);
  // actions_ comes from g_simple_action_group_new, and statusLines_ holds the extra reference
  // taken in NewStatusList.
  g_object_unref(actions_);
  g_object_unref(statusLines_);
}

void CTavrelDlg::Show() {
  assert(OnMainLoopThread());
  // Without a window manager (kiosk sessions, Xvfb) full-screen alone leaves a small
  // window: the default size is the monitor's.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GListModel* monitors = gdk_display_get_monitors(display);
  if (g_list_model_get_n_items(monitors) > 0) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_set_default_size(window_, area.width, area.height);
    g_object_unref(monitor);
  }
  // Full-screen is requested before present, so the window maps full-screen from the start.
  gtk_window_fullscreen(window_);
  gtk_window_present(window_);
  // Keys still pass the window's capture-phase controller before they reach the page.
  gtk_widget_grab_focus(page_);
}

// --- The service panel -------------------------------------------------------------

void CTavrelDlg::BuildPanel() {
  panel_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, kPanelMargin);
  gtk_widget_add_css_class(panel_, "tavrel-panel");
  // This is a minimum size. START alignment stops the overlay from stretching the panel, so it
  // stays 560×420 at the top-left corner, inset by 8 px.
  gtk_widget_set_size_request(panel_, kPanelWidth, kPanelHeight);
  gtk_widget_set_halign(panel_, GTK_ALIGN_START);
  gtk_widget_set_valign(panel_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(panel_, kPanelMargin);
  gtk_widget_set_margin_start(panel_, kPanelMargin);

  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, kPanelMargin);
  gtk_widget_set_margin_top(body, kPanelMargin);
  gtk_widget_set_margin_bottom(body, kPanelMargin);
  gtk_widget_set_margin_start(body, kPanelMargin);
  gtk_widget_set_margin_end(body, kPanelMargin);
  // The body takes the panel's height, and the status list's scroller takes whatever height the
  // labels and button row leave.
  gtk_widget_set_vexpand(body, TRUE);
  gtk_box_append(GTK_BOX(panel_), body);

  pathLabel_ = GTK_LABEL(gtk_label_new(""));
  gtk_label_set_xalign(pathLabel_, 0);
  // A middle ellipsis keeps both the prefix and the end of a long web root readable.
  gtk_label_set_ellipsize(pathLabel_, PANGO_ELLIPSIZE_MIDDLE);
  gtk_box_append(GTK_BOX(body), GTK_WIDGET(pathLabel_));
  statusLabel_ = GTK_LABEL(gtk_label_new(""));
  gtk_label_set_xalign(statusLabel_, 0);
  gtk_box_append(GTK_BOX(body), GTK_WIDGET(statusLabel_));
  gtk_box_append(GTK_BOX(body), NewButtonRow());
  gtk_box_append(GTK_BOX(body), NewStatusList());
  InstallPanelMenuClick();

  // Hidden at first; TogglePanel (F9) shows it.
  gtk_widget_set_visible(panel_, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), panel_);
}

GtkWidget* CTavrelDlg::NewButtonRow() {
  // The panel's buttons in their order: what a click does, and the member that keeps the
  // button when its enabled state changes later.
  struct ButtonDef {
    const char* label;
    void (CTavrelDlg::*click)();
    GtkWidget* CTavrelDlg::*kept;
  };
  static constexpr ButtonDef kButtons[] = {
      {"开始服务", &CTavrelDlg::RunStartServiceHook, &CTavrelDlg::startButton_},
      {"停止服务", &CTavrelDlg::RunStopServiceHook, &CTavrelDlg::stopButton_},
      {"设置路径", &CTavrelDlg::SetWebRootFromDialog, nullptr},
      {"设置IP", &CTavrelDlg::SetBindAddressFromDialog, nullptr},
      {"关于 Tavrel...", &CTavrelDlg::ShowAbout, nullptr},
      {"关闭", &CTavrelDlg::ExitProgram, nullptr},
  };
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kPanelMargin / 2);
  for (const ButtonDef& def : kButtons) {
    GtkWidget* button = gtk_button_new_with_label(def.label);
    // const_cast is needed only because the data slot takes a gpointer; the callback reads the
    // entry back as const.
    g_object_set_data(G_OBJECT(button), "tavrel-button", const_cast<ButtonDef*>(&def));
    // A single callback serves all six buttons: it reads the button's entry and calls that member
    // function on the dialog.
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer self) {
                       const auto* clicked = static_cast<const ButtonDef*>(
                           g_object_get_data(G_OBJECT(b), "tavrel-button"));
                       (static_cast<CTavrelDlg*>(self)->*clicked->click)();
                     }),
                     this);
    // Only the start and stop buttons are kept, since they are the only ones whose sensitivity the
    // constructor and ShowServiceState change.
    if (def.kept != nullptr) this->*def.kept = button;
    gtk_box_append(GTK_BOX(row), button);
  }
  return row;
}

void CTavrelDlg::RunStartServiceHook() {
  RunHook(hooks_.startService);
}

void CTavrelDlg::RunStopServiceHook() {
  RunHook(hooks_.stopService);
}

GtkWidget* CTavrelDlg::NewStatusList() {
  // A list view over a string list, so that a long run's lines cost strings, not widgets.
  statusLines_ = gtk_string_list_new(nullptr);
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  // One label is made per visible row and reused for other lines through "bind". Markup is off, so
  // lines containing '<' or '&' show as plain text.
  g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                     GtkWidget* label = gtk_label_new("");
                     gtk_label_set_xalign(GTK_LABEL(label), 0);
                     gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
                     gtk_list_item_set_child(item, label);
                   }),
                   nullptr);
  // Fills a recycled row's label with the string at its position.
  g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                     auto* line = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                     gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)),
                                        gtk_string_object_get_string(line));
                   }),
                   nullptr);
  // The selection model and the list view take the list and the factory.
  GtkNoSelection* selection = gtk_no_selection_new(G_LIST_MODEL(statusLines_));
  // Our own reference, held until the destructor, because the model reference passed above now
  // belongs to the selection model.
  g_object_ref(statusLines_);
  GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
  gtk_widget_set_vexpand(scroller, TRUE);

  // The list follows the newest line while it is scrolled to its end.
  statusScroll_ = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  // Following stays on while the visible bottom is within 1 px of the end. For example, value 380
  // + page 100 = 480 ≥ upper 481 − 1, so it follows; scrolling up to 300 turns following off.
  g_signal_connect(statusScroll_, "value-changed", G_CALLBACK(+[](GtkAdjustment* a, gpointer self) {
                     static_cast<CTavrelDlg*>(self)->followNewestLine_ =
                         gtk_adjustment_get_value(a) + gtk_adjustment_get_page_size(a) >=
                         gtk_adjustment_get_upper(a) - 1;
                   }),
                   this);
  // "changed" fires when appended lines raise upper. With upper 500 and page 100 the value becomes
  // 400, and the resulting value-changed keeps following on.
  g_signal_connect(statusScroll_, "changed", G_CALLBACK(+[](GtkAdjustment* a, gpointer self) {
                     if (!static_cast<CTavrelDlg*>(self)->followNewestLine_) return;
                     gtk_adjustment_set_value(
                         a, gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a));
                   }),
                   this);
  return scroller;
}

void CTavrelDlg::InstallPanelMenuClick() {
  // A right click on the panel (the window outside the page) shows the window's menu.
  GtkGesture* rightClick = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(rightClick), GDK_BUTTON_SECONDARY);
  g_signal_connect(rightClick, "pressed",
                   G_CALLBACK(+[](GtkGestureClick* g, int, double x, double y, gpointer self) {
                     auto* dlg = static_cast<CTavrelDlg*>(self);
                     GtkWidget* from = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
                     double wx = x;
                     double wy = y;
                     // Translated from panel to window coordinates, because ShowWindowMenu takes
                     // window coordinates and translates them again to the overlay.
                     gtk_widget_translate_coordinates(from, GTK_WIDGET(dlg->window_), x, y, &wx,
                                                      &wy);
                     dlg->ShowWindowMenu(wx, wy);
                     // Claiming the sequence keeps the click from going further.
                     gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                   }),
                   this);
  gtk_widget_add_controller(panel_, GTK_EVENT_CONTROLLER(rightClick));
}

void CTavrelDlg::AppendStatusLines(const std::vector<std::string>& gbkLines) {
  for (const auto& line : gbkLines) {
    // The string list copies the text, so the temporary from ShownLine may go at once.
    gtk_string_list_append(statusLines_, ShownLine(line).c_str());
  }
}

void CTavrelDlg::ShowServiceState(const std::string& gbkStatusLabel, bool startEnabled,
                                  bool stopEnabled) {
  std::weak_ptr<CTavrelDlg*> alive = alive_;
  // The GBK-to-UTF-8 conversion runs on the calling thread; only copies of the label and flags
  // cross to the GTK thread.
  RunOnMainLoop([alive, label = GbkToUtf8(gbkStatusLabel), startEnabled, stopEnabled] {
    // Both the destructor and this work run on the GTK thread, so a successful lock means the
    // window exists for the whole of this work.
    auto dlg = alive.lock();
    if (!dlg) return;
    gtk_label_set_text((*dlg)->statusLabel_, label.c_str());
    gtk_widget_set_sensitive((*dlg)->startButton_, startEnabled);
    gtk_widget_set_sensitive((*dlg)->stopButton_, stopEnabled);
  });
}

void CTavrelDlg::RefreshPathLabel() {
  assert(OnMainLoopThread());
  std::string text = kPathLabelPrefix + Values().WebRoot();
  gtk_label_set_text(pathLabel_, text.c_str());
}

void CTavrelDlg::TogglePanel() {
  assert(OnMainLoopThread());
  gtk_widget_set_visible(panel_, !gtk_widget_get_visible(panel_));
}

bool CTavrelDlg::PanelVisible() const {
  return gtk_widget_get_visible(panel_);
}

// --- Menus -------------------------------------------------------------------------

void CTavrelDlg::BuildMenus() {
  actions_ = g_simple_action_group_new();
  for (const auto& item : kMenuItems) {
    // An action without a parameter type, for example "cmd-32779".
    GSimpleAction* action = g_simple_action_new(ActionName(item.id).c_str(), nullptr);
    // The id stored on the action lets one activate callback serve all five items.
    g_object_set_data(G_OBJECT(action), "tavrel-command", GINT_TO_POINTER(item.id));
    g_signal_connect(action, "activate",
                     G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer self) {
                       int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(a), "tavrel-command"));
                       static_cast<CTavrelDlg*>(self)->RunMenuCommand(id);
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(actions_), G_ACTION(action));
    // The action map holds its own reference.
    g_object_unref(action);
  }
  gtk_widget_insert_action_group(GTK_WIDGET(window_), "win", G_ACTION_GROUP(actions_));

  // One popup, "客户端设置", holding the five items.
  GMenu* popup = g_menu_new();
  for (const auto& item : kMenuItems) {
    std::string action = "win." + ActionName(item.id);
    g_menu_append(popup, item.label, action.c_str());
  }
  // Both popovers share one model and one set of actions. The shut-down action's enabled state is
  // therefore shared too, which is why PopUp sets it before each popup.
  for (GtkPopover** menu : {&pageMenu_, &windowMenu_}) {
    *menu = GTK_POPOVER(gtk_popover_menu_new_from_model(G_MENU_MODEL(popup)));
    gtk_popover_set_has_arrow(*menu, FALSE);
    gtk_popover_set_position(*menu, GTK_POS_BOTTOM);
    gtk_widget_set_halign(GTK_WIDGET(*menu), GTK_ALIGN_START);
    gtk_widget_set_parent(GTK_WIDGET(*menu), overlay_);
  }
  // The popovers hold the model.
  g_object_unref(popup);
}

void CTavrelDlg::PopUp(GtkPopover* menu, double x, double y, bool shutDownEnabled) {
  assert(OnMainLoopThread());
  GAction* shutDown =
      g_action_map_lookup_action(G_ACTION_MAP(actions_), ActionName(kCmdShutDownMachine).c_str());
  // Whichever menu opens next shows the value set here.
  g_simple_action_set_enabled(G_SIMPLE_ACTION(shutDown), shutDownEnabled);
  // Closing both first means at most one menu is open, and a menu opened again moves to the new
  // point.
  gtk_popover_popdown(pageMenu_);
  gtk_popover_popdown(windowMenu_);
  // The menu's top-left corner lies at the point.
  GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(menu, &at);
  gtk_popover_popup(menu);
}

void CTavrelDlg::ShowPageMenu(double x, double y) {
  double ox = x, oy = y;
  // Translated to overlay coordinates because the popovers are parented to the overlay.
  gtk_widget_translate_coordinates(page_, overlay_, x, y, &ox, &oy);
  PopUp(pageMenu_, ox, oy, true);
}

void CTavrelDlg::ShowWindowMenu(double x, double y) {
  double ox = x, oy = y;
  gtk_widget_translate_coordinates(GTK_WIDGET(window_), overlay_, x, y, &ox, &oy);
  PopUp(windowMenu_, ox, oy, false);
}

bool CTavrelDlg::MenuOpen() const {
  return gtk_widget_get_visible(GTK_WIDGET(pageMenu_)) ||
         gtk_widget_get_visible(GTK_WIDGET(windowMenu_));
}

void CTavrelDlg::RunMenuCommand(int id) {
  assert(OnMainLoopThread());
  switch (id) {
    case kCmdShutDownMachine:
      RunHook(hooks_.shutDownMachine);
      break;
    case kCmdRebootMachine:
      RunHook(hooks_.rebootMachine);
      break;
    case kCmdRestartProgram:
      AskYesNo(window_, kRestartQuestion, kRestartCaption,
               [restart = hooks_.restartProgram] { RunHook(restart); });
      break;
    case kCmdMinimize:
      gtk_window_minimize(window_);
      break;
    case kCmdExit: {
      // The answer may come after the window is gone; the weak pointer then drops it.
      std::weak_ptr<CTavrelDlg*> alive = alive_;
      AskYesNo(window_, kExitQuestion, kExitCaption, [alive] {
        if (auto dlg = alive.lock()) (*dlg)->ExitProgram();
      });
      break;
    }
    // An unknown id does nothing.
    default:
      break;
  }
}

void CTavrelDlg::ExitProgram() {
  RunHook(hooks_.exitProgram);
}

// --- Keys --------------------------------------------------------------------------

void CTavrelDlg::InstallKeys() {
  GtkEventController* keys = gtk_event_controller_key_new();
  // The capture phase runs this controller on the window before any handler on the page.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                                  gpointer self) -> gboolean {
                     return static_cast<CTavrelDlg*>(self)->OnKeyPressed(keyval);
                   }),
                   this);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys);
}

bool CTavrelDlg::OnKeyPressed(guint keyval) {
  // An open menu takes its own keys (arrows, Return, Escape to close it).
  if (MenuOpen()) return false;
  // Upper-casing makes 'q' and 'Q' both match GDK_KEY_Q; function keys and Escape are unchanged.
  switch (gdk_keyval_to_upper(keyval)) {
    case GDK_KEY_Escape:
    case GDK_KEY_Q:
    case GDK_KEY_F2:
      ExitProgram();
      break;
    case GDK_KEY_F9:
      TogglePanel();
      break;
    case GDK_KEY_F1:
      ShowAbout();
      break;
    default:
      break;
  }
  return true;  // the page acts on no key
}

// --- Dialogs -----------------------------------------------------------------------

void CTavrelDlg::ShowAbout() {
  ShowAboutBox(window_);
}

void CTavrelDlg::SetWebRootFromDialog() {
  // The chooser answers later, possibly after the window is destroyed, so it holds only the weak
  // pointer.
  std::weak_ptr<CTavrelDlg*> alive = alive_;
  ChooseWebRootFile(window_, Values().WebRoot(), [alive](const std::string& path) {
    if (auto dlg = alive.lock()) (*dlg)->ApplyChosenWebRootFile(path);
  });
}

void CTavrelDlg::ApplyChosenWebRootFile(const std::string& utf8FilePath) {
  std::string root = WebRootOfChosenFile(utf8FilePath);
  // An empty result changes neither the settings nor the label.
  if (root.empty()) return;
  Values().SetWebRoot(root);
  RefreshPathLabel();
}

void CTavrelDlg::SetBindAddressFromDialog() {
  // The bind address is stored as GBK while the dialog works in UTF-8, so it is converted on the
  // way in and on the way out. The callback writes only to the settings and needs no window.
  CSetIPDlg::Show(window_, GbkToUtf8(Values().BindAddress()),
                  [](const std::string& text) { Values().SetBindAddress(Utf8ToGbk(text)); });
}

}  // namespace tavrel
