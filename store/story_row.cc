// Row decoding into StoryRecord (see story_row.h).
#include "store/story_row.h"

#include <cassert>

#include "platform/codepage.h"
#include "platform/int_read.h"

namespace tavrel {
namespace {

// A column past the end of a short row, or a NULL column, comes back as an empty view. Every field
// read then treats it like an empty text.
std::string_view Column(std::span<const char* const> row, size_t column) {
  if (column >= row.size() || row[column] == nullptr) return {};
  return row[column];
}

}  // namespace

// The loop steps one character at a time: two bytes for a lead byte that has a byte after it, one
// byte otherwise. It stops before any step that would pass `limit`. Example: capacity 4 gives
// limit 3. For "a" followed by two two-byte characters (5 bytes), `end` goes 0→1→3, the next step
// would reach 5, so 3 bytes are kept.
std::string CutGbkText(std::string_view text, size_t capacity) {
  assert(capacity >= 1);
  const size_t limit = capacity - 1;
  if (text.size() <= limit) return std::string(text);
  size_t end = 0;
  while (end < text.size()) {
    const bool pair = IsGbkLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size();
    const size_t width = pair ? 2 : 1;
    if (end + width > limit) break;
    end += width;
  }
  return std::string(text.substr(0, end));
}

void DecodeStoryRow(std::span<const char* const> row, StoryRecord* record) {
  assert(record != nullptr);
  record->state = LeadingInt32(Column(row, kColState));
  record->playMode = LeadingInt32(Column(row, kColPlayMode));
  record->storyId = CutGbkText(Column(row, kColStoryId), kStoryIdCapacity);
  record->url = CutGbkText(Column(row, kColUrl), kUrlCapacity);
  record->runtime = LeadingInt32(Column(row, kColRuntime));
  record->dateBegin = CutGbkText(Column(row, kColDateBegin), kDateTimeCapacity);
  record->dateEnd = CutGbkText(Column(row, kColDateEnd), kDateTimeCapacity);
  record->start = CutGbkText(Column(row, kColStart), kDateTimeCapacity);
  record->stop = CutGbkText(Column(row, kColStop), kDateTimeCapacity);
  record->cycleEnabled = LeadingInt32(Column(row, kColCycleEnabled)) != 0;
  record->cycleMode = LeadingInt32(Column(row, kColCycleMode)) != 0;

  // The plan is appended to record->cyclePlan, which is never cleared here. For "1,,2" the pieces
  // are "1", "" and "2", and the empty one is skipped. A trailing comma leaves `plan` empty, so
  // the loop ends without reading a further piece.
  std::string_view plan = Column(row, kColCyclePlan);
  while (!plan.empty()) {
    const size_t comma = plan.find(',');
    const std::string_view piece = plan.substr(0, comma);
    int32_t value = 0;
    if (ReadLeadingInt32(piece, &value)) record->cyclePlan.push_back(value);
    if (comma == std::string_view::npos) break;
    plan.remove_prefix(comma + 1);
  }
}

}  // namespace tavrel
