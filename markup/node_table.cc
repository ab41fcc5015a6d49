// Growth of the segmented element table. Every segment but the last holds exactly
// kSegmentEntries entries; the last holds what the capacity leaves for it.
#include "markup/node_table.h"

#include <algorithm>

namespace tavrel::markup {
namespace {

std::unique_ptr<ElementEntry[]> NewSegment(uint32_t entries) {
  return std::make_unique_for_overwrite<ElementEntry[]>(entries);
}

}  // namespace

uint32_t CNodeTable::SegmentEntries(uint32_t s) const {
  if (capacity_ == 0) return 0;
  const uint32_t last = (capacity_ - 1) >> kSegmentShift;
  if (s < last) return kSegmentEntries;
  if (s == last) return capacity_ - last * kSegmentEntries;
  return 0;
}

void CNodeTable::Grow(uint32_t used, uint32_t requested) {
  uint64_t request = requested != 0 ? requested : uint64_t{used} + used / 2;
  if (request == 0 || capacity_ >= request) return;

  // The segment of the current last entry; -1 for an empty table.
  const int64_t oldLast = capacity_ == 0 ? -1 : int64_t{(capacity_ - 1) >> kSegmentShift};
  int64_t newLast = static_cast<int64_t>((request - 1) >> kSegmentShift);
  if (newLast > oldLast + 1) {
    newLast = oldLast + 1;
    request = static_cast<uint64_t>(oldLast + 2) * kSegmentEntries;
  }

  if (newLast >= slots_) {
    const uint32_t slots = static_cast<uint32_t>(2 * newLast + 4);
    auto list = std::make_unique<Segment[]>(slots);
    for (uint32_t s = 0; s < slots_; ++s) list[s] = std::move(segments_[s]);
    segments_ = std::move(list);
    slots_ = slots;
  }

  const uint32_t oldLastEntries = oldLast < 0 ? 0 : SegmentEntries(static_cast<uint32_t>(oldLast));
  if (oldLast >= 0 && newLast > oldLast && oldLastEntries < kSegmentEntries) {
    // A segment that is no longer the last must be full.
    Segment full = NewSegment(kSegmentEntries);
    std::copy_n(segments_[oldLast].get(), oldLastEntries, full.get());
    segments_[oldLast] = std::move(full);
  }

  const uint32_t lastEntries = static_cast<uint32_t>(request - newLast * kSegmentEntries);
  Segment last = NewSegment(lastEntries);
  if (newLast == oldLast) std::copy_n(segments_[newLast].get(), oldLastEntries, last.get());
  segments_[newLast] = std::move(last);
  first_ = segments_[0].get();
  capacity_ = static_cast<uint32_t>(request);
}

}  // namespace tavrel::markup
