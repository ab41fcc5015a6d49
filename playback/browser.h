// The browser interface: what the player and the add command need from the web view.
//
// Navigate2(url) may be called from any thread and returns at once, without waiting for
// the page. `url` is "about:blank" or a file:// URI (see content_address.h); the
// implementations are the WebKit view of the window and the headless browser, which only
// records and logs. ShowStory is Navigate2 for a story's page with the story's id, so
// that what is logged about the page (a failed load, a hung page) names the story.
// Implementations are thread-safe.
#ifndef TAVREL_PLAYBACK_BROWSER_H_
#define TAVREL_PLAYBACK_BROWSER_H_

#include <string>

namespace tavrel {

class Browser {
 public:
  virtual ~Browser() = default;
  virtual void Navigate2(const std::string& url) = 0;
  // By default the same as Navigate2(url).
  virtual void ShowStory(const std::string& url, const std::string& storyId) {
    static_cast<void>(storyId);
    Navigate2(url);
  }
};

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_BROWSER_H_
