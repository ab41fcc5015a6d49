// Judging the terminal's replies for tavrelctl. The terminal answers with fixed texts in
// GBK: the OK header "HTTP/1.1 200 OK" and a short body, the error header "HTTP Error!",
// the not-found reply "HTTP/1.1 404 not found ", or nothing at all (the connection closes
// without a reply for a command it does not serve). An add succeeds when its text says
// "成功" and not "失败"; a clear fails when its text says "Failure".
//
// Pure functions; thread-safe. Called by tools/tavrelctl_main.cc and the tests.
#ifndef TAVREL_TOOLS_COMMAND_REPLY_H_
#define TAVREL_TOOLS_COMMAND_REPLY_H_

#include <string>
#include <string_view>
#include <vector>

#include "tools/ctl_options.h"

namespace tavrel::tools {

// True when `reply` is a success for `command`; otherwise false with a one-line reason
// (UTF-8) in `*problem`. A snapshot is a success when ExtractSnapshot succeeds.
bool JudgeReply(CtlCommand command, std::string_view reply, std::string* problem);

// The reply's body (after the first empty line; the whole reply when there is none) as
// UTF-8 text with LF line ends and without trailing line ends.
std::string ReplyBodyText(std::string_view reply);

// The story ids of a list reply, in order, converted to UTF-8. The terminal inserts ids
// without escaping, so each item line is read as `<item id="` ID `">...` up to the last
// `">` of the line rather than through an XML parser. False when the reply holds no
// complete <list>...</list>.
bool ParseListIds(std::string_view reply, std::vector<std::string>* ids);

// The picture of a snapshot reply: its Content-Length must match the bytes that followed
// the header and they must start like a JPEG file. False with a reason otherwise.
bool ExtractSnapshot(std::string_view reply, std::string* jpeg, std::string* problem);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_COMMAND_REPLY_H_
