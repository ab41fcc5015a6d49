// The headless browser: remembers and logs navigations. Calls the status log.
#include "playback/headless_browser.h"

#include "platform/codepage.h"
#include "platform/status_log.h"

namespace tavrel {

std::string NavigationLogLine(const std::string& url) {
  return Gbk("显示页面：") + url;
}

void HeadlessBrowser::Navigate2(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    currentUrl_ = url;
    ++count_;
  }
  LogLine(NavigationLogLine(url));
}

std::string HeadlessBrowser::CurrentUrl() const {
  std::lock_guard<std::mutex> lock(mu_);
  return currentUrl_;
}

uint64_t HeadlessBrowser::NavigationCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return count_;
}

}  // namespace tavrel
