// CXmlDoc: loading, the one-pass element indexing (ParseDocument, ElementIndexer) and the
// cursor. The byte-level rules live in markup/xml_scan.cc and markup/tag_scan.h; the
// indexing reads start and end tags itself and hands every other node to ScanNode.
#include "markup/xml_doc.h"

#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "markup/markup_limits.h"
#include "markup/tag_scan.h"
#include "markup/xml_scan.h"
#include "platform/markup_files.h"
#include "platform/regular_file.h"

namespace tavrel {

using markup::ElementEntry;
using markup::kEntryContentError;
using markup::kEntryDocumentError;
using markup::kEntryFirstChild;
using markup::kEntryNotEnded;
using markup::kMaxDocumentBytes;
using markup::kMaxEndTagBytes;
using markup::kMaxLevel;
using markup::kMaxStartTagBytes;

namespace {

// The stack of open start tags starts with room for this many and grows to 2n + 6.
constexpr size_t kInitialOpenElements = 6;

std::string Num(int64_t v) {
  return std::to_string(v);
}

// The first and last child found so far under an open element (or the document level).
// Linking a new element through these reads nothing back from the table.
struct Children {
  uint32_t first = 0;
  uint32_t last = 0;
};

}  // namespace

// An open start tag: its entry, where it starts, its name as the start tag spells it, and
// its children so far.
struct CXmlDoc::OpenElement {
  uint32_t index;
  int32_t start;
  int32_t nameStart;
  int32_t nameLength;
  Children children;
};

CXmlDoc::CXmlDoc() {
  SetText(std::string_view());
}

bool CXmlDoc::SetText(const char* text) {
  return SetText(text == nullptr ? std::string_view() : std::string_view(text));
}

bool CXmlDoc::SetText(std::string_view text) {
  if (const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size())) {
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
  }
  result_.clear();
  if (text.size() > kMaxDocumentBytes) {
    text_.clear();
    ParseDocument();
    result_ = "Document of " + Num(static_cast<int64_t>(text.size())) + " bytes is longer than " +
              Num(kMaxDocumentBytes) + " bytes";
    return false;
  }
  text_.assign(text);
  return ParseDocument();
}

bool CXmlDoc::LoadFile(const std::string& path) {
  std::string bytes;
  if (const int err = ReadMarkupFile(path, kMaxDocumentBytes, &bytes); err != 0) {
    result_ = ErrorText(err);
    return false;
  }
  const size_t size = bytes.size();
  if (const void* nul = size == 0 ? nullptr : std::memchr(bytes.data(), '\0', size)) {
    bytes.resize(static_cast<size_t>(static_cast<const char*>(nul) - bytes.data()));
  }
  text_ = std::move(bytes);
  result_ = Num(static_cast<int64_t>(size)) + " bytes";
  return ParseDocument();
}

void CXmlDoc::Record(const std::string& message) {
  if (result_.empty()) result_ = message;
}

bool CXmlDoc::ParseDocument() {
  std::string kept;
  kept.swap(result_);
  ResetAll();
  used_ = 1;
  table_.Grow(used_, static_cast<uint32_t>(text_.size() / markup::kBytesPerSizedEntry +
                                           markup::kExtraSizedEntries));
  table_[0] = ElementEntry{};
  if (text_.empty()) {
    result_ = "Empty document";
  } else {
    std::string refusal;
    const uint32_t first = ParseElements(&refusal);
    table_[0].length = static_cast<uint32_t>(text_.size());
    if (!refusal.empty()) {
      // A document that does not fit the table is refused with its own reason.
      table_[0].flagsAndLevel |= kEntryDocumentError;
      result_ = refusal;
    } else if (first == 0) {
      result_ = "No root element";
    } else {
      table_[0].firstChild = first;
      if (table_[first].nextSibling != 0) result_ = "Root element has sibling";
    }
  }
  ResetAll();
  if (!kept.empty()) result_ = result_.empty() ? kept : kept + ", " + result_;
  return IsValid();
}

// One pass over the text that fills the element table. Start and end tags are read here;
// every other node goes through ScanNode and gets no entry. A start tag becomes the last
// child of the innermost open element (or of the document level) and stays open unless it
// closes itself; an end tag closes the innermost open element of its name, and those
// inside it as not ended. Lives for one ParseElements call.
class CXmlDoc::ElementIndexer {
 public:
  ElementIndexer(CXmlDoc& doc, std::string* refusal)
      : doc_(doc),
        table_(doc.table_),
        t_(doc.text_.data()),
        end_(static_cast<int32_t>(doc.text_.size())),
        refusal_(refusal) {
    cur_.text = t_;
    cur_.textLength = end_;
    stack_.reserve(kInitialOpenElements);
  }

