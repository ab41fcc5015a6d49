// The main window's dialogs on GTK 4: the Yes/No confirmations, the About box, the set-IP
// dialog (CSetIPDlg) and the web-root file chooser.
//
// Every dialog is a modal window over the main window with a title bar of its own (a
// kiosk runs without a window manager, which would otherwise draw no caption), and its
// buttons are labelled here in Chinese: the process keeps the "C" locale, so GTK's own
// labels would be English. Dialogs do not block: each returns at once and reports the
// answer through its callback on the GTK thread; closing a dialog from its title bar
// counts as its negative answer and calls nothing.
//
// GTK thread only. Calls GTK; called by CTavrelDlg (tavrel_dlg.h).
#ifndef TAVREL_APP_WINDOW_WINDOW_DIALOGS_H_
#define TAVREL_APP_WINDOW_WINDOW_DIALOGS_H_

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tavrel {

// The About box's texts (UTF-8).
inline constexpr char kAboutCaption[] = "关于 Tavrel";
inline constexpr char kAboutText[] = "Tavrel 1.0 版";
// The icon of the window and of the About box, found in the program's resources.
inline constexpr char kIconName[] = "tavrel";

// Registers the program's icon with GTK's icon theme and makes it the default icon of
// every window. Needs an initialised GTK; idempotent.
void InstallProgramIcon();

// A modal question with the buttons "是" and "否" ("是" is the default). `onYes` runs when
// "是" is chosen; "否" or closing the dialog runs nothing. Returns the dialog window (owned
// by GTK; it destroys itself on any answer).
GtkWindow* AskYesNo(GtkWindow* parent, const std::string& utf8Text, const std::string& utf8Caption,
                    std::function<void()> onYes);

// The About box: caption "关于 Tavrel", the program icon, "Tavrel 1.0 版", "确定".
GtkWindow* ShowAboutBox(GtkWindow* parent);

// The set-IP dialog: caption "设置IP", the label "IP地址：", one entry pre-filled with
// `utf8Current`, "OK" (default, also Enter in the entry) and "Cancel". On "OK", `onOk`
// receives the entry's text exactly as typed.
class CSetIPDlg {
 public:
  static GtkWindow* Show(GtkWindow* parent, const std::string& utf8Current,
                         std::function<void(const std::string& utf8Text)> onOk);
};

// A file-open chooser for a new web root: it starts in `utf8CurrentRoot` with
// "Default.htm" selected when that file exists, filters on "*.htm"/"*.html" (and offers
// all files). On accept, `onAccept` receives the chosen file's absolute path (UTF-8, the
// file system's encoding).
void ChooseWebRootFile(GtkWindow* parent, const std::string& utf8CurrentRoot,
                       std::function<void(const std::string& utf8FilePath)> onAccept);

// The web root a chosen file stands for: the file's directory with a trailing '/'
// ("/srv/pages/Default.htm" -> "/srv/pages/"). Only the last component is removed, so a
// directory that contains the file's name keeps it. "" for a path without a directory.
std::string WebRootOfChosenFile(const std::string& filePath);

}  // namespace tavrel

#endif  // TAVREL_APP_WINDOW_WINDOW_DIALOGS_H_
