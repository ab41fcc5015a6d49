// Decoding of one schedule result row (all thirteen columns as texts, in table order)
// into a StoryRecord, and the GBK-safe cut of texts to a record field's capacity.
//
// Pure functions, thread-safe. Used by the queries (schedule_store.cc).
#ifndef TAVREL_STORE_STORY_ROW_H_
#define TAVREL_STORE_STORY_ROW_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "store/story_record.h"

namespace tavrel {

// Column positions of the schedule table, in the order the CREATE statement gives them.
enum StoryColumn : size_t {
  kColId = 0,
  kColState,
  kColPlayMode,
  kColStoryId,
  kColUrl,
  kColRuntime,
  kColDateBegin,
  kColDateEnd,
  kColStart,
  kColStop,
  kColCycleEnabled,
  kColCycleMode,
  kColCyclePlan,
  kStoryColumnCount
};

// The longest prefix of `text` of at most `capacity - 1` bytes that does not end inside a
// GBK character (a lead byte 0x81-0xFE and the byte after it stay together; a lead byte
// that is the last byte of `text` is one byte on its own). Precondition: capacity >= 1.
std::string CutGbkText(std::string_view text, size_t capacity);

// Decodes `row` (one text per column, nullptr for NULL, read as empty text) into `record`
// by column position; the ID column is not decoded. Columns missing from a short row read
// as NULL. Integers are saturating leading-integer reads (0 when there are no digits);
// texts are cut by CutGbkText to their field's capacity; CYCLE_PLAN is split at every ','
// and each piece that reads as a number is appended to record->cyclePlan (pieces without
// digits, such as the empty piece of "1,,2" or of a trailing ',', are skipped).
// Precondition: record != nullptr.
void DecodeStoryRow(std::span<const char* const> row, StoryRecord* record);

}  // namespace tavrel

#endif  // TAVREL_STORE_STORY_ROW_H_