  // Indexes the whole text; returns the first element found (0 when none).
  uint32_t Run() {
    for (int32_t p = 0;;) {
      // Text and white space get no entry.
      if (p < end_ && t_[p] != '<') p = markup::SkipToMarkup(t_, p, end_);
      markup::TagScan tag;
      if (p >= end_ || !markup::ScanTag(t_, p, end_, &tag, InnermostName())) {
        if (!TakeOtherNode(&p)) return first_;
        continue;
      }
      const int32_t start = p;
      const uint32_t length = static_cast<uint32_t>(tag.closing + 1 - start);
      p = tag.closing + 1;
      const bool fits = tag.kind == markup::TagScan::kStartTag ? AddStartTag(tag, start, length)
                                                               : TakeEndTag(tag, start, length);
      if (!fits) return first_;
    }
  }

 private:
  std::string_view NameOf(const OpenElement& o) const {
    return std::string_view(t_ + o.nameStart, static_cast<size_t>(o.nameLength));
  }
  std::string_view InnermostName() const {
    return stack_.empty() ? std::string_view() : NameOf(stack_.back());
  }

  // The document, and the innermost open element, hold a markup error.
  void MarkError() {
    table_[0].flagsAndLevel |= kEntryDocumentError;
    if (!stack_.empty()) table_[stack_.back().index].flagsAndLevel |= kEntryContentError;
  }

  // The document does not fit the table: keeps the reason and closes every open element.
  // Returns false, which ends the pass.
  bool Refuse(std::string reason) {
    *refusal_ = std::move(reason);
    doc_.CloseNotEnded(stack_.data(), 0, stack_.size());
    return false;
  }

  // The node at *p when it is no complete start or end tag (a comment, CDATA, processing
  // instruction, DOCTYPE, error or a tag the text ends in); moves *p past it. Returns false
  // at the end of the text, after closing the elements still open as not ended.
  bool TakeOtherNode(int32_t* p) {
    cur_.next = *p;
    markup::ScanNode(cur_, node_);
    *p = cur_.next;
    if (node_.type == markup::kNodeError) {
      MarkError();
      doc_.Record(node_.message);
    } else if (node_.type == markup::kNodeEndOfText) {
      if (!stack_.empty()) {
        if (doc_.result_.empty()) {
          const OpenElement& inner = stack_.back();
          doc_.Record("Element '" + std::string(NameOf(inner)) + "' at offset " + Num(inner.start) +
                      " not ended");
        }
        doc_.CloseNotEnded(stack_.data(), 0, stack_.size());
      }
      return false;
    }
    return true;
  }

  // A start tag at `start`: a new entry, open unless the tag closes itself. Returns false
  // when the tag, its level or the number of elements does not fit the table.
  bool AddStartTag(const markup::TagScan& tag, int32_t start, uint32_t length) {
    if (length > kMaxStartTagBytes) {
      return Refuse("Element tag at offset " + Num(start) + " longer than " +
                    Num(kMaxStartTagBytes) + " bytes");
    }
    const uint32_t level = static_cast<uint32_t>(stack_.size());
    if (level > kMaxLevel) {
      const std::string_view name(t_ + tag.nameStart,
                                  static_cast<size_t>(tag.nameEnd - tag.nameStart));
      return Refuse("Element '" + std::string(name) + "' at offset " + Num(start) +
                    " nested deeper than " + Num(kMaxLevel) + " levels");
    }
    uint32_t& used = doc_.used_;
    if (used >= table_.Capacity()) {
      table_.Grow(used, 0);
      if (used >= table_.Capacity()) return Refuse("Too many elements");
    }
    const uint32_t index = used++;
    ElementEntry& e = table_[index];
    e.start = static_cast<uint32_t>(start);
    e.length = length;
    e.tagLengths = length;
    e.flagsAndLevel = level;
    e.firstChild = 0;
    e.nextSibling = 0;
    LinkAsLastChild(index, e);
    if (first_ == 0) first_ = index;
    if (!tag.empty) {
      if (stack_.size() == stack_.capacity()) stack_.reserve(2 * stack_.size() + 6);
      stack_.push_back({index, start, tag.nameStart, tag.nameEnd - tag.nameStart, Children{}});
    }
    return true;
  }

  // Links the new entry `e` (at `index`) after the last child of the innermost open
  // element, or of the document level. A first child's prevSibling is the last child.
  void LinkAsLastChild(uint32_t index, ElementEntry& e) {
    const uint32_t parent = stack_.empty() ? 0 : stack_.back().index;
    Children& siblings = stack_.empty() ? topLevel_ : stack_.back().children;
    e.parent = parent;
    if (siblings.first == 0) {
      table_[parent].firstChild = index;
      e.prevSibling = index;
      e.flagsAndLevel |= kEntryFirstChild;
      siblings.first = index;
    } else {
      e.prevSibling = siblings.last;
      table_[siblings.last].nextSibling = index;
      table_[siblings.first].prevSibling = index;
    }
    siblings.last = index;
  }

