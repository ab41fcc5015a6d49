// The story commands. Not there yet: each closes the connection without a reply.
#include "server/story_commands.h"

namespace tavrel {

void HandleAddCommand(CHttpBlockSocket& connection, int contentLength, Browser* browser,
                      const ConnectionTexts& texts) {
  (void)connection;
  (void)contentLength;
  (void)browser;
  (void)texts;
}

void HandleClearCommand(CHttpBlockSocket& connection, const ConnectionTexts& texts) {
  (void)connection;
  (void)texts;
}

void HandleListCommand(CHttpBlockSocket& connection, int playMode, const ConnectionTexts& texts) {
  (void)connection;
  (void)playMode;
  (void)texts;
}

void HandleSnapshotCommand(CHttpBlockSocket& connection, const ConnectionTexts& texts) {
  (void)connection;
  (void)texts;
}

}  // namespace tavrel
