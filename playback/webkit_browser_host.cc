// The WebKitGTK browser host. Calls GTK 4 and WebKitGTK 6.0 only; the toolkit appears in
// no other file of playback/.
//
// Map:
//   State and the queued load (Navigate2 -> g_idle_add -> LoadOnMainThread)
//   the capture (CaptureVisible -> g_idle_add -> CaptureOnMainThread -> WebKit's
//                snapshot -> OnSnapshotReady -> the waiting thread)
//   signal handlers: create, context-menu, script-dialog, load-failed, print,
//                    run-file-chooser, authenticate, web-process-terminated
//   construction (settings, style sheets, signals) and destruction
#include "playback/webkit_browser_host.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cassert>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "playback/webkit_page_watch.h"

namespace tavrel {

const char kHostStyleSheet[] =
    "::-webkit-scrollbar{display:none!important;width:0!important;height:0!important}"
    "html{scrollbar-width:none!important}"
    "frame,frameset,iframe{border-style:none}";

const char kPdfViewerStyleSheet[] =
    "#outerContainer .toolbar,#toolbarContainer{display:none!important}"
    "#viewerContainer{top:0!important;inset-block-start:0!important}";

struct WebKitBrowserHost::State {
  // All fields: main thread only.
  WebKitWebContext* context = nullptr;  // owned reference, the view's own context
  WebKitWebView* view = nullptr;        // owned reference; null once the host is gone
  std::string shownUrl;                 // the last URL loaded, given again after a crash
  guint reloadSource = 0;               // pending reload after a crash, 0 when none
  ContextMenuHandler contextMenu;
  std::unique_ptr<WebPageWatch> watch;  // ends a hung web process, logs failed loads
};

namespace {

using State = WebKitBrowserHost::State;

struct QueuedLoad {
  std::shared_ptr<State> state;
  std::string url;
  std::string storyId;  // "" for a page of no story
};

void Load(State* state, const std::string& url, const std::string& storyId = "") {
  if (state->view == nullptr) return;
  state->shownUrl = url;
  if (!storyId.empty() && state->watch != nullptr) state->watch->NameStory(url, storyId);
  // A hung web process would never show the next page: it is ended first, and the
  // termination handler loads the page in a new one at once.
  if (state->watch != nullptr && state->watch->Silent()) {
    state->watch->EndProcess();
    return;
  }
  webkit_web_view_load_uri(state->view, url.c_str());
}

gboolean LoadOnMainThread(gpointer data) {
  auto* load = static_cast<QueuedLoad*>(data);
  Load(load->state.get(), load->url, load->storyId);
  return G_SOURCE_REMOVE;
}

void FreeQueuedLoad(gpointer data) {
  delete static_cast<QueuedLoad*>(data);
}

// One capture asked for by a waiting thread. Shared by the waiter, the queued call and
// WebKit's callback, so a callback that comes after the waiter gave up (or after the
// host is gone) writes into a request still alive and nobody reads it.
struct CaptureRequest {
  std::mutex mu;
  std::condition_variable changed;
  bool finished = false;   // guarded by mu
  bool abandoned = false;  // guarded by mu: the waiter timed out
  bool ok = false;         // guarded by mu
  ScreenFrame frame;       // guarded by mu

  bool Abandoned() {
    std::lock_guard<std::mutex> lock(mu);
    return abandoned;
  }

  void Finish(bool success, ScreenFrame&& result) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (finished) return;
      finished = true;
      ok = success;
      if (success && !abandoned) frame = std::move(result);
    }
    changed.notify_all();
  }
};

struct QueuedCapture {
  std::shared_ptr<State> state;
  std::shared_ptr<CaptureRequest> request;
};