  // An end tag at `start`: closes the innermost open element of its name (those inside it
  // as not ended); one with no open element of its name is a markup error. Returns false
  // when the tag does not fit the table.
  bool TakeEndTag(const markup::TagScan& tag, int32_t start, uint32_t length) {
    if (length > kMaxEndTagBytes) {
      return Refuse("Element end tag at offset " + Num(start) + " longer than " +
                    Num(kMaxEndTagBytes) + " bytes");
    }
    const std::string_view name(t_ + tag.nameStart,
                                static_cast<size_t>(tag.nameEnd - tag.nameStart));
    size_t k = stack_.size();
    while (k > 0 && !markup::NameMatches(name, NameOf(stack_[k - 1]))) --k;
    if (k == 0) {
      MarkError();
      if (doc_.result_.empty()) {
        doc_.Record("No start tag for end tag '" + std::string(name) + "' at offset " + Num(start));
      }
      return true;
    }
    ElementEntry& m = table_[stack_[k - 1].index];
    m.length = static_cast<uint32_t>(start) + length - m.start;
    m.tagLengths = (m.tagLengths & kMaxStartTagBytes) | (length << 22);
    if (stack_.size() > k) {
      if (doc_.result_.empty()) {
        const OpenElement& inner = stack_.back();
        doc_.Record("End tag '" + std::string(name) + "' at offset " + Num(start + 1) +
                    " does not match start tag '" + std::string(NameOf(inner)) + "' at offset " +
                    Num(inner.start));
      }
      doc_.CloseNotEnded(stack_.data(), k, stack_.size());
      stack_.resize(k);
    }
    stack_.pop_back();
    return true;
  }

  CXmlDoc& doc_;
  markup::CNodeTable& table_;
  const char* const t_;
  const int32_t end_;
  std::string* const refusal_;
  markup::TokenCursor cur_;
  markup::NodeInfo node_;
  // The first two sizes of the stack (6 and 18 open elements) come from this buffer, so a
  // document of ordinary depth needs no allocation for it.
  alignas(OpenElement) std::byte local_[(4 * kInitialOpenElements + 6) * sizeof(OpenElement)];
  std::pmr::monotonic_buffer_resource arena_{local_, sizeof local_};
  std::pmr::vector<OpenElement> stack_{&arena_};
  uint32_t first_ = 0;
  // The document level's elements. Elements closed as not ended move their children up
  // only into an element that is popped at once (or at the end), so these stay right.
  Children topLevel_;
};

uint32_t CXmlDoc::ParseElements(std::string* refusal) {
  ElementIndexer indexer(*this, refusal);
  return indexer.Run();
}

void CXmlDoc::CloseNotEnded(OpenElement* stack, size_t from, size_t count) {
  if (from >= count) return;
  // A content error passes outwards, innermost first, as each element is closed.
  for (size_t k = count; k-- > from;) {
    const ElementEntry& e = table_[stack[k].index];
    if ((e.flagsAndLevel & kEntryContentError) != 0) {
      table_[e.parent].flagsAndLevel |= kEntryContentError;
    }
  }
  table_[0].flagsAndLevel |= kEntryDocumentError;
  // Outermost first: each closed element is then the last child of an element that stays
  // open (or of the document), and its children move up behind it exactly once, so a deep
  // stack of unended elements costs linear time.
  for (size_t k = from; k < count; ++k) {
    const uint32_t index = stack[k].index;
    ElementEntry& e = table_[index];
    e.tagLengths &= kMaxStartTagBytes;
    e.length = e.tagLengths;
    e.flagsAndLevel |= kEntryNotEnded;
    const uint32_t c1 = e.firstChild;
    if (c1 == 0) continue;
    const uint32_t parent = e.parent;
    e.firstChild = 0;
    e.nextSibling = c1;
    ElementEntry& firstMoved = table_[c1];
    const uint32_t lastMoved = firstMoved.prevSibling;
    firstMoved.prevSibling = index;
    firstMoved.flagsAndLevel &= ~kEntryFirstChild;
    for (uint32_t c = c1; c != 0; c = table_[c].nextSibling) table_[c].parent = parent;
    table_[table_[parent].firstChild].prevSibling = lastMoved;
  }
}

void CXmlDoc::ResetAll() {
  parent_ = current_ = child_ = 0;
}

void CXmlDoc::ResetCurrent() {
  current_ = child_ = 0;
}

