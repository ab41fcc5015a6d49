// Watches the web view for the two faults a story page can bring to an unattended
// screen, so that the screen heals itself and the log says what happened:
//
//   - A web process that stops answering (a script that never returns freezes the page,
//     and the next story could not be shown in it). The watch asks the page a trivial
//     question every kWatchPingMs and also follows WebKit's own is-web-process-responsive;
//     once the process has been silent for kUnresponsiveLimitMs it is ended
//     (webkit_web_view_terminate_web_process), logged once, and the host's crash handling
//     loads the page asked for last in a new process, so the player moves on as it would.
//   - A page that cannot be loaded (a missing file, an unreachable address): logged with
//     WebKit's reason and the story's id, once per page until that page loads again,
//     not at every turn of the rotation. What the screen shows then is the host's business (the
//     previous page stays).
//
// Threads: GTK main thread only (construct, destroy, the signal and timer callbacks).
// Owned by the browser host, one per view; destroyed before the view's reference is
// dropped. Calls the status log.
#ifndef TAVREL_PLAYBACK_WEBKIT_PAGE_WATCH_H_
#define TAVREL_PLAYBACK_WEBKIT_PAGE_WATCH_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace tavrel {

// How often the page is asked whether it still runs.
inline constexpr unsigned kWatchPingMs = 1000;
// How long a web process may stay silent before it is ended: long enough for a heavy but
// healthy page (a large picture decoded, a video started) never to be taken for hung.
inline constexpr int64_t kUnresponsiveLimitMs = 5000;
// At a navigation, a page that has not answered for this long is taken for hung: a
// healthy one answers within milliseconds, and it is left anyway.
inline constexpr int64_t kSilentAtNavigationMs = 1000;
// Pages remembered as failing (each logged once until it loads again).
inline constexpr size_t kMaxRememberedFailures = 256;

class WebPageWatch {
 public:
  // Starts watching `view` (not owned; it must outlive this object).
  explicit WebPageWatch(WebKitWebView* view);
  ~WebPageWatch();
  WebPageWatch(const WebPageWatch&) = delete;
  WebPageWatch& operator=(const WebPageWatch&) = delete;

  // Names the story whose page `url` is, for the log lines about that page (the last
  // kMaxRememberedFailures pages are remembered).
  void NameStory(const std::string& url, const std::string& storyId);

  // True when the page has left a question unanswered for kSilentAtNavigationMs: the host
  // then ends the process before it loads the next page, which a hung process would
  // never show.
  bool Silent() const;
  // Ends the web process now (logged once per page), as the watch does with one silent
  // for kUnresponsiveLimitMs.
  void EndProcess();

  // Opaque to callers: what the answers to the pings still on their way share with the
  // watch, and the signal and timer callbacks.
  struct Pings;
  struct Handlers;

 private:
  void Tick();
  int64_t SilentMs(int64_t now) const;
  // "节目 <story id> <page>" for a named page, `page` otherwise.
  std::string Named(const std::string& page) const;

  WebKitWebView* view_;
  std::shared_ptr<Pings> pings_;
  unsigned tick_ = 0;               // the ping timer's source
  int64_t unresponsiveSince_ = -1;  // WebKit's flag went down then (ms, monotonic); -1: up
  bool loadFailed_ = false;         // the load under way failed
  std::set<std::string> failing_;   // pages whose failure is logged, until they load
  std::string hungLogged_;          // the page whose hang was logged last
  std::map<std::string, std::string> stories_;  // page URL -> story id
};

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_WEBKIT_PAGE_WATCH_H_
