// The browser of a terminal without a display: nothing is rendered; every navigation is
// remembered and logged as one status line ("显示页面：" + URL), so an operator (and the
// integration tests) can follow what the screen would show.
//
// Thread-safe: Navigate2 may be called from any thread. Used by app/ in headless mode.
#ifndef TAVREL_PLAYBACK_HEADLESS_BROWSER_H_
#define TAVREL_PLAYBACK_HEADLESS_BROWSER_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "playback/browser.h"

namespace tavrel {

class HeadlessBrowser final : public Browser {
 public:
  // Logs the navigation and returns at once.
  void Navigate2(const std::string& url) override;

  // The URL of the last navigation ("" before the first) and how many there were.
  std::string CurrentUrl() const;
  uint64_t NavigationCount() const;

 private:
  mutable std::mutex mu_;
  std::string currentUrl_;  // guarded by mu_
  uint64_t count_ = 0;      // guarded by mu_
};

// The status line logged for a navigation to `url` (GBK).
std::string NavigationLogLine(const std::string& url);

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_HEADLESS_BROWSER_H_
