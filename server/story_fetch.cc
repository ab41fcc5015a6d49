// The download part of /add.do (see story_fetch.h). Calls download/ and markup/.
#include "server/story_fetch.h"

#include "config/settings.h"
#include "download/http_download.h"
#include "download/story_content.h"
#include "markup/play_control.h"

namespace tavrel {
namespace {

// The story description download: retry mode 1 with the default limit, no delay, 10 s
// for connect, send and every receive.
constexpr int kDescriptionRetryMode = 1;
constexpr int kDescriptionTimeoutMs = 10000;

}  // namespace

StoryFetch FetchStory(const std::string& storyId) {
  const ProcessValues& v = Values();
  {
    CHttpDownload download;
    download.SetRetryPolicy(kDescriptionRetryMode, 0, 0);
    download.SetTimeouts(kDescriptionTimeoutMs, kDescriptionTimeoutMs, kDescriptionTimeoutMs);
    if (download.DownloadProgramInfo(v.storyUrlPrefix + storyId, 0) == kDownloadFailed) {
      return StoryFetch::kNoDescription;
    }
  }
  if (!WriteContentList(v.programInfoFile, v.contentListFile)) return StoryFetch::kNoDescription;
  return FetchStoryContent(v.contentListFile, v.contentUrlPrefix) ? StoryFetch::kWhole
                                                                  : StoryFetch::kSomeFilesMissing;
}

}  // namespace tavrel
