// The element table's growth: one segment at a time, full segments before the last,
// entries kept across every growth.
#include "markup/node_table.h"

#include <gtest/gtest.h>

namespace tavrel::markup {
namespace {

TEST(NodeTable, GrowthFollowsTheSegmentRule) {
  struct Step {
    uint32_t used;
    uint32_t request;
    uint32_t capacity;  // after the step
    uint32_t slots;
  } steps[] = {
      {1, 8, 8, 4},                  // first segment, exactly as asked
      {1, 4, 8, 4},                  // already room: nothing happens
      {8, 0, 12, 4},                 // 0 asks for used + used / 2
      {1, 819208, 131072, 4},        // a 50 MiB request adds only the next segment
      {131072, 0, 196608, 4},        // used * 1.5 lies in the next segment
      {196608, 0, 262144, 4},        // 294912 is cut to the end of segment 3
      {262144, 262145, 262145, 12},  // one entry into segment 4
  };
  CNodeTable table;
  for (const Step& s : steps) {
    table.Grow(s.used, s.request);
    EXPECT_EQ(table.Capacity(), s.capacity) << s.used << "/" << s.request;
    EXPECT_EQ(table.SegmentSlots(), s.slots) << s.used << "/" << s.request;
    const uint32_t last = (table.Capacity() - 1) >> kSegmentShift;
    for (uint32_t seg = 0; seg < last; ++seg) EXPECT_EQ(table.SegmentEntries(seg), kSegmentEntries);
  }
  EXPECT_EQ(table.SegmentEntries(4), 1u);
}

TEST(NodeTable, EntriesSurviveReallocationOfThePartialSegment) {
  CNodeTable table;
  table.Grow(1, 100);
  for (uint32_t i = 0; i < 100; ++i) table[i] = ElementEntry{i, i + 1, 0, 0, 0, 0, 0, i * 7};
  table.Grow(1, 70000);  // segment 0 becomes full, segment 1 is added
  ASSERT_EQ(table.Capacity(), 70000u);
  for (uint32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(table[i].start, i);
    EXPECT_EQ(table[i].prevSibling, i * 7);
  }
  table[69999].start = 42;
  table.Grow(1, 80000);  // the partial last segment grows in place of the old one
  EXPECT_EQ(table[69999].start, 42u);
  EXPECT_EQ(table[99].length, 100u);
}

}  // namespace
}  // namespace tavrel::markup
