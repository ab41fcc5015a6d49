// GET "/snapshot.do": the picture of the screen in an HTTP/1.0 reply (snapshot.h), or the
// not-found reply when no picture could be made.
//
// Calls snapshot.h and the socket. Called by request_handler through story_commands.h.
#include <string>

#include "config/settings.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "server/jpeg_converter.h"
#include "server/reply_writer.h"
#include "server/snapshot.h"
#include "server/story_commands.h"

namespace tavrel {

void HandleSnapshotCommand(CHttpBlockSocket& connection, const ConnectionTexts& texts) {
  std::string picture;
  if (!MakeSnapshotPicture(GbkToUtf8(Values().snapshotBmpFile), GbkToUtf8(Values().snapshotJpgFile),
                           JpegConverterCandidates(), &picture)) {
    WriteReply(connection, reply::NotFound());
    return;
  }
  const std::string header =
      SnapshotReplyHeader(texts.GmtDate(), GetClock().Now(), texts.localAddress, picture.size());
  WriteReply(connection, header);
  WriteReply(connection, picture);
}

}  // namespace tavrel
