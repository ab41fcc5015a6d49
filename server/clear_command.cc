// POST "/clear.do": empties the schedule and the content tree, then restarts the terminal.
//
//   1. every row deleted (DeleteAllStories reports a failed statement, not only a failed
//      open: the success reply is sent only when the rows are really gone);
//   2. the reply: success, or failure with nothing changed;
//   3. on success the content root ./ovt/ emptied (the root and its "." entries stay,
//      read-only entries go, symbolic links go as links), then the program restarted
//      (the machine hooks: RestartApp.sh in the terminal).
// Steps 1 to 3 hold AddSequenceLock(), so an add running at the same time never leaves a
// row whose files the clear has just deleted, nor files without their row. A clear waits
// for it in the adds' bounded line (add_queue.h): when that is full (an add stuck on a
// hung central server, others behind it) the clear answers the failure reply at once
// instead of holding a connection slot.
//
// Calls store/, platform/dir_tree, the status log, the machine hooks. Called by request_handler
// through story_commands.h.
#include <functional>
#include <mutex>
#include <string>

#include "config/settings.h"
#include "platform/codepage.h"
#include "platform/dir_tree.h"
#include "platform/status_log.h"
#include "server/add_queue.h"
#include "server/reply_writer.h"
#include "server/server_limits.h"
#include "server/story_commands.h"
#include "store/schedule_store.h"

namespace tavrel {

void HandleClearCommand(CHttpBlockSocket& connection, const ConnectionTexts& texts,
                        const MachineHooks& machine) {
  const ProcessValues& v = Values();
  const std::unique_lock<std::mutex> turn = AddLine().Acquire();
  if (!turn.owns_lock()) {
    LogLine("clear refused: " + std::to_string(kMaxWaitingAdds) +
            " adds already wait for their turn");
  }
  if (!turn.owns_lock() || !DeleteAllStories(v.databaseFile, v.tableName)) {
    const std::string failure = reply::ErrorHeader() + texts.DateLine() + texts.ClearFailure();
    WriteReply(connection, failure);
    return;
  }
  // The rows are gone: the tree and the restart follow the reply, and follow them also
  // when the reply cannot be written.
  struct FinishClear {
    std::string contentRoot;
    const std::function<void()>& restartProgram;
    ~FinishClear() {
      EmptyDirectoryTree(contentRoot);
      RunMachineHook(restartProgram);
    }
  } finish{GbkToUtf8(v.contentRoot), machine.restartProgram};
  const std::string success = reply::OkHeader() + texts.DateLine() + texts.ClearSuccess();
  WriteReply(connection, success);
  connection.Flush();  // on its way before the tree is emptied and the program restarts
}

}  // namespace tavrel
