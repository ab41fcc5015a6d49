// The story commands of the command port: add and clear (POST), the story lists and the
// screen snapshot (GET). The request handling has read the request line and every header
// line when it calls them; each writes its own reply (or none) on `connection` and
// leaves the connection open: the caller closes it.
//
// For now each one sends nothing, so the connection closes without a reply; the schedule
// store, the downloads and the snapshot fill them in.
//
// May throw CBlockSocketException (the caller logs it with "服务器:"). Called by
// request_handler on connection threads; several may run at once.
#ifndef TAVREL_SERVER_STORY_COMMANDS_H_
#define TAVREL_SERVER_STORY_COMMANDS_H_

#include "net/blocking/http_block_socket.h"
#include "server/reply_texts.h"

namespace tavrel {

class Browser;

// POST "/add.do" (and POST "/"): the body is `contentLength` bytes, the first of which
// are already in `connection`'s read buffer. `browser` is navigated at once to an
// immediate story (never null in the program).
void HandleAddCommand(CHttpBlockSocket& connection, int contentLength, Browser* browser,
                      const ConnectionTexts& texts);

// POST "/clear.do".
void HandleClearCommand(CHttpBlockSocket& connection, const ConnectionTexts& texts);

// GET "/list.do?type=N", `playMode` 0, 1 or 9.
void HandleListCommand(CHttpBlockSocket& connection, int playMode, const ConnectionTexts& texts);

// GET "/snapshot.do".
void HandleSnapshotCommand(CHttpBlockSocket& connection, const ConnectionTexts& texts);

}  // namespace tavrel

#endif  // TAVREL_SERVER_STORY_COMMANDS_H_
