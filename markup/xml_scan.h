// The byte-level rules of the markup parser: ScanNode (one node of the text: tag, text,
// white space, comment, CDATA, processing instruction, declaration, or an error), the
// name rule used to find elements and attributes, ScanName (an element's tag name),
// FindAttribute and AttributeValue (the token rules inside a start tag) and DecodeText
// (character references and the five entities).
//
// Texts are GBK byte strings: every scan steps over a lead byte (0x81-0xFE) and the byte
// after it as one character, so a trail byte such as '\' or '|' is never a delimiter.
// The names of start tags, end tags and processing instructions are the exception: they
// are stepped byte by byte up to the first white space, '/' or '>'.
//
// Pure functions over a text the caller owns; thread-safe. Used by markup/xml_doc.cc and
// the tests; calls platform/codepage.h (WideCharToGbk) for character references.
#ifndef TAVREL_MARKUP_XML_SCAN_H_
#define TAVREL_MARKUP_XML_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::markup {

// Node types reported by ScanNode (the codes are part of the parser's contract).
enum NodeType : int32_t {
  kNodeEndTag = 0,       // </name ...>
  kNodeElement = 1,      // start tag or empty-element tag
  kNodeText = 2,         // text up to the next '<' (or through a '>')
  kNodeWhiteSpace = 4,   // space, tab, LF, CR only
  kNodeCData = 8,        // <![CDATA[ ... ]]>
  kNodeProcessing = 16,  // <? ... ?>
  kNodeComment = 32,     // <!-- ... -->
  kNodeDoctype = 64,     // <!DOCTYPE ...>, or <!E..>, <!A..>, <!N..> declarations
  kNodeError = -1,       // message in NodeInfo::name
  kNodeEndOfText = -2,
};

// NodeInfo::flags: the start tag ends with "/>".
inline constexpr uint32_t kNodeEmptyElement = 0x10000;

// One node found by ScanNode.
struct NodeInfo {
  int32_t type = kNodeEndOfText;
  int32_t start = 0;   // offset of the node's first byte
  int32_t length = 0;  // through its last byte
  uint32_t flags = 0;
  // The tag name of a start tag or processing instruction: a view into the scanned text
  // (nothing is copied while indexing).
  std::string_view name;
  // The message of an error node.
  std::string message;
};

// TokenCursor::flags: the current token was quoted.
inline constexpr uint32_t kTokenQuoted = 0x8000;

// Where a scan stands in a text. `text` holds `textLength` bytes (the scan never reads
// at or past textLength; a shorter textLength confines a scan to part of a document).
struct TokenCursor {
  const char* text = nullptr;
  int32_t textLength = 0;
  int32_t first = 0;  // first byte of the current token
  int32_t last = -1;  // its last byte (first - 1 for an empty token)
  int32_t next = 0;   // where the next scan starts
  uint32_t flags = 0;
  int32_t attrNameStart = 0;  // start of the attribute name FindAttribute matched

  std::string_view Token() const {
    return std::string_view(text + first, static_cast<size_t>(last + 1 - first));
  }
};

// Reads one node at cursor.next and moves cursor.next past it. For an end tag the
// cursor's token is the end tag's name; for a start tag it is the start tag's name.
void ScanNode(TokenCursor& cursor, NodeInfo& node);

// The name rule: `tagName` matches `pattern` when it equals the first bytes of the
// pattern and the pattern's next byte is its end or one of ' ', '=', '/', '[', ']'.
// (So "item" and "item[1]" match the element item; "it" does not.)
inline bool NameMatches(std::string_view tagName, std::string_view pattern) {
  const size_t n = tagName.size();
  if (n > pattern.size()) return false;
  for (size_t i = 0; i < n; ++i) {  // names are short: cheaper than a call to memcmp
    if (tagName[i] != pattern[i]) return false;
  }
  if (n == pattern.size()) return true;
  const char after = pattern[n];
  return after == ' ' || after == '=' || after == '/' || after == '[' || after == ']';
}

// The tag name of the element whose '<' is at `tagStart`, as searches read it: white
// space skipped, then up to the first of space, tab, LF, CR, '<', '>', '=', '\', '/',
// '?', '!', stepping double-byte characters whole. `closing` is the offset of the start
// tag's closing '>', which bounds the scan.
std::string_view ScanName(const char* text, int32_t tagStart, int32_t closing);

// Finds attribute `name` in the start tag text[tagStart, tagEnd) with the token rules.
// Returns true and the raw value bytes (quotes removed; a name without a value gives the
// name itself) when found; false when absent. The usual tag (name="value" pairs) is read
// by a quicker scan that gives the same answer.
bool FindAttribute(const char* text, int32_t tagStart, int32_t tagEnd, std::string_view name,
                   std::string_view* rawValue);
// DecodeText of FindAttribute's raw value: the decoded value of attribute `name`, "" when
// it is absent. A value with no character reference or entity is copied in one step.
std::string AttributeValue(const char* text, int32_t tagStart, int32_t tagEnd,
                           std::string_view name);
// FindAttribute reading every tag token by token (the tests hold the quicker scan to it).
bool FindAttributeByTokens(const char* text, int32_t tagStart, int32_t tagEnd,
                           std::string_view name, std::string_view* rawValue);

// Decodes character references (into GBK, whatever the process locale) and the five
// entities. The result is never longer than the input.
std::string DecodeText(std::string_view raw);

}  // namespace tavrel::markup

#endif  // TAVREL_MARKUP_XML_SCAN_H_
