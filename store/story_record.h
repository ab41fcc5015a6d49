// StoryRecord: one schedule row in memory, and the capacities of its text fields.
//
// A value type: copying copies every field and the plan list. Texts are GBK byte strings
// no longer than their field's capacity minus one (the row decoder cuts longer texts on a
// character boundary, never inside a GBK character). Not shared between threads; each
// thread works on its own copies.
#ifndef TAVREL_STORE_STORY_RECORD_H_
#define TAVREL_STORE_STORY_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// Field capacities in bytes, terminating NUL included (the texts hold one byte less).
inline constexpr size_t kStoryIdCapacity = 128;
inline constexpr size_t kUrlCapacity = 512;
inline constexpr size_t kDateTimeCapacity = 24;

// Play modes.
inline constexpr int32_t kRotationStory = 0;
inline constexpr int32_t kTimedStory = 1;
inline constexpr int32_t kImmediateStory = 9;

struct StoryRecord {
  std::string storyId;             // STORYID, at most 127 bytes
  std::string url;                 // URL, at most 511 bytes
  int32_t runtime = 0;             // RUNTIME, seconds
  int32_t playMode = 0;            // PLAY_MODE
  std::string dateBegin;           // DATE_BEGIN "%Y-%m-%d", at most 23 bytes
  std::string dateEnd;             // DATE_END
  std::string start;               // START "%H:%M:%S"
  std::string stop;                // STOP
  bool cycleEnabled = false;       // CYCLE_ENABLED non-zero
  bool cycleMode = false;          // CYCLE_MODE non-zero (true: monthly plan)
  std::vector<int32_t> cyclePlan;  // CYCLE_PLAN split at commas
  int32_t state = 0;               // STATE
};

}  // namespace tavrel

#endif  // TAVREL_STORE_STORY_RECORD_H_
