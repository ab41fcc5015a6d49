// CXmlDoc: a small read-only XML parser with a cursor. One pass indexes the elements of a
// GBK text into a flat table (markup/node_table.h); attribute values and text contents
// are read from the text only when asked. It never writes markup, does not validate,
// knows no namespaces and does not expand a DOCTYPE. Bad markup never throws: the parse
// always completes, keeps the first problem as a plain-text result, and IsValid() says
// whether the document may be used.
//
// The cursor has three positions, all element indexes (0 = none): the parent (0 = the
// document level), the current element, and the child position (a child of the current
// element, read by GetChildText).
//
// Not thread-safe: a document is created, filled, read and destroyed by one thread.
// Used by markup/play_control.cc (the document model), the tests, the fuzzer and the
// benchmark. Calls markup/xml_scan.h, markup/tag_scan.h and platform/markup_files.h.
#ifndef TAVREL_MARKUP_XML_DOC_H_
#define TAVREL_MARKUP_XML_DOC_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "markup/node_table.h"

namespace tavrel {

class CXmlDoc {
 public:
  // An empty document, already parsed: GetParseResult() is "Empty document".
  CXmlDoc();
  CXmlDoc(const CXmlDoc&) = delete;
  CXmlDoc& operator=(const CXmlDoc&) = delete;

  // Replaces the text (up to its first NUL byte; a null text is empty), clears the
  // result text, parses, and returns IsValid().
  bool SetText(const char* text);
  bool SetText(std::string_view text);

  // Reads the regular file at `path` (a GBK path) as the text, with no conversion, and
  // parses it; the result text starts with "<size> bytes". Returns false when the file
  // cannot be read: the result text is then the system's error message and the previous
  // text, table and positions stay. Otherwise returns IsValid().
  bool LoadFile(const std::string& path);

  // Parent, current and child positions = 0.
  void ResetAll();
  // Current and child positions = 0; the parent stays.
  void ResetCurrent();

  // An empty name matches any element; "item" and "item[1]" both match <item>.
  //
  // The next sibling named `name` after the current element, or the parent's first child
  // of that name when there is no current element. On success current = found, parent =
  // its parent, child = 0; on failure nothing changes.
  bool FindNext(std::string_view name = {});
  // Without a current element, first does FindNext(). Then finds the next child of the
  // current element named `name` after the child position. On success child = found.
  // On failure the positions stay as the implicit FindNext left them.
  bool FindChild(std::string_view name = {});
  // Fails without a current element; else parent = current, current = child (0 when
  // there was none: inside the element, before its first child), child = 0.
  bool EnterCurrent();
  // Fails at the document level; else child = current, current = parent, parent = the
  // parent's parent.
  bool LeaveCurrent();

  // The decoded value of attribute `name` of the current element; "" when there is no
  // current element, the name is empty, or the attribute is absent. An attribute written
  // without a value gives its own name.
  std::string GetAttribute(std::string_view name) const;
  // The decoded text content of the element at the child position; "" when there is no
  // child position, or the element has child elements, is an empty-element tag or was
  // never ended.
  std::string GetChildText() const;

  // True when the table has room, no markup error was found, and there is exactly one
  // top-level element.
  bool IsValid() const;
  // The load text and the first problem found, e.g. "512 bytes, No root element".
  const std::string& GetParseResult() const { return result_; }

  // Read-only views for tests, the fuzzer and diagnostics.
  const std::string& Text() const { return text_; }
  // The tag name of the current element as searches read it ("" when none).
  std::string GetTagName() const;
  // The raw start tag of the current element ("" when none).
  std::string_view GetStartTag() const;
  uint32_t ParentPosition() const { return parent_; }
  uint32_t CurrentPosition() const { return current_; }
  uint32_t ChildPosition() const { return child_; }
  uint32_t EntriesInUse() const { return used_; }
  const markup::CNodeTable& Table() const { return table_; }

 private:
  bool ParseDocument();
  // Indexes the elements; returns the first one found (0 when none). Sets `refusal` when
  // a tag or the nesting does not fit the table's fields.
  uint32_t ParseElements(std::string* refusal);
  class ElementIndexer;  // the pass ParseElements runs (xml_doc.cc)
  void Record(const std::string& message);
  // Closes the open elements stack[from..] as never ended (their children move up).
  struct OpenElement;
  void CloseNotEnded(OpenElement* stack, size_t from, size_t count);
  // Entry `after`'s next sibling (or `parent`'s first child when after is 0) that matches.
  uint32_t FindElement(uint32_t parent, uint32_t after, std::string_view name) const;
  std::string GetNodeText(uint32_t element) const;
  std::string_view StartTagOf(uint32_t element) const;

  std::string text_;
  std::string result_;
  uint32_t parent_ = 0;
  uint32_t current_ = 0;
  uint32_t child_ = 0;
  uint32_t used_ = 1;  // entry 0 is always in use
  markup::CNodeTable table_;
};

}  // namespace tavrel

#endif  // TAVREL_MARKUP_XML_DOC_H_