// The texture into a BGRX frame. gdk_texture_download writes GDK_MEMORY_DEFAULT, which on
// a little-endian machine is premultiplied B, G, R, A bytes: an opaque page gives its
// colours unchanged, a translucent one its colours over black, as a screen would show
// them. The alpha byte becomes the frame's unused byte, 0.
bool DownloadTexture(GdkTexture* texture, ScreenFrame* frame) {
  static_assert(G_BYTE_ORDER == G_LITTLE_ENDIAN, "the download is B, G, R, A only there");
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  if (width <= 0 || height <= 0) return false;
  const size_t stride = static_cast<size_t>(width) * 4;
  frame->width = width;
  frame->height = height;
  frame->bgrx.resize(stride * height);
  gdk_texture_download(texture, frame->bgrx.data(), stride);
  for (size_t i = 3; i < frame->bgrx.size(); i += 4) frame->bgrx[i] = 0;
  return true;
}

// WebKit's answer, on the main thread. The task holds the view until it has answered,
// also when the host dropped its reference meanwhile.
void OnSnapshotReady(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<CaptureRequest>> owned(
      static_cast<std::shared_ptr<CaptureRequest>*>(data));
  CaptureRequest& request = **owned;
  GError* error = nullptr;
  GdkTexture* texture =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error != nullptr) g_error_free(error);
  ScreenFrame frame;
  bool ok = false;
  if (texture != nullptr) {
    try {
      ok = !request.Abandoned() && DownloadTexture(texture, &frame);
    } catch (const std::bad_alloc&) {
      ok = false;  // no memory for a full-screen frame: this capture fails, nothing else
    }
    g_object_unref(texture);
  }
  request.Finish(ok, std::move(frame));
}

gboolean CaptureOnMainThread(gpointer data) {
  auto* queued = static_cast<QueuedCapture*>(data);
  CaptureRequest& request = *queued->request;
  if (request.Abandoned()) return G_SOURCE_REMOVE;
  WebKitWebView* view = queued->state->view;
  if (view == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(view))) {
    request.Finish(false, ScreenFrame());
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, OnSnapshotReady,
                               new std::shared_ptr<CaptureRequest>(queued->request));
  return G_SOURCE_REMOVE;
}

void FreeQueuedCapture(gpointer data) {
  delete static_cast<QueuedCapture*>(data);
}

// No page opens a window of its own.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// The terminal's menu instead of the browser's.
gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult*,
                       gpointer data) {
  auto* state = static_cast<State*>(data);
  if (!state->contextMenu) return TRUE;
  double x = 0;
  double y = 0;
  GdkEvent* event = webkit_context_menu_get_event(menu);
  GtkNative* native = gtk_widget_get_native(GTK_WIDGET(view));
  if (event != nullptr && native != nullptr && gdk_event_get_position(event, &x, &y)) {
    double sx = 0;
    double sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    double vx = 0;
    double vy = 0;
    if (gtk_widget_translate_coordinates(GTK_WIDGET(native), GTK_WIDGET(view), x - sx, y - sy, &vx,
                                         &vy)) {
      x = vx;
      y = vy;
    }
  }
  try {
    state->contextMenu(x, y);
  } catch (...) {
    // The menu is the window's business; a failure there must not reach WebKit.
  }
  return TRUE;
}

// Script dialogs are suppressed; a page asking whether to leave is left.
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  }
  return TRUE;
}

// No error page and no dialog; the previous page stays.
gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
  return TRUE;
}

gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;
}

gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean ReloadAfterCrash(gpointer data) {
  auto* state = static_cast<State*>(data);
  state->reloadSource = 0;
  Load(state, state->shownUrl.empty() ? std::string("about:blank") : state->shownUrl);
  return G_SOURCE_REMOVE;
}

// A signage screen must not stay black: the page comes back in a new web process, after
// a pause when it crashed or outgrew its memory (so that a page that does so at once does
// not take a core), at once when the host ended a hung one.
void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  auto* state = static_cast<State*>(data);
  if (state->reloadSource != 0) return;
  const unsigned delay =
      reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? 0 : kWebProcessReloadDelayMs;
  state->reloadSource = g_timeout_add(delay, ReloadAfterCrash, state);
}

}  // namespace

