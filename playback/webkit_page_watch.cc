// The web page watch (see webkit_page_watch.h). Calls WebKitGTK 6.0, GLib and the status
// log.
#include "playback/webkit_page_watch.h"

#include <webkit/webkit.h>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/status_log.h"

namespace tavrel {

struct WebPageWatch::Pings {
  bool alive = true;         // false once the watch is gone: late answers change nothing
  bool outstanding = false;  // a ping is on its way
  int64_t askedMs = 0;       // when it was sent (monotonic)
};

namespace {

int64_t MonotonicMs() {
  return g_get_monotonic_time() / 1000;
}

std::string PageOf(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

}  // namespace

struct WebPageWatch::Handlers {
  static gboolean Tick(gpointer data) {
    static_cast<WebPageWatch*>(data)->Tick();
    return G_SOURCE_CONTINUE;
  }

  static void PingAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Pings>> pings(static_cast<std::shared_ptr<Pings>*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    // An error is an answer too: the process is gone or the page changed, not hung.
    if ((*pings)->alive) (*pings)->outstanding = false;
  }

  static void ResponsiveChanged(GObject* view, GParamSpec*, gpointer data) {
    auto* watch = static_cast<WebPageWatch*>(data);
    if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view))) {
      watch->unresponsiveSince_ = -1;
    } else if (watch->unresponsiveSince_ < 0) {
      watch->unresponsiveSince_ = MonotonicMs();
    }
  }

  static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                             gpointer data) {
    auto* watch = static_cast<WebPageWatch*>(data);
    watch->loadFailed_ = true;
    // A load replaced by the next story's is no failure of the page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    const std::string page = uri != nullptr ? uri : "";
    if (watch->failing_.count(page) == 0) {
      if (watch->failing_.size() >= kMaxRememberedFailures) watch->failing_.clear();
      watch->failing_.insert(page);
      LogLine(Gbk("页面加载失败：") + watch->Named(page) + " (" + Utf8ToGbk(error->message) + ")");
    }
    return FALSE;  // the host's own handler decides what the screen shows
  }

  static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* watch = static_cast<WebPageWatch*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      watch->loadFailed_ = false;
    } else if (event == WEBKIT_LOAD_FINISHED && !watch->loadFailed_) {
      watch->failing_.erase(PageOf(view));  // a later failure starts a new streak
    }
  }
};

WebPageWatch::WebPageWatch(WebKitWebView* view) : view_(view), pings_(std::make_shared<Pings>()) {
  g_signal_connect(view, "notify::is-web-process-responsive",
                   G_CALLBACK(Handlers::ResponsiveChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(Handlers::LoadFailed), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(Handlers::LoadChanged), this);
  tick_ = g_timeout_add(kWatchPingMs, Handlers::Tick, this);
}

WebPageWatch::~WebPageWatch() {
  pings_->alive = false;
  g_source_remove(tick_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void WebPageWatch::NameStory(const std::string& url, const std::string& storyId) {
  if (stories_.size() >= kMaxRememberedFailures && stories_.count(url) == 0) stories_.clear();
  stories_[url] = storyId;
}

std::string WebPageWatch::Named(const std::string& page) const {
  const auto story = stories_.find(page);
  return story == stories_.end() ? page : Gbk("节目 ") + story->second + " " + page;
}

int64_t WebPageWatch::SilentMs(int64_t now) const {
  int64_t silent = 0;
  if (pings_->outstanding) silent = now - pings_->askedMs;
  if (unresponsiveSince_ >= 0) silent = std::max(silent, now - unresponsiveSince_);
  return silent;
}

bool WebPageWatch::Silent() const {
  return SilentMs(MonotonicMs()) >= kSilentAtNavigationMs;
}

void WebPageWatch::Tick() {
  if (SilentMs(MonotonicMs()) >= kUnresponsiveLimitMs) {
    EndProcess();
    return;
  }
  if (pings_->outstanding) return;
  pings_->outstanding = true;
  pings_->askedMs = MonotonicMs();
  webkit_web_view_evaluate_javascript(view_, "0", -1, nullptr, nullptr, nullptr,
                                      Handlers::PingAnswered, new std::shared_ptr<Pings>(pings_));
}

void WebPageWatch::EndProcess() {
  const std::string page = PageOf(view_);
  // A page that hangs at every load is logged once, not at every new process.
  if (page != hungLogged_) {
    hungLogged_ = page;
    LogLine(Gbk("网页进程无响应 ") + std::to_string(SilentMs(MonotonicMs()) / 1000) +
            Gbk(" 秒，已结束：") + Named(page));
  }
  // The answers of the ended process no longer count.
  pings_->alive = false;
  pings_ = std::make_shared<Pings>();
  unresponsiveSince_ = -1;
  webkit_web_view_terminate_web_process(view_);
}

}  // namespace tavrel
