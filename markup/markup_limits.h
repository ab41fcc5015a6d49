// The bounds of the markup parser, in one place. Most follow from the 32-byte element
// entry: its fields are packed 32-bit words, so a tag or a nesting depth that does not fit
// its field cannot be stored and the document is refused rather than the table corrupted.
// Included by markup/node_table.h, markup/xml_scan.h and markup/xml_doc.cc.
#ifndef TAVREL_MARKUP_MARKUP_LIMITS_H_
#define TAVREL_MARKUP_MARKUP_LIMITS_H_

#include <cstdint>

namespace tavrel::markup {

// Entries per table segment: an index is (segment << 16) | slot.
inline constexpr uint32_t kSegmentEntries = 65536;
inline constexpr uint32_t kSegmentShift = 16;

// The start-tag length has the low 22 bits of the tag-lengths word.
inline constexpr uint32_t kMaxStartTagBytes = (1u << 22) - 1;  // 4,194,303
// The end-tag length has the high 10 bits of the same word.
inline constexpr uint32_t kMaxEndTagBytes = (1u << 10) - 1;  // 1,023
// The level has the low 16 bits of the flags-and-level word (root element 0).
inline constexpr uint32_t kMaxLevel = 0xFFFF;  // 65,535
// Offsets and lengths are signed 32-bit values.
inline constexpr uint32_t kMaxDocumentBytes = 0x7FFFFFFF;

// The table is sized up front from the text: one entry per this many bytes, plus a few.
inline constexpr uint32_t kBytesPerSizedEntry = 64;
inline constexpr uint32_t kExtraSizedEntries = 8;

// A character reference counts only when its ';' lies within this many characters
// after "&#".
inline constexpr int kCharRefWindow = 7;

}  // namespace tavrel::markup

#endif  // TAVREL_MARKUP_MARKUP_LIMITS_H_