WebKitBrowserHost::WebKitBrowserHost() : WebKitBrowserHost(WebViewOptions{}) {}

WebKitBrowserHost::WebKitBrowserHost(const WebViewOptions& options)
    : state_(std::make_shared<State>()) {
  // A context of its own: the sandbox paths must be set before its first web process
  // starts, which another view of the process may have started on the default context.
  if (options.memoryLimitMb > 0) {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, options.memoryLimitMb);
    // Each threshold must lie below the next one already set: from the top down.
    webkit_memory_pressure_settings_set_kill_threshold(memory, kWebMemoryKill);
    webkit_memory_pressure_settings_set_strict_threshold(memory, kWebMemoryStrict);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, kWebMemoryConservative);
    webkit_memory_pressure_settings_set_poll_interval(memory, kWebMemoryPollSeconds);
    state_->context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
  } else {
    state_->context = webkit_web_context_new();
  }
  if (!options.readableDir.empty()) {
    webkit_web_context_add_path_to_sandbox(state_->context, options.readableDir.c_str(), TRUE);
  }
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", state_->context, "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_ref_sink(view);
  state_->view = view;

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(
      settings, options.gpu ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                            : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_default_charset(settings, kDefaultCharset);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserStyleSheet* sheet =
      webkit_user_style_sheet_new(kHostStyleSheet, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
  const char* const pdfViewer[] = {kPdfViewerPages, nullptr};
  sheet = webkit_user_style_sheet_new(kPdfViewerStyleSheet, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                      WEBKIT_USER_STYLE_LEVEL_USER, pdfViewer, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);

  State* state = state_.get();
  // Before the host's own handlers: its load-failed handler ends the signal's emission.
  state->watch = std::make_unique<WebPageWatch>(view);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), state);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), state);
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), state);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), state);
  g_signal_connect(view, "print", G_CALLBACK(OnPrint), state);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnRunFileChooser), state);
  g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), state);
}

WebKitBrowserHost::~WebKitBrowserHost() {
  State* state = state_.get();
  if (state->reloadSource != 0) g_source_remove(state->reloadSource);
  state->reloadSource = 0;
  state->watch.reset();
  g_signal_handlers_disconnect_by_data(state->view, state);
  g_object_unref(state->view);
  state->view = nullptr;  // loads still queued find no view and are dropped
  g_object_unref(state->context);
  state->context = nullptr;
}

void WebKitBrowserHost::Navigate2(const std::string& url) {
  ShowStory(url, "");
}

void WebKitBrowserHost::ShowStory(const std::string& url, const std::string& storyId) {
  auto* load = new QueuedLoad{state_, url, storyId};
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, LoadOnMainThread, load, FreeQueuedLoad);
}

bool WebKitBrowserHost::CaptureVisible(ScreenFrame* frame,
                                       std::chrono::milliseconds timeout) const {
  assert(frame != nullptr);
  // On the main loop's own thread the queued capture could never run while we wait.
  if (g_main_context_is_owner(g_main_context_default())) return false;
  auto request = std::make_shared<CaptureRequest>();
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, CaptureOnMainThread, new QueuedCapture{state_, request},
                  FreeQueuedCapture);
  std::unique_lock<std::mutex> lock(request->mu);
  if (!request->changed.wait_for(lock, timeout, [&] { return request->finished; })) {
    request->abandoned = true;  // the queued call and a late answer now do nothing
    return false;
  }
  if (!request->ok) return false;
  *frame = std::move(request->frame);
  return true;
}

GtkWidget* WebKitBrowserHost::widget() const {
  return GTK_WIDGET(state_->view);
}

void WebKitBrowserHost::SetContextMenuHandler(ContextMenuHandler handler) {
  state_->contextMenu = std::move(handler);
}

}  // namespace tavrel
