// GET "/list.do?type=N": the OK header, then the XML list of the stored rows of play mode
// N in query order (ID ascending for 0 and 9, START ascending for 1; story_list.h builds
// the body). A database that cannot be read gives the empty list, and the log says why.
//
// Calls store/, story_list and the status log. Called by request_handler through
// story_commands.h.
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/status_log.h"
#include "server/reply_writer.h"
#include "server/story_commands.h"
#include "server/story_list.h"
#include "store/schedule_repair.h"
#include "store/schedule_store.h"

namespace tavrel {

void HandleListCommand(CHttpBlockSocket& connection, int playMode, const ConnectionTexts&) {
  WriteReply(connection, reply::OkHeader());
  std::vector<StoryRecord> rows;
  if (!LoadStoriesByMode(Values().databaseFile, Values().tableName, playMode, &rows)) {
    // No rows, or no table to read them from: only the second is worth a line.
    std::string error;
    if (CheckScheduleTable(Values().databaseFile, Values().tableName, &error, CheckDepth::kTable) !=
        ScheduleHealth::kReadable) {
      LogLine("list: the schedule cannot be read: " + Values().databaseFile + " (" + error + ")");
    }
  }
  const std::string body = BuildStoryListBody(rows);
  WriteReply(connection, body);
}

}  // namespace tavrel
