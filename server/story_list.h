// The body of a /list.do reply: an XML list with one item per stored row, in query order.
//
//   <?xml version="1.0" encoding="UTF-8"?>\r\n<list>\r\n
//   <item id="ID">vdk test</item>\r\n ...
//   </list>\r\n
//
// The stored ids are GBK; they are converted to UTF-8 (matching the declaration) and the
// characters that would break the XML (& < > ") are escaped. Plain ASCII ids without
// those characters come out byte for byte as stored. Pure; thread-safe.
#ifndef TAVREL_SERVER_STORY_LIST_H_
#define TAVREL_SERVER_STORY_LIST_H_

#include <string>
#include <vector>

#include "store/story_record.h"

namespace tavrel {

std::string BuildStoryListBody(const std::vector<StoryRecord>& rows);

}  // namespace tavrel

#endif  // TAVREL_SERVER_STORY_LIST_H_
