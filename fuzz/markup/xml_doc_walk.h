// The walk the markup fuzzer runs on every input, shared with the corpus replay test in
// tests/markup: SetText, then every element (depth first, through the cursor), every
// attribute name its start tag spells, and every child text. It checks the invariants
// of the element table on the way and aborts on the first broken one, so a fault shows
// up as a crash under libFuzzer and as a failed test in the replay.
// Header-only; calls markup/xml_doc.h and markup/xml_scan.h only.
#ifndef TAVREL_FUZZ_MARKUP_XML_DOC_WALK_H_
#define TAVREL_FUZZ_MARKUP_XML_DOC_WALK_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "markup/xml_doc.h"
#include "markup/xml_scan.h"

namespace tavrel::fuzz {

inline void WalkCheck(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "markup walk: %s\n", what);
    std::abort();
  }
}

// Attribute names to try on one element: the first few runs of name bytes in its start
// tag (bounded, so a huge tag costs linear time), plus names seen in real documents.
inline void WalkAttributes(const CXmlDoc& doc, uint64_t* work) {
  constexpr int kMaxNamesPerTag = 12;
  const std::string_view tag = doc.GetStartTag();
  int tried = 0;
  size_t i = 0;
  while (i < tag.size() && tried < kMaxNamesPerTag) {
    auto isName = [](char c) {
      return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '=' && c != '"' && c != '\'' &&
             c != '/' && c != '>' && c != '<';
    };
    while (i < tag.size() && !isName(tag[i])) ++i;
    const size_t s = i;
    while (i < tag.size() && isName(tag[i])) ++i;
    if (i > s) {
      const std::string value = doc.GetAttribute(tag.substr(s, i - s));
      *work += value.size();
      ++tried;
    }
  }
  for (const char* name : {"url", "enabled", "image", "a"}) *work += doc.GetAttribute(name).size();
}

// Checks one entry against the text and its neighbours.
inline void CheckEntry(const CXmlDoc& doc, uint32_t index) {
  const markup::CNodeTable& table = doc.Table();
  const std::string& text = doc.Text();
  WalkCheck(index > 0 && index < doc.EntriesInUse(), "index out of range");
  const markup::ElementEntry& e = table[index];
  WalkCheck(e.start < text.size() && text[e.start] == '<', "start is not a '<'");
  WalkCheck(uint64_t{e.start} + e.length <= text.size(), "element runs past the text");
  WalkCheck(e.StartTagLength() + e.EndTagLength() <= e.length, "tags longer than the element");
  WalkCheck(e.StartTagLength() >= 2, "start tag too short");
  WalkCheck(e.parent < doc.EntriesInUse(), "parent out of range");
  if (e.nextSibling != 0) {
    WalkCheck(table[e.nextSibling].parent == e.parent, "sibling with another parent");
    WalkCheck(table[e.nextSibling].prevSibling == index, "broken sibling links");
  }
  const markup::ElementEntry& parent = table[e.parent];
  const uint32_t firstOfParent = parent.firstChild;
  WalkCheck(firstOfParent != 0, "parent without children");
  if (e.nextSibling == 0) WalkCheck(table[firstOfParent].prevSibling == index, "wrong last child");
  if (e.parent != 0 && (parent.flagsAndLevel & markup::kEntryNotEnded) == 0) {
    WalkCheck(e.start > parent.start && e.start + e.length <= parent.start + parent.length,
              "child outside its parent");
  }
}

// Runs the whole walk over `data`. Returns a figure that depends on everything read (so
// nothing is optimised away).
inline uint64_t WalkDocument(std::string_view data) {
  CXmlDoc doc;
  const bool valid = doc.SetText(data);
  uint64_t work = doc.GetParseResult().size() + (valid ? 1 : 0);
  WalkCheck(doc.Text().size() <= data.size(), "text grew");
  WalkCheck(doc.EntriesInUse() <= doc.Table().Capacity(), "more entries than capacity");
  WalkCheck(valid == doc.IsValid(), "verdict differs from IsValid");
  WalkCheck(doc.IsValid() || !doc.GetParseResult().empty(), "invalid without a message");

  uint64_t visited = 0;
  doc.ResetAll();
  bool ok = doc.FindNext();
  while (ok) {
    const uint32_t index = doc.CurrentPosition();
    CheckEntry(doc, index);
    WalkCheck(++visited < doc.EntriesInUse(), "an element visited twice");
    work += doc.GetTagName().size();
    WalkAttributes(doc, &work);
    // The children's texts, through the child position.
    while (doc.FindChild()) {
      const std::string t = doc.GetChildText();
      const markup::ElementEntry& c = doc.Table()[doc.ChildPosition()];
      WalkCheck(t.size() <= c.length, "text longer than its element");
      work += t.size();
    }
    WalkCheck(doc.CurrentPosition() == index, "FindChild moved the current element");
    // Down to the first child, else on to the next sibling or up.
    doc.EnterCurrent();
    doc.ResetCurrent();
    if (doc.FindNext()) continue;
    doc.LeaveCurrent();
    while (!(ok = doc.FindNext())) {
      if (!doc.LeaveCurrent()) break;
    }
  }
  if (doc.IsValid()) WalkCheck(visited == doc.EntriesInUse() - 1, "valid document not all reached");
  return work + visited;
}

}  // namespace tavrel::fuzz

#endif  // TAVREL_FUZZ_MARKUP_XML_DOC_WALK_H_
