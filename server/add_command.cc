// POST "/add.do": brings one story into the terminal.
//
//   1. the body: the bytes buffered behind the header, then received until the content
//      length is reached (never a byte that was not received);
//   -- under AddSequenceLock(), since every add works on the same ProgramLists/ files --
//   2. the document stored (GBK) and its story id read;
//   3. the story's description downloaded from the central server;
//   4. the content list written from it and every listed file fetched into ./ovt/var/;
//   5. the new row's values built; only when they are good, the story's rows replaced by
//      the new one in one transaction (an invalid re-send never deletes a stored story);
//   6. the stored story read back; an immediate story is shown at once;
//   -- lock released --
//   7. the second request log entry, then the reply.
//
// Calls markup/ (documents), story_fetch (description and files), store/ (the row),
// playback/ (content address, browser), app/status_log. Called by request_handler
// through story_commands.h.
#include <string>

#include "app/status_log.h"
#include "config/settings.h"
#include "markup/add_lock.h"
#include "markup/play_control.h"
#include "playback/browser.h"
#include "playback/content_address.h"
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
void ShowImmediateStory(Browser* browser) {
  if (browser == nullptr) return;
  std::string url;
  if (!ReadStoryUrl(Values().playControlFile, &url)) return;
  browser->Navigate2(ContentAddress(Values().workDir, url));
}

// Steps 2 to 6 on the received body; true when the story's row was stored. The caller
// holds AddSequenceLock().
bool AddStory(const std::string& body, Browser* browser) {
  const ProcessValues& v = Values();
  // A document that could not be stored would leave the previous request's in place;
  // one that is not valid can give no row. Either way nothing is fetched or stored.
  if (!SavePlayControl(v.playControlFile, body, body.size())) return false;
  std::string storyId;
  if (!ReadStoryId(v.playControlFile, &storyId)) return false;

  FetchStoryFiles(storyId);

  const std::string values = BuildStoryValues(v.playControlFile);
  if (values == kLoadErrorValues) return false;
  if (!ReplaceStory(v.databaseFile, v.tableName, storyId, values)) return false;

  StoryRecord story;
  if (LoadStory(v.databaseFile, v.tableName, storyId, &story) &&
      story.playMode == kImmediateStory) {
    ShowImmediateStory(browser);
  }
  return true;
}

void WriteText(CHttpBlockSocket& connection, const std::string& text) {
  connection.Write(text.data(), static_cast<int>(text.size()), kWriteTimeoutSeconds);
}

}  // namespace

void HandleAddCommand(CHttpBlockSocket& connection, int contentLength, Browser* browser,
                      const ConnectionTexts& texts, const RequestOrigin& origin) {
  std::string body;
  bool stored = false;
  if (ReadRequestBody(connection, contentLength, &body)) {
    std::lock_guard<std::mutex> lock(AddSequenceLock());
    stored = AddStory(body, browser);
  }
  LogRequest(origin.counter, origin.peerIp, origin.peerPort, kEmptyHeaderLine);
  if (stored) {
    WriteText(connection, reply::OkHeader() + texts.dateLine + texts.addSuccess);
  } else {
    WriteText(connection, reply::ErrorHeader() + texts.dateLine + texts.addFailure);
  }
}

}  // namespace tavrel
