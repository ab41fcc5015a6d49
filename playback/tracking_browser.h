// A browser in front of the real one that remembers the last URL anyone asked it to
// show. The player decides from it whether the screen is blank already; give the same
// TrackingBrowser to every navigator (the player, the add command) so that a page shown
// by the add command counts too.
//
// Thread-safe: Navigate2 and LastUrl may be called from any thread.
#ifndef TAVREL_PLAYBACK_TRACKING_BROWSER_H_
#define TAVREL_PLAYBACK_TRACKING_BROWSER_H_

#include <cassert>
#include <mutex>
#include <string>

#include "playback/browser.h"

namespace tavrel {

class TrackingBrowser final : public Browser {
 public:
  // `inner` is not owned and must outlive this object.
  explicit TrackingBrowser(Browser* inner) : inner_(inner) { assert(inner != nullptr); }

  void Navigate2(const std::string& url) override {
    Remember(url);
    inner_->Navigate2(url);
  }
  void ShowStory(const std::string& url, const std::string& storyId) override {
    Remember(url);
    inner_->ShowStory(url, storyId);
  }

  // The URL of the last navigation, "" before the first.
  std::string LastUrl() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lastUrl_;
  }

 private:
  void Remember(const std::string& url) {
    std::lock_guard<std::mutex> lock(mu_);
    lastUrl_ = url;
  }

  Browser* inner_;
  mutable std::mutex mu_;
  std::string lastUrl_;  // guarded by mu_
};

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_TRACKING_BROWSER_H_
