// The main window's dialogs on GTK 4.
//
// Map: the dialog frame (NewDialogWindow) that every modal window below shares; the
// program icon; AskYesNo; the About box; CSetIPDlg; the web-root chooser.
#include "app/window/window_dialogs.h"

#include <memory>
#include <utility>
#include <vector>

// The resource bundle that InstallProgramIcon registers before pointing the icon theme at
// kIconResourcePath.
extern "C" GResource* tavrel_window_get_resource(void);

namespace tavrel {
namespace {

// The resource folder that the display's icon theme searches for kIconName once InstallProgramIcon
// has added it.
constexpr char kIconResourcePath[] = "/org/tavrel/icons";
// The icon's size in the About box (pixels).
constexpr int kAboutIconPixels = 48;
// Room around a dialog's content (pixels).
constexpr int kDialogMargin = 16;

// Answers of a dialog frame: the positive one runs the callback, the negative one (and
// closing from the title bar) does not.
enum Response { kResponseNegative = 0, kResponsePositive = 1 };

// The callback of one dialog frame; stored on its window, freed with it.
struct DialogState {
  // May be empty (the About box passes nullptr); Answer checks it before calling.
  std::function<void(GtkWindow*)> onPositive;
  // Set by the first answer, so a second click or a close-request on the same window does nothing.
  bool answered = false;
};

// Object-data keys: kStateKey holds the window's DialogState, and kResponseKey holds each button's
// Response stored as a pointer-sized int.
constexpr char kStateKey[] = "tavrel-dialog-state";
constexpr char kResponseKey[] = "tavrel-dialog-response";

// Shared by the buttons and the title bar's close. It looks up the window's state, ignores a
// missing or already answered one, runs the callback only for the positive answer, then destroys
// the window.
void Answer(GtkWindow* dialog, int response) {
  auto* state = static_cast<DialogState*>(g_object_get_data(G_OBJECT(dialog), kStateKey));
  if (!state || state->answered) return;
  state->answered = true;
  // The callback runs first: it may read the dialog's widgets (the IP entry).
  if (response == kResponsePositive && state->onPositive) {
    try {
      state->onPositive(dialog);
    } catch (...) {
      // An exception never crosses a GTK callback; the dialog still closes.
    }
  }
  // Destroying the window frees DialogState through the notify set with g_object_set_data_full, so
  // state must not be touched after this line.
  gtk_window_destroy(dialog);
}

void OnButtonClicked(GtkButton* button, gpointer dialog) {
  // A button without stored data reads back as 0, which is kResponseNegative.
  int response = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kResponseKey));
  Answer(GTK_WINDOW(dialog), response);
}

gboolean OnCloseRequest(GtkWindow* dialog, gpointer) {
  Answer(dialog, kResponseNegative);
  // Returning TRUE stops GTK's own close handling on a window that Answer has just destroyed.
  return TRUE;  // Answer destroyed it already
}

struct DialogButton {
  const char* label;
  int response;
};

