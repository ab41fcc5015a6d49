// The browser host on WebKitGTK 6.0: creates and owns the one WebKitWebView that shows
// the stories, and takes the browser's own user interface away from the pages.
//
// Host rules: no page opens a window ("create" gives no view: window.open and
// target=_blank links open nothing); no browser menu (a right-click calls the handler
// the window sets, which shows the terminal's menu); no script dialogs (alert, confirm,
// prompt are suppressed; a before-unload question is answered "leave", so no page keeps
// the player from moving on); no print, file-chooser or log-in dialogs; no scroll bars
// and no frame borders, also for pages larger than the screen (a user style sheet that
// still lets scripts scroll); a PDF story shows its document without the viewer's
// toolbar; a load that fails (a missing file) shows no error page and the previous page
// stays; a crashed web process is restarted with the page it showed, and so is one that
// stops answering or outgrows its memory limit (webkit_page_watch.h ends a hung one and
// logs failed loads).
//
// Media and text: videos play on their own, with sound (autoplay is allowed: a signage
// screen has no one to click); a page that declares no charset is read as GBK, the code
// page the central server writes its pages in (a declared charset is kept). The web
// process runs in WebKit's sandbox, which sees nothing of the working directory except
// the content root given in the options, read-only, so that stored videos and pictures
// load from file:// pages. Hardware acceleration follows the options (off by default).
// Sound goes to ALSA's default device once the process environment carries
// kWebProcessPluginRanks (the web process inherits it; app/ sets it before GTK starts).
//
// The view's own picture of what it shows (CaptureVisible) is the screen capture of a
// window that runs on Wayland, where no client may read the screen. It is taken by
// WebKit (webkit_web_view_get_snapshot, visible region) and downloaded from the GdkTexture
// into a ScreenFrame of platform/screen_capture.h, the frame the X11 capture fills, so
// the snapshot has one frame type and playback/ needs nothing of server/.
//
// Threads: construct, destroy, widget() and SetContextMenuHandler() on the GTK main
// thread after gtk_init(). Navigate2() may be called from any thread: it queues the load
// on the main loop (g_idle_add) and returns at once. CaptureVisible() may be called from
// any thread but the one running the main loop: it queues the capture there and waits
// for it, for a bounded time. Called by app/ (the window places the widget, start-up
// installs the capture) and, through the Browser interface, by the player and the add
// command.
#ifndef TAVREL_PLAYBACK_WEBKIT_BROWSER_HOST_H_
#define TAVREL_PLAYBACK_WEBKIT_BROWSER_HOST_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/screen_capture.h"
#include "playback/browser.h"

typedef struct _GtkWidget GtkWidget;

namespace tavrel {

// Pause before a crashed web process is given its page again.
inline constexpr unsigned kWebProcessReloadDelayMs = 500;

// The charset of a page that declares none.
inline constexpr char kDefaultCharset[] = "GBK";

// GStreamer's plugin ranks for the web process (the value of GST_PLUGIN_FEATURE_RANK): the
// audio outputs of sound servers and other audio systems are ranked out, so the media
// pipelines' automatic audio output is ALSA's default device and nothing else. A kiosk
// session runs no sound server; without this, each video load would try them all and
// each failed attempt writes its errors to the terminal's standard error.
inline constexpr char kWebProcessPluginRanks[] =
    "pulsesink:NONE,pipewiresink:NONE,jackaudiosink:NONE,openalsink:NONE,osssink:NONE,"
    "oss4sink:NONE";

// Style sheet added to every page and frame: no scroll bars (scrolling by script still
// works) and no frame borders.
extern const char kHostStyleSheet[];

// Style sheet of WebKit's own PDF viewer (the documents of kPdfViewerPages only): its
// toolbar (sidebar, search, page number, zoom, print, save) is hidden and the document
// takes the whole view. WebKit has no setting for the viewer's controls.
extern const char kPdfViewerStyleSheet[];
inline constexpr char kPdfViewerPages[] = "webkit-pdfjs-viewer://*/*";

// How long CaptureVisible waits for the main loop and WebKit. A visible page is drawn in
// a few tens of milliseconds; a window that stays busy longer is hung, and the connection
// asking for the picture must still get its answer.
inline constexpr std::chrono::milliseconds kCaptureVisibleTimeout{5000};

struct WebViewOptions {
  // Absolute directory the web process may read (the content root, which holds the
  // content tree). It must exist when the view is made: WebKit binds only what exists
  // when it starts the web process. Empty: nothing is added to the sandbox.
  std::string readableDir;
  // WebKit's hardware acceleration (drawing on the GPU); false: software rendering.
  bool gpu = false;
  // Memory limit of the web process in megabytes; 0: WebKit's own handling. Above the
  // limit's conservative and strict fractions WebKit releases caches, at the limit it
  // ends the process, and the host brings the page back in a new one.
  unsigned memoryLimitMb = 0;
};

// The web process's memory pressure levels, as fractions of WebViewOptions::memoryLimitMb,
// and how often it measures itself. A page that allocates without end reaches the limit
// between two measurements at most one interval's growth late.
inline constexpr double kWebMemoryConservative = 0.5;
inline constexpr double kWebMemoryStrict = 0.75;
inline constexpr double kWebMemoryKill = 1.0;
inline constexpr double kWebMemoryPollSeconds = 1.0;

class WebKitBrowserHost final : public Browser {
 public:
  // Called on the main thread with the right-click position in the view's coordinates.
  using ContextMenuHandler = std::function<void(double x, double y)>;

  // Default options: no readable directory, software rendering.
  WebKitBrowserHost();
  explicit WebKitBrowserHost(const WebViewOptions& options);
  ~WebKitBrowserHost() override;
  WebKitBrowserHost(const WebKitBrowserHost&) = delete;
  WebKitBrowserHost& operator=(const WebKitBrowserHost&) = delete;

  // Queues the load of `url` ("about:blank" or a file:// URI) and returns at once. The
  // load runs when the main loop next is idle; a load queued after the host is gone is
  // dropped. Any thread.
  void Navigate2(const std::string& url) override;
  // Navigate2 for a story's page; the watch's log lines about the page name the story.
  void ShowStory(const std::string& url, const std::string& storyId) override;

  // The WebKitWebView. This object holds a reference for its lifetime; the window adds
  // its own when it places the widget. Main thread.
  GtkWidget* widget() const;

  // Replaces the right-click handler (an empty handler: a right-click shows nothing).
  // Main thread.
  void SetContextMenuHandler(ContextMenuHandler handler);

  // Fills `frame` with what the view shows now, at the view's size in device pixels (the
  // widget's allocated size at scale 1): 32-bit B, G, R, unused (0) per pixel, the top
  // row first, width * 4 bytes a row. Returns true then; returns false (frame untouched)
  // when the view is not on screen, WebKit fails, the host is destroyed meanwhile, or no
  // picture came within `timeout` (a main loop that does not run). A capture that comes
  // back after the caller gave up is dropped. Any thread except the thread running the
  // main loop, where it returns false at once (it would wait for itself). The host may
  // be destroyed while a call waits (the call then ends as WebKit answers, or at the
  // time-out). Precondition: frame != nullptr.
  bool CaptureVisible(ScreenFrame* frame,
                      std::chrono::milliseconds timeout = kCaptureVisibleTimeout) const;

  // Opaque to callers; the signal handlers and queued loads reach it.
  struct State;

 private:
  std::shared_ptr<State> state_;  // shared with queued work; view fields main thread only
};

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_WEBKIT_BROWSER_HOST_H_
