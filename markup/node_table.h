// The element table of the markup parser: 32-byte entries in segments of 65,536, addressed
// by a 32-bit index (segment = index >> 16, slot = index & 0xFFFF). Indexes stay valid
// while the table grows; references to entries do not (a partial segment is re-allocated
// when it grows). The table grows one segment at a time, so a large document never needs
// one huge block. Used by CXmlDoc only (markup/xml_doc.h); calls nothing else.
//
// Not thread-safe: one table belongs to one document.
#ifndef TAVREL_MARKUP_NODE_TABLE_H_
#define TAVREL_MARKUP_NODE_TABLE_H_

#include <cassert>
#include <cstdint>
#include <memory>

#include "markup/markup_limits.h"

namespace tavrel::markup {

// One element: where it lies in the text and how it is linked to its neighbours.
struct ElementEntry {
  uint32_t start;          // offset of the element's '<'
  uint32_t length;         // '<' to the end of the end tag; the start tag alone when none
  uint32_t tagLengths;     // start-tag length (low 22 bits), end-tag length (high 10 bits)
  uint32_t flagsAndLevel;  // level (low 16 bits) and the kEntry* flags
  uint32_t parent;         // 0 for a top-level element
  uint32_t firstChild;     // 0 when none
  uint32_t nextSibling;    // 0 for the last
  uint32_t prevSibling;    // for a first child: the last child (appending is immediate)

  uint32_t StartTagLength() const { return tagLengths & kMaxStartTagBytes; }
  uint32_t EndTagLength() const { return tagLengths >> 22; }
  uint32_t Level() const { return flagsAndLevel & kMaxLevel; }
};
static_assert(sizeof(ElementEntry) == 32, "element entries are eight 32-bit words");

inline constexpr uint32_t kEntryFirstChild = 0x80000;
inline constexpr uint32_t kEntryNotEnded = 0x100000;
inline constexpr uint32_t kEntryContentError = 0x200000;
inline constexpr uint32_t kEntryDocumentError = 0x800000;  // entry 0 only

class CNodeTable {
 public:
  CNodeTable() = default;
  CNodeTable(const CNodeTable&) = delete;
  CNodeTable& operator=(const CNodeTable&) = delete;

  // Entries the table can hold now.
  uint32_t Capacity() const { return capacity_; }
  // Slots in the segment list (tests check the growth rule with it).
  uint32_t SegmentSlots() const { return slots_; }
  // Entries allocated for segment `s` (0 when it is not allocated).
  uint32_t SegmentEntries(uint32_t s) const;

  // Makes room for `requested` entries; 0 asks for one and a half times `used`. A growth
  // adds at most one segment, so the capacity may stay below the request. Existing
  // entries keep their indexes and contents.
  void Grow(uint32_t used, uint32_t requested);

  // Most documents fit the first segment: its entries are reached without the segment
  // list, one dependent load fewer on every step of a walk.
  ElementEntry& operator[](uint32_t i) {
    assert(i < capacity_);
    if (i < kSegmentEntries) return first_[i];
    return segments_[i >> kSegmentShift][i & (kSegmentEntries - 1)];
  }
  const ElementEntry& operator[](uint32_t i) const {
    assert(i < capacity_);
    if (i < kSegmentEntries) return first_[i];
    return segments_[i >> kSegmentShift][i & (kSegmentEntries - 1)];
  }

 private:
  using Segment = std::unique_ptr<ElementEntry[]>;
  std::unique_ptr<Segment[]> segments_;
  ElementEntry* first_ = nullptr;  // segments_[0], once allocated
  uint32_t slots_ = 0;             // length of segments_
  uint32_t capacity_ = 0;          // entries over all segments
};

}  // namespace tavrel::markup

#endif  // TAVREL_MARKUP_NODE_TABLE_H_
