// /list.do reply body (see story_list.h).
#include "server/story_list.h"

#include "markup/xml_escape.h"
#include "platform/codepage.h"

namespace tavrel {

// An empty `rows` still yields the declaration and an empty list element.
std::string BuildStoryListBody(const std::vector<StoryRecord>& rows) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n";
  for (const auto& r : rows) {
    // The id is converted to UTF-8 before escaping; each item's text is the same fixed string.
    body += "<item id=\"" + EscapeXml(GbkToUtf8(r.storyId)) + "\">vdk test</item>\r\n";
  }
  body += "</list>\r\n";
  return body;
}

}  // namespace tavrel