// A modal window over `parent` with a title bar showing `caption`, `content` above a row
// of buttons (right-aligned), the first button the default one. Returns the window,
// shown.
GtkWindow* NewDialogWindow(GtkWindow* parent, const char* caption, GtkWidget* content,
                           const std::vector<DialogButton>& buttons,
                           std::function<void(GtkWindow*)> onPositive) {
  GtkWindow* dialog = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(dialog, caption);
  gtk_window_set_titlebar(dialog, gtk_header_bar_new());
  gtk_window_set_modal(dialog, TRUE);
  gtk_window_set_resizable(dialog, FALSE);
  gtk_window_set_hide_on_close(dialog, FALSE);
  if (parent) {
    gtk_window_set_transient_for(dialog, parent);
    // A dialog goes away with its parent, and its DialogState is freed with it without the
    // callback running.
    gtk_window_set_destroy_with_parent(dialog, TRUE);
  }
  // Heap-allocated and owned by the window: the deleter lambda runs when the window drops the
  // data.
  auto* state = new DialogState{std::move(onPositive)};
  g_object_set_data_full(G_OBJECT(dialog), kStateKey, state,
                         [](gpointer p) { delete static_cast<DialogState*>(p); });
  g_signal_connect(dialog, "close-request", G_CALLBACK(OnCloseRequest), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kDialogMargin);
  gtk_widget_set_margin_top(box, kDialogMargin);
  gtk_widget_set_margin_bottom(box, kDialogMargin);
  gtk_widget_set_margin_start(box, kDialogMargin);
  gtk_widget_set_margin_end(box, kDialogMargin);
  gtk_box_append(GTK_BOX(box), content);

  // Buttons sit half a margin apart, so 16 / 2 = 8 pixels.
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kDialogMargin / 2);
  gtk_widget_set_halign(row, GTK_ALIGN_END);
  bool first = true;
  for (const auto& def : buttons) {
    GtkWidget* button = gtk_button_new_with_label(def.label);
    g_object_set_data(G_OBJECT(button), kResponseKey, GINT_TO_POINTER(def.response));
    // The dialog is passed as user data; the button lives inside it, so the pointer is valid
    // whenever the button can be clicked.
    g_signal_connect(button, "clicked", G_CALLBACK(OnButtonClicked), dialog);
    gtk_box_append(GTK_BOX(row), button);
    // Only the first button becomes the default (Enter activates it) and gets the suggested-action
    // style: "是" in AskYesNo, "OK" in CSetIPDlg.
    if (first) {
      gtk_window_set_default_widget(dialog, button);
      gtk_widget_add_css_class(button, "suggested-action");
      first = false;
    }
  }
  gtk_box_append(GTK_BOX(box), row);
  gtk_window_set_child(dialog, box);
  gtk_window_present(dialog);
  return dialog;
}

GtkWidget* NewIconImage() {
  GtkWidget* image = gtk_image_new_from_icon_name(kIconName);
  gtk_image_set_pixel_size(GTK_IMAGE(image), kAboutIconPixels);
  return image;
}

}  // namespace

void InstallProgramIcon() {
  static bool installed = false;
  // The flag is set before registering, so later calls return at once even when the first call
  // found no display.
  if (installed) return;
  installed = true;
  g_resources_register(tavrel_window_get_resource());
  GdkDisplay* display = gdk_display_get_default();
  // Without a default display, only the default icon name is set.
  if (display) {
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display), kIconResourcePath);
  }
  gtk_window_set_default_icon_name(kIconName);
}

GtkWindow* AskYesNo(GtkWindow* parent, const std::string& utf8Text, const std::string& utf8Caption,
                    std::function<void()> onYes) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kDialogMargin);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-question");
  gtk_image_set_icon_size(GTK_IMAGE(icon), GTK_ICON_SIZE_LARGE);
  gtk_box_append(GTK_BOX(content), icon);
  gtk_box_append(GTK_BOX(content), gtk_label_new(utf8Text.c_str()));
  // An empty onYes makes "是" behave like "否", apart from which button was pressed.
  return NewDialogWindow(parent, utf8Caption.c_str(), content,
                         {{"是", kResponsePositive}, {"否", kResponseNegative}},
                         [onYes = std::move(onYes)](GtkWindow*) {
                           if (onYes) onYes();
                         });
}

GtkWindow* ShowAboutBox(GtkWindow* parent) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kDialogMargin);
  gtk_box_append(GTK_BOX(content), NewIconImage());
  GtkWidget* text = gtk_label_new(kAboutText);
  gtk_widget_set_valign(text, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(content), text);
  // With a null callback, "确定" only closes the box.
  return NewDialogWindow(parent, kAboutCaption, content, {{"确定", kResponsePositive}}, nullptr);
}

