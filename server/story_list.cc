// /list.do reply body (see story_list.h).
#include "server/story_list.h"

#include "platform/codepage.h"

namespace tavrel {
namespace {

std::string EscapeAttribute(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string BuildStoryListBody(const std::vector<StoryRecord>& rows) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n";
  for (const auto& r : rows) {
    body += "<item id=\"" + EscapeAttribute(GbkToUtf8(r.storyId)) + "\">vdk test</item>\r\n";
  }
  body += "</list>\r\n";
  return body;
}

}  // namespace tavrel
