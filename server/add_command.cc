// POST "/add.do": brings one story into the terminal.
//
//   1. the body: the bytes buffered behind the header, then received until the content
//      length is reached (never a byte that was not received);
//   -- under AddSequenceLock(), since every add works on the same ProgramLists/ files;
//      at most kMaxWaitingAdds wait for it, one more gets the failure reply at once --
//   2. the document stored (GBK) and its story id and page read; an id that does not fit
//      a request (a control byte, a blank) or a page outside the content tree ends the
//      add;
//   3. the story's description downloaded from the central server; without it the add
//      ends, and the stored story (row and files) stays as it was;
//   4. the content list written from it and every listed file fetched into ./ovt/var/
//      (a file that fails is skipped, the others still fetched);
//   5. the new row's values built; only when they are good, the story's rows replaced by
//      the new one in one transaction (an invalid re-send never deletes a stored story);
//   6. the stored story read back; an immediate story is shown at once;
//   -- lock released --
//   7. the second request log entry, then the reply: success only when the row was
//      stored and every file arrived, so that the central server sends a partial add
//      again.
//
// Calls markup/ (documents), story_fetch (description and files), store/ (the row),
// playback/ (content address, browser), the status log. Called by request_handler
// through story_commands.h.
#include <string>

#include "config/settings.h"
#include "download/http_download.h"
#include "markup/play_control.h"
#include "platform/status_log.h"
#include "playback/browser.h"
#include "playback/content_address.h"
#include "server/add_queue.h"
#include "server/reply_writer.h"
#include "server/server_limits.h"
#include "server/story_commands.h"
#include "server/story_fetch.h"
#include "store/schedule_store.h"
#include "store/story_record.h"

namespace tavrel {
namespace {

// The request text of the second log entry: the last header line read, the empty line.
constexpr char kEmptyHeaderLine[] = "\r\n";

// Reads the body of `contentLength` bytes: first what the header reader has buffered,
// then from the connection, each receive waiting at most the request time-out (a silent
// peer throws the receive time-out). False when the body cannot be had whole: a length
// over kMaxAddBodyBytes, or a peer that closes before the length is reached.
bool ReadRequestBody(CHttpBlockSocket& connection, int contentLength, std::string* body) {
  body->clear();
  if (contentLength <= 0) return true;
  if (contentLength > kMaxAddBodyBytes) return false;
  const size_t wanted = static_cast<size_t>(contentLength);
  const int fromBuffer =
      connection.BufferedCount() < contentLength ? connection.BufferedCount() : contentLength;
  body->assign(connection.ReadBuffer(), static_cast<size_t>(fromBuffer));
  connection.ConsumeBuffered(fromBuffer);
  char chunk[kHttpReadBufferSize];
  while (body->size() < wanted) {
    const size_t left = wanted - body->size();
    const int ask = left < sizeof chunk ? static_cast<int>(left) : static_cast<int>(sizeof chunk);
    const int n = connection.Receive(chunk, ask, ReceiveTimeoutSeconds());
    if (n <= 0) return false;  // the peer closed: the document is incomplete
    body->append(chunk, static_cast<size_t>(n));
  }
  return true;
}

// Shows an immediate story at once: its start page (the document's url) in the tree.
void ShowImmediateStory(Browser* browser, const std::string& storyId) {
  if (browser == nullptr) return;
  std::string url;
  if (!ReadStoryUrl(Values().playControlFile, &url)) return;
  if (!PageInContentTree(Values().workDir, url)) return;  // the tree changed meanwhile
  browser->ShowStory(ContentAddress(Values().workDir, url), storyId);
}

// Steps 2 to 6 on the received body; true when the story's row was stored and all of its
// files arrived. The caller holds AddSequenceLock().
bool AddStory(const std::string& body, Browser* browser) {
  const ProcessValues& v = Values();
  // A document that could not be stored would leave the previous request's in place;
  // one that is not valid can give no row. Either way nothing is fetched or stored.
  if (!SavePlayControl(v.playControlFile, body, body.size())) return false;
  std::string storyId;
  if (!ReadStoryId(v.playControlFile, &storyId)) return false;
  // The id goes into the description's request line.
  if (!FitsRequestLine(storyId)) return false;
  // A page outside the content tree would show any file of the machine (and /snapshot.do
  // would hand its picture out): such a story is neither fetched nor stored.
  std::string url;
  if (!ReadStoryUrl(v.playControlFile, &url) || !PageInContentTree(v.workDir, url)) return false;

  const StoryFetch fetched = FetchStory(storyId);
  if (fetched == StoryFetch::kNoDescription) return false;

  const std::string values = BuildStoryValues(v.playControlFile);
  if (values == kLoadErrorValues) return false;
  if (!ReplaceStory(v.databaseFile, v.tableName, storyId, values)) return false;

  StoryRecord story;
  if (LoadStory(v.databaseFile, v.tableName, storyId, &story) &&
      story.playMode == kImmediateStory) {
    ShowImmediateStory(browser, storyId);
  }
  return fetched == StoryFetch::kWhole;
}

}  // namespace

void HandleAddCommand(CHttpBlockSocket& connection, int contentLength, Browser* browser,
                      const ConnectionTexts& texts, const RequestOrigin& origin) {
  std::string body;
  bool added = false;
  if (ReadRequestBody(connection, contentLength, &body)) {
    const std::unique_lock<std::mutex> turn = AddLine().Acquire();
    if (turn.owns_lock()) {
      added = AddStory(body, browser);
    } else {
      LogLine("add refused: " + std::to_string(kMaxWaitingAdds) +
              " adds already wait for their turn");
    }
  }
  LogRequest(origin.counter, origin.peerIp, origin.peerPort, kEmptyHeaderLine);
  if (added) {
    WriteReply(connection, reply::OkHeader() + texts.DateLine() + texts.AddSuccess());
  } else {
    WriteReply(connection, reply::ErrorHeader() + texts.DateLine() + texts.AddFailure());
  }
}

}  // namespace tavrel