GtkWindow* CSetIPDlg::Show(GtkWindow* parent, const std::string& utf8Current,
                           std::function<void(const std::string& utf8Text)> onOk) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kDialogMargin / 2);
  gtk_box_append(GTK_BOX(content), gtk_label_new("IP地址："));
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), utf8Current.c_str());
  // Enter in the entry activates the default "OK" button, which reads the entry's text.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_widget_set_hexpand(entry, TRUE);
  gtk_box_append(GTK_BOX(content), entry);
  GtkWindow* dialog = NewDialogWindow(parent, "设置IP", content,
                                      {{"OK", kResponsePositive}, {"Cancel", kResponseNegative}},
                                      [entry, onOk = std::move(onOk)](GtkWindow*) {
                                        if (onOk) onOk(gtk_editable_get_text(GTK_EDITABLE(entry)));
                                      });
  // Focus is taken after the dialog is presented, so typing goes straight into the entry.
  gtk_widget_grab_focus(entry);
  return dialog;
}

namespace {

struct ChooserState {
  std::function<void(const std::string&)> onAccept;
};

void OnChooserResponse(GtkNativeDialog* native, int response, gpointer data) {
  // Takes ownership of the ChooserState allocated in ChooseWebRootFile; it is freed when this
  // handler returns, whatever the answer.
  std::unique_ptr<ChooserState> state(static_cast<ChooserState*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native));
    // g_file_get_path returns null for a file with no local path; onAccept is then not called.
    char* path = file ? g_file_get_path(file) : nullptr;
    if (path && state->onAccept) {
      try {
        state->onAccept(path);
      } catch (...) {
        // An exception never crosses a GTK callback.
      }
    }
    g_free(path);
    if (file) g_object_unref(file);
  }
  gtk_native_dialog_destroy(native);
  // Drops the reference that gtk_file_chooser_native_new returned, which ChooseWebRootFile never
  // released.
  g_object_unref(native);  // the reference ChooseWebRootFile kept
}

}  // namespace

void ChooseWebRootFile(GtkWindow* parent, const std::string& utf8CurrentRoot,
                       std::function<void(const std::string& utf8FilePath)> onAccept) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      "打开", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "打开(_O)", "取消(_C)");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);

  GtkFileFilter* pages = gtk_file_filter_new();
  gtk_file_filter_set_name(pages, "网页文件 (*.htm;*.html)");
  gtk_file_filter_add_pattern(pages, "*.htm");
  gtk_file_filter_add_pattern(pages, "*.html");
  gtk_file_chooser_add_filter(chooser, pages);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "所有文件 (*.*)");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
  // Drops this function's own references once the filters have been handed to the chooser.
  g_object_unref(pages);
  g_object_unref(all);

  // With root "/srv/pages", "/srv/pages/Default.htm" is selected if it exists. Otherwise the
  // chooser opens in "/srv/pages" if that exists, and otherwise in its own default. An empty root
  // skips all of this.
  if (!utf8CurrentRoot.empty()) {
    GFile* folder = g_file_new_for_path(utf8CurrentRoot.c_str());
    GFile* page = g_file_get_child(folder, "Default.htm");
    if (g_file_query_exists(page, nullptr)) {
      gtk_file_chooser_set_file(chooser, page, nullptr);
    } else if (g_file_query_exists(folder, nullptr)) {
      gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
    }
    g_object_unref(page);
    g_object_unref(folder);
  }
  // The state is released by OnChooserResponse, not here.
  g_signal_connect(native, "response", G_CALLBACK(OnChooserResponse),
                   new ChooserState{std::move(onAccept)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

std::string WebRootOfChosenFile(const std::string& filePath) {
  // Cuts after the last '/', so "/index.html" gives "/" and "a/b.htm" gives "a/". A path without
  // '/' hits npos and returns "".
  size_t slash = filePath.rfind('/');
  if (slash == std::string::npos) return "";
  return filePath.substr(0, slash + 1);
}

}  // namespace tavrel
