// The story commands of the command port: add and clear (POST), the story lists and the
// screen snapshot (GET). The request handling has read the request line and every header
// line when it calls them; each writes its own reply on `connection` and leaves the
// connection open: the caller closes it.
//
//   add       add_command.cc       the posted document, the story's description and files,
//                                  its schedule row, an immediate story shown at once
//   clear     clear_command.cc     every row, then the content tree, then RestartApp.sh
//   list      list_command.cc      the rows of one play mode as an XML list
//   snapshot  snapshot_command.cc  the screen as a JPEG picture (HTTP/1.0 reply)
//
// May throw CBlockSocketException (the caller logs it with "服务器:" and attempts the
// not-found reply). Called by request_handler on connection threads; several may run at
// once: add and clear take AddSequenceLock() (add_lock.h), snapshots are
// serialised among themselves, lists need no lock.
#ifndef TAVREL_SERVER_STORY_COMMANDS_H_
#define TAVREL_SERVER_STORY_COMMANDS_H_

#include <string>

#include "net/blocking/http_block_socket.h"
#include "server/machine_hooks.h"
#include "server/reply_texts.h"

namespace tavrel {

class Browser;

// Where a request came from, for its request log entries.
struct RequestOrigin {
  int counter = 0;     // the connection's number
  std::string peerIp;  // dotted
  int peerPort = 0;
};

// POST "/add.do" (and POST "/"). The body is `contentLength` bytes, the first of which
// are already in `connection`'s read buffer; the rest is received (each receive with the
// request time-out). A body over kMaxAddBodyBytes, or one the peer ends early, is not
// stored. Reply: the OK header, the date line and texts.AddSuccess() when the story's row
// was stored and every one of its files arrived; otherwise the error header, the date
// line and texts.AddFailure() (the central server sends the add again). A failure keeps
// the rows stored before, except that a story whose description arrived is stored even
// when some of its files did not. An id with a control byte or a blank, a description
// that cannot be fetched, and an add that finds kMaxWaitingAdds others waiting for their
// turn store nothing. An immediate story (play mode 9) is navigated on `browser` before
// the reply is written (`browser` may be null in tests: no navigation).
void HandleAddCommand(CHttpBlockSocket& connection, int contentLength, Browser* browser,
                      const ConnectionTexts& texts, const RequestOrigin& origin);

// POST "/clear.do". When every row was deleted: the OK header, the date line and
// texts.ClearSuccess(), then the content root is emptied and machine.restartProgram called
// (RestartApp.sh in the terminal). Otherwise the error header, the date line and
// texts.ClearFailure(), and nothing changes.
void HandleClearCommand(CHttpBlockSocket& connection, const ConnectionTexts& texts,
                        const MachineHooks& machine);

// GET "/list.do?type=N", `playMode` 0, 1 or 9: the OK header (written first), then the
// XML list of the mode's rows in query order.
void HandleListCommand(CHttpBlockSocket& connection, int playMode, const ConnectionTexts& texts);

// GET "/snapshot.do": the HTTP/1.0 reply with the JPEG picture of the screen, or the
// not-found reply when no picture could be made (no converter library, no "BmpToJpg",
// no picture file).
void HandleSnapshotCommand(CHttpBlockSocket& connection, const ConnectionTexts& texts);

}  // namespace tavrel

#endif  // TAVREL_SERVER_STORY_COMMANDS_H_