uint32_t CXmlDoc::FindElement(uint32_t parent, uint32_t after, std::string_view name) const {
  uint32_t e = after != 0 ? table_[after].nextSibling : table_[parent].firstChild;
  if (name.empty()) return e;
  const markup::TagNamePattern pattern(name);
  for (; e != 0; e = table_[e].nextSibling) {
    const ElementEntry& x = table_[e];
    if (markup::TagNameMatches(text_.data(), static_cast<int32_t>(x.start),
                               static_cast<int32_t>(x.start + x.StartTagLength() - 1), pattern)) {
      return e;
    }
  }
  return 0;
}

bool CXmlDoc::FindNext(std::string_view name) {
  if (table_.Capacity() == 0) return false;
  const uint32_t found = FindElement(parent_, current_, name);
  if (found == 0) return false;
  current_ = found;
  parent_ = table_[found].parent;
  child_ = 0;
  return true;
}

bool CXmlDoc::FindChild(std::string_view name) {
  if (current_ == 0 && !FindNext()) return false;
  const uint32_t found = FindElement(current_, child_, name);
  if (found == 0) return false;
  child_ = found;
  current_ = table_[found].parent;
  parent_ = table_[current_].parent;
  return true;
}

bool CXmlDoc::EnterCurrent() {
  if (current_ == 0) return false;
  parent_ = current_;
  current_ = child_;
  child_ = 0;
  return true;
}

bool CXmlDoc::LeaveCurrent() {
  if (parent_ == 0) return false;
  child_ = current_;
  current_ = parent_;
  parent_ = table_[parent_].parent;
  return true;
}

std::string_view CXmlDoc::StartTagOf(uint32_t element) const {
  const ElementEntry& e = table_[element];
  return std::string_view(text_.data() + e.start, e.StartTagLength());
}

std::string CXmlDoc::GetAttribute(std::string_view name) const {
  if (current_ == 0 || name.empty()) return std::string();
  const ElementEntry& e = table_[current_];
  return markup::AttributeValue(text_.data(), static_cast<int32_t>(e.start),
                                static_cast<int32_t>(e.start + e.StartTagLength()), name);
}

std::string CXmlDoc::GetChildText() const {
  if (child_ == 0) return std::string();
  return GetNodeText(child_);
}

std::string CXmlDoc::GetNodeText(uint32_t element) const {
  const ElementEntry& e = table_[element];
  if (e.firstChild != 0 || (e.flagsAndLevel & kEntryNotEnded) != 0 || e.EndTagLength() == 0) {
    return std::string();
  }
  const int32_t contentStart = static_cast<int32_t>(e.start + e.StartTagLength());
  const int32_t contentEnd = static_cast<int32_t>(e.start + e.length - e.EndTagLength());
  const std::string_view content(text_.data() + contentStart,
                                 static_cast<size_t>(contentEnd - contentStart));
  if (content.find('<') == std::string_view::npos) return markup::DecodeText(content);

  // Text nodes decoded, CDATA sections raw; white space, comments and the rest left out.
  std::string out;
  markup::TokenCursor cur;
  cur.text = text_.data();
  cur.textLength = contentEnd;
  cur.next = contentStart;
  markup::NodeInfo node;
  for (;;) {
    markup::ScanNode(cur, node);
    if (node.type == markup::kNodeEndOfText) return out;
    if (node.type == markup::kNodeText) {
      out += markup::DecodeText(
          std::string_view(text_.data() + node.start, static_cast<size_t>(node.length)));
    } else if (node.type == markup::kNodeCData) {
      constexpr int32_t kOpen = 9;   // "<![CDATA["
      constexpr int32_t kClose = 3;  // "]]>"
      const int32_t end = node.start + node.length - kClose;
      const int32_t begin = node.start + kOpen;
      if (begin < end) out.append(text_.data() + begin, static_cast<size_t>(end - begin));
    }
  }
}

bool CXmlDoc::IsValid() const {
  if (table_.Capacity() == 0) return false;
  const ElementEntry& doc = table_[0];
  if ((doc.flagsAndLevel & kEntryDocumentError) != 0 || doc.firstChild == 0) return false;
  return table_[doc.firstChild].nextSibling == 0;
}

std::string CXmlDoc::GetTagName() const {
  if (current_ == 0) return std::string();
  const ElementEntry& e = table_[current_];
  return std::string(markup::ScanName(text_.data(), static_cast<int32_t>(e.start),
                                      static_cast<int32_t>(e.start + e.StartTagLength() - 1)));
}

std::string_view CXmlDoc::GetStartTag() const {
  if (current_ == 0) return std::string_view();
  return StartTagOf(current_);
}

}  // namespace tavrel
