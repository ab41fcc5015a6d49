// A browser for tests: records every navigation with the clock's time (GetClock(); with a
// virtual clock, the virtual time). Thread-safe.
#ifndef TAVREL_TESTS_PLAYBACK_RECORDING_BROWSER_H_
#define TAVREL_TESTS_PLAYBACK_RECORDING_BROWSER_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "playback/browser.h"

namespace tavrel::test {

struct Navigation {
  int64_t atSeconds;  // GetClock().Now() when the navigation was requested
  std::string url;
};

class RecordingBrowser final : public Browser {
 public:
  void Navigate2(const std::string& url) override {
    std::lock_guard<std::mutex> lock(mu_);
    log_.push_back({GetClock().Now(), url});
  }
  std::vector<Navigation> Navigations() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Navigation> log_;  // guarded by mu_
};

}  // namespace tavrel::test

#endif  // TAVREL_TESTS_PLAYBACK_RECORDING_BROWSER_H_
