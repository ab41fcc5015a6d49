// ScanNode and the token rules of the markup parser. Map:
//   text runs, end markers, quoted tags (the character rules, the byte classes, the
//     reading of start and end tags and the tag-name match are in markup/tag_scan.h)
//   ScanNode and its parts: text, tags, comments, CDATA, declarations, DOCTYPE, errors
//   ScanName, FindAttribute (its quick scan and the token reading), AttributeValue
//   DecodeText
#include "markup/xml_scan.h"

#include <algorithm>
#include <cstring>

#include "markup/markup_limits.h"
#include "markup/tag_scan.h"
#include "platform/codepage.h"

namespace tavrel::markup {
namespace {

// A text node runs to the next '<' (not included) or through the next '>'.
int32_t TextEnd(const char* t, int32_t p, int32_t end) {
  for (;;) {
    p = SkipPlain(t, p, end, '<', '>', '<');
    if (p >= end) return end;
    const char c = t[p];
    if (c == '<') return p;
    if (c == '>') return p + 1;
    p += CharLength(t, p, end);
  }
}

// The '>' of a marker such as "?>", "-->" or "]]>": the first '>' at or after `p` whose
// preceding bytes are `marker`. Returns `end` when there is none.
int32_t MarkerEnd(const char* t, int32_t p, int32_t end, std::string_view marker) {
  const int32_t m = static_cast<int32_t>(marker.size());
  for (;;) {
    p = CharEnd(t, p, end, '>');
    if (p >= end) return end;
    if (std::memcmp(t + p - m, marker.data(), marker.size()) == 0) return p;
    ++p;
  }
}

std::string OffsetText(int32_t offset) {
  return std::to_string(offset);
}

void Finish(TokenCursor& cur, NodeInfo& node, int32_t type, int32_t next) {
  node.type = type;
  node.length = next - node.start;
  cur.next = next;
}

// The text ended inside the node: it becomes an error that runs to the end.
[[gnu::cold]] void Unterminated(TokenCursor& cur, NodeInfo& node, const char* kind) {
  node.name = std::string_view();
  node.message.assign(kind);
  node.message += " at offset ";
  node.message += OffsetText(node.start);
  node.message += " unterminated";
  Finish(cur, node, kNodeError, cur.textLength);
}

// An error node: "Incorrect <kind> at offset <where>"; it ends at the next '>' outside
// quotes (included) or before the next '<'. `from` is where its scan goes on.
[[gnu::cold]] void ErrorNode(TokenCursor& cur, NodeInfo& node, const char* kind, int32_t where,
                             int32_t from, const char* unterminatedKind) {
  const char* t = cur.text;
  const int32_t end = cur.textLength;
  bool dq = false;
  bool sq = false;
  bool closed = false;
  int32_t p = from;
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(t[p]);
    if (c == '<') {
      closed = true;
      break;
    }
    if (c == '>' && !dq && !sq) {
      ++p;
      closed = true;
      break;
    }
    if (c == '"' && !sq) dq = !dq;
    if (c == '\'' && !dq) sq = !sq;
    p += CharLength(t, p, end);
  }
  if (!closed) {
    Unterminated(cur, node, unterminatedKind);
    return;
  }
  node.name = std::string_view();
  node.message.assign("Incorrect ");
  node.message += kind;
  node.message += " at offset ";
  node.message += OffsetText(where);
  Finish(cur, node, kNodeError, p);
}

// Inside a DOCTYPE, a '<' at `r` opens a comment, a declaration or a processing
// instruction. Returns the offset after it, -1 when the text ends inside it, or -2 with
// `errorKind`/`errorFrom` set for anything else.
int32_t ScanDoctypeInner(const char* t, int32_t r, int32_t end, const char** errorKind,
                         int32_t* errorFrom) {
  if (r + 1 >= end) return -1;
  const char c1 = t[r + 1];
  if (c1 == '?') {
    const int32_t q = MarkerEnd(t, r + 2, end, "?");
    return q < end ? q + 1 : -1;
  }
  if (c1 != '!') {
    *errorKind = "tag name character";
    *errorFrom = r + 1;
    return -2;
  }
  if (r + 2 >= end) return -1;
  const char c2 = t[r + 2];
  if (c2 == '-') {
    if (r + 3 >= end) return -1;
    if (t[r + 3] != '-') {
      *errorKind = "comment tag";
      *errorFrom = r + 3;
      return -2;
    }
    const int32_t q = MarkerEnd(t, r + 4, end, "--");
    return q < end ? q + 1 : -1;
  }
  if (c2 == 'E' || c2 == 'A' || c2 == 'N') {
    const int32_t q = QuotedTagEnd(t, r + 3, end);
    return q < end ? q + 1 : -1;
  }
  *errorKind = c2 == '[' ? "tag" : "! tag";  // "<![" and "<!D" have no place here
  *errorFrom = r + 2;
  return -2;
}

[[gnu::cold]] void ScanDoctype(TokenCursor& cur, NodeInfo& node) {
  const char* t = cur.text;
  const int32_t end = cur.textLength;
  bool dq = false;
  bool sq = false;
  int32_t p = node.start + 3;
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(t[p]);
    if (!dq && !sq) {
      if (c == '>') {
        Finish(cur, node, kNodeDoctype, p + 1);
        return;
      }
      if (c == '<') {
        const char* kind = "";
        int32_t from = 0;
        const int32_t after = ScanDoctypeInner(t, p, end, &kind, &from);
        if (after == -1) break;
        if (after == -2) {
          ErrorNode(cur, node, kind, p, from, "Doctype");
          return;
        }
        p = after;
        continue;
      }
    }
    if (c == '"' && !sq) dq = !dq;
    if (c == '\'' && !dq) sq = !sq;
    p += CharLength(t, p, end);
  }
  Unterminated(cur, node, "Doctype");
}

// "<name ...>" or "</name>": an element or an end tag. The name of an end tag is the
// cursor's token; a start tag's is also the node's name. False, with nothing changed, when
// the bytes at the node are no such tag.
inline bool ScanElementTag(TokenCursor& cur, NodeInfo& node) {
  const char* t = cur.text;
  TagScan tag;
  const bool complete = ScanTag(t, node.start, cur.textLength, &tag);
  if (tag.kind == TagScan::kNotATag) return false;
  cur.first = tag.nameStart;
  cur.last = tag.nameEnd - 1;
  const bool endTag = tag.kind == TagScan::kEndTag;
  if (!complete) {
    Unterminated(cur, node, endTag ? "Element end tag" : "Element tag");
    return true;
  }
  if (!endTag) {
    node.name =
        std::string_view(t + tag.nameStart, static_cast<size_t>(tag.nameEnd - tag.nameStart));
    if (tag.empty) node.flags |= kNodeEmptyElement;
  }
  Finish(cur, node, endTag ? kNodeEndTag : kNodeElement, tag.closing + 1);
  return true;
}

// "<?name ... ?>": the node's name is the target name.
void ScanProcessing(TokenCursor& cur, NodeInfo& node) {
  const char* t = cur.text;
  const int32_t end = cur.textLength;
  const int32_t nameStart = node.start + 2;
  const int32_t nameEnd = TagNameEnd(t, nameStart, end);
  node.name = std::string_view(t + nameStart, static_cast<size_t>(nameEnd - nameStart));
  const int32_t q = MarkerEnd(t, nameEnd, end, "?");
  if (q >= end) {
    Unterminated(cur, node, "Processing instruction");
    return;
  }
  Finish(cur, node, kNodeProcessing, q + 1);
}

// A section that opens with four fixed bytes and closes with `closer` and '>'.
struct MarkedSection {
  char fourth;                   // the fourth byte: '-' of "<!--", 'C' of "<![C"
  const char* incorrectKind;     // the error kind when `fourth` is missing
  std::string_view closer;       // the bytes before the closing '>'
  const char* unterminatedKind;  // the error kind when the text ends inside
  int32_t type;
};
constexpr MarkedSection kComment{'-', "comment tag", "--", "Comment", kNodeComment};
constexpr MarkedSection kCData{'C', "tag", "]]", "CDATA Section", kNodeCData};

// "<!--" ... "-->" or "<![C" ... "]]>", with the first three bytes already read.
void ScanMarkedSection(TokenCursor& cur, NodeInfo& node, const MarkedSection& section) {
  const char* t = cur.text;
  const int32_t end = cur.textLength;
  const int32_t start = node.start;
  if (start + 3 >= end) {
    Unterminated(cur, node, "tag");
    return;
  }
  if (t[start + 3] != section.fourth) {
    ErrorNode(cur, node, section.incorrectKind, start, start + 3, "tag");
    return;
  }
  const int32_t q = MarkerEnd(t, start + 4, end, section.closer);
  if (q >= end) {
    Unterminated(cur, node, section.unterminatedKind);
    return;
  }
  Finish(cur, node, section.type, q + 1);
}

// "<!...": a comment, a CDATA section, a DOCTYPE, or a markup declaration ("<!ELEMENT",
// "<!ENTITY", "<!ATTLIST", "<!NOTATION"), which is kept as a DOCTYPE node.
void ScanDeclaration(TokenCursor& cur, NodeInfo& node) {
  const char* t = cur.text;
  const int32_t end = cur.textLength;
  const int32_t start = node.start;
  if (start + 2 >= end) {
    Unterminated(cur, node, "tag");
    return;
  }
  switch (t[start + 2]) {
    case '-':
      ScanMarkedSection(cur, node, kComment);
      return;
    case '[':
      ScanMarkedSection(cur, node, kCData);
      return;
    case 'D':
      ScanDoctype(cur, node);
      return;
    case 'E':
    case 'A':
    case 'N': {
      const int32_t q = QuotedTagEnd(t, start + 3, end);
      if (q >= end) {
        Unterminated(cur, node, "Doctype");
        return;
      }
      Finish(cur, node, kNodeDoctype, q + 1);
      return;
    }
    default:
      ErrorNode(cur, node, "! tag", start, start + 2, "tag");
      return;
  }
}

// A node that starts with '<'.
inline void ScanMarkup(TokenCursor& cur, NodeInfo& node) {
  const int32_t start = node.start;
  if (start + 1 >= cur.textLength) {
    Unterminated(cur, node, "tag");
    return;
  }
  if (ScanElementTag(cur, node)) return;
  const char c = cur.text[start + 1];
  if (c == '?') {
    ScanProcessing(cur, node);
  } else if (c == '!') {
    ScanDeclaration(cur, node);
  } else {
    ErrorNode(cur, node, "tag name character", start, start + 1, "tag");
  }
}

}  // namespace

// The closing '>' of a tag or declaration, outside double and single quotes (a '"' toggles
// the double quotes unless inside single ones, and the reverse). The stops ('>', quotes and
// bytes from 0x80 up) of sixteen bytes are found at once and then taken in order; the
// next sixteen are loaded without waiting for the stops before them.
int32_t QuotedTagEnd(const char* t, int32_t p, int32_t end) {
  char quote = 0;  // the open quote; 0 outside quotes
  // The character at q: true when it closes the tag; else p = the next character.
  const auto take = [&](int32_t q) {
    const char c = t[q];
    if (c == '>' && quote == 0) return true;
    if (c == '"' || c == '\'') {
      if (quote == 0) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      }
    }
    p = q + CharLength(t, q, end);
    return false;
  };
  int32_t at = p;
#if defined(__SSE2__)
  for (; at < end && end >= 16; at += 16) {
    // The last bytes: one load that ends at `end`, shifted down to `at`.
    const int32_t from = std::min(at, end - 16);
    for (unsigned m = StopBits(t, from, '>', '"', '\'') >> (at - from); m != 0; m &= m - 1) {
      const int32_t q = at + __builtin_ctz(m);
      if (q >= p && take(q)) return q;  // q < p: the trail byte of a double-byte character
    }
  }
#endif
  for (at = std::max(at, p); at < end; at = p) {
    if (take(at)) return at;
  }
  return end;
}

void ScanNode(TokenCursor& cur, NodeInfo& node) {
  const char* t = cur.text;
  const int32_t end = cur.textLength;
  const int32_t start = cur.next;
  node.start = start;
  node.flags = 0;
  cur.flags = 0;
  if (start >= end) {
    node.name = std::string_view();
    cur.first = start;
    cur.last = start - 1;
    Finish(cur, node, kNodeEndOfText, start);
    return;
  }
  const unsigned char c = static_cast<unsigned char>(t[start]);
  if (c == '<') {
    ScanMarkup(cur, node);
    return;
  }
  node.name = std::string_view();
  int32_t p = start;
  if (IsWhite(c)) {
    while (p < end && IsWhite(static_cast<unsigned char>(t[p]))) ++p;
    if (p >= end || t[p] == '<') {
      Finish(cur, node, kNodeWhiteSpace, p);
      return;
    }
  }
  Finish(cur, node, kNodeText, TextEnd(t, p, end));
}

namespace {

// The first byte from `p` on that begins a character and is in one of the `stop` classes;
// `end` when there is none.
inline int32_t RunEnd(const char* t, int32_t p, int32_t end, uint8_t stop) {
  while (p < end) {
    const uint8_t k = ClassOf(t[p]);
    if ((k & stop) != 0) break;
    p += ((k & kClassLead) != 0 && p + 1 < end) ? 2 : 1;
  }
  return p;
}

inline int32_t SkipWhite(const char* t, int32_t p, int32_t end) {
  while (p < end && (ClassOf(t[p]) & kClassWhite) != 0) ++p;
  return p;
}

}  // namespace

std::string_view ScanName(const char* t, int32_t tagStart, int32_t tagEnd) {
  const int32_t s = SkipWhite(t, tagStart + 1, tagEnd);
  const int32_t p = RunEnd(t, s, tagEnd, kClassTagStop);
  return std::string_view(t + s, static_cast<size_t>(p - s));
}

namespace {

// One token of a start tag, as FindAttribute reads them.
struct TagToken {
  std::string_view text;  // quotes removed
  bool quoted = false;
  bool delimiter = false;  // one byte that is no name: '=', '/', '>' or '?'
};

// Reads the token at *p (white space already skipped, *p < tagEnd) and moves *p past it.
// A quoted token runs to its closing quote; a value (after '=') to white space or '>';
// anything else is a name up to white space, '=', '>', '/' or '?', or that one byte.
TagToken NextTagToken(const char* t, int32_t* p, int32_t tagEnd, bool afterEquals) {
  TagToken token;
  const int32_t at = *p;
  const char c = t[at];
  int32_t first = at;
  int32_t q = at;
  if (c == '"' || c == '\'') {
    q = CharEnd(t, at + 1, tagEnd, c);
    first = at + 1;
    *p = q < tagEnd ? q + 1 : q;
    token.quoted = true;
  } else if (afterEquals) {
    q = RunEnd(t, at, tagEnd, kClassValueStop);
    *p = q;
  } else {
    q = RunEnd(t, at, tagEnd, kClassNameStop);
    if (q == at) {
      token.delimiter = true;
      q = at + 1;
    }
    *p = q;
  }
  token.text = std::string_view(t + first, static_cast<size_t>(q - first));
  return token;
}

// True when `name` matches a token only if the token spells it whole: none of its bytes
// ends an attribute name, begins a double-byte character or may follow a name in a
// pattern. The token read at bytes that spell such a name followed by '=' is the name.
bool IsPlainName(std::string_view name) {
  uint8_t classes = 0;
  for (const char c : name) classes |= ClassOf(c);
  return (classes & (kClassNameStop | kClassLead | kClassRuleEnd)) == 0;
}

// The closing `quote` of a value from `p` (which begins a character) on; `end` when there
// is none. Sets *ampersand when a '&' begins a character before it.
inline int32_t ValueEnd(const char* t, int32_t p, int32_t end, char quote, bool* ampersand) {
  for (;;) {
    p = SkipPlain(t, p, end, quote, '&', quote);
    if (p >= end || t[p] == quote) return p;
    if (t[p] == '&') {
      *ampersand = true;
      ++p;
    } else {
      p += CharLength(t, p, end);
    }
  }
}

// The usual start tag: its name, then name="value" (or 'value') pairs with white space
// before each. Returns 1 with the raw value when `name` is found, 0 when the tag ends
// without it, and -1 when the tag takes any other shape: FindAttribute then reads it
// token by token. Where it answers, the answer is the token reading's. *plainValue is
// false when a '&' begins a character of the value (only then may decoding change it).
int FindAttributeQuick(const char* t, int32_t tagStart, int32_t tagEnd, std::string_view name,
                       std::string_view* rawValue, bool* plainValue) {
  const int32_t k = static_cast<int32_t>(name.size());
  const bool plain = IsPlainName(name);
  int32_t p = SkipWhite(t, tagStart + 1, tagEnd);
  if (p >= tagEnd || t[p] == '"' || t[p] == '\'') return -1;
  p = RunEnd(t, p, tagEnd, kClassNameStop);  // the tag name
  for (;;) {
    p = SkipWhite(t, p, tagEnd);
    if (p >= tagEnd) return -1;
    const char c = t[p];
    if (c == '>' || c == '/' || c == '?') return 0;
    if (c == '"' || c == '\'' || c == '=') return -1;
    // A plain name is compared before the token is read: most tags hold it first.
    bool spelled = plain && tagEnd - p > k && t[p + k] == '=';
    for (int32_t i = 0; spelled && i < k; ++i) spelled = t[p + i] == name[i];
    const int32_t nameEnd = spelled ? p + k : RunEnd(t, p, tagEnd, kClassNameStop);
    if (nameEnd + 1 >= tagEnd || t[nameEnd] != '=') return -1;
    const char quote = t[nameEnd + 1];
    if (quote != '"' && quote != '\'') return -1;
    const int32_t valueStart = nameEnd + 2;
    bool ampersand = false;
    const int32_t valueEnd = ValueEnd(t, valueStart, tagEnd, quote, &ampersand);
    if (valueEnd >= tagEnd) return -1;
    if (spelled ||
        (!plain && NameMatches(std::string_view(t + p, static_cast<size_t>(nameEnd - p)), name))) {
      *rawValue = std::string_view(t + valueStart, static_cast<size_t>(valueEnd - valueStart));
      *plainValue = !ampersand;
      return 1;
    }
    p = valueEnd + 1;
  }
}

// FindAttribute, also telling whether the raw value is known to decode to itself
// (*plainValue: the quick scan answered and found no '&' in it).
bool FindRawAttribute(const char* t, int32_t tagStart, int32_t tagEnd, std::string_view name,
                      std::string_view* rawValue, bool* plainValue) {
  *plainValue = false;
  const int quick = FindAttributeQuick(t, tagStart, tagEnd, name, rawValue, plainValue);
  if (quick >= 0) return quick == 1;
  return FindAttributeByTokens(t, tagStart, tagEnd, name, rawValue);
}

}  // namespace

bool FindAttribute(const char* t, int32_t tagStart, int32_t tagEnd, std::string_view name,
                   std::string_view* rawValue) {
  bool plainValue = false;
  return FindRawAttribute(t, tagStart, tagEnd, name, rawValue, &plainValue);
}

std::string AttributeValue(const char* t, int32_t tagStart, int32_t tagEnd, std::string_view name) {
  std::string_view raw;
  bool plainValue = false;
  if (!FindRawAttribute(t, tagStart, tagEnd, name, &raw, &plainValue)) return std::string();
  return plainValue ? std::string(raw) : DecodeText(raw);
}

bool FindAttributeByTokens(const char* t, int32_t tagStart, int32_t tagEnd, std::string_view name,
                           std::string_view* rawValue) {
  enum class Match { kNone, kName, kNameEquals };
  Match match = Match::kNone;
  std::string_view matchedName;
  bool tagNameSeen = false;
  bool afterEquals = false;
  int32_t p = tagStart + 1;
  for (;;) {
    p = SkipWhite(t, p, tagEnd);
    if (p >= tagEnd) break;
    const TagToken token = NextTagToken(t, &p, tagEnd, afterEquals);

    if (afterEquals) {  // a value
      afterEquals = false;
      if (match == Match::kNameEquals) {
        *rawValue = token.text;
        return true;
      }
      continue;
    }
    if (match == Match::kName) {
      if (token.delimiter && token.text[0] == '=') {
        match = Match::kNameEquals;
        afterEquals = true;
        continue;
      }
      *rawValue = matchedName;  // a name without a value stands for itself
      return true;
    }
    if (token.delimiter) {
      if (token.text[0] == '=') {
        afterEquals = true;  // the value of another attribute follows
        continue;
      }
      break;  // '/', '>' or '?': the end of the tag
    }
    if (token.quoted) continue;
    if (!tagNameSeen) {
      tagNameSeen = true;
      continue;
    }
    if (NameMatches(token.text, name)) {
      match = Match::kName;
      matchedName = token.text;
    }
  }
  if (match == Match::kName) {
    *rawValue = matchedName;
    return true;
  }
  if (match == Match::kNameEquals) {
    *rawValue = std::string_view();
    return true;
  }
  return false;
}

namespace {

struct Entity {
  std::string_view name;  // after the '&'
  char ch;
};
// Tried in this order.
constexpr Entity kEntities[] = {
    {"lt;", '<'}, {"amp;", '&'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'},
};

inline int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A character reference at `i` ("&#..."): its GBK bytes and the offset after its ';',
// or false when it does not count (the '&' is then copied).
bool DecodeCharRef(std::string_view raw, size_t i, std::string* out, size_t* after) {
  const size_t n = raw.size();
  const size_t window = std::min(n, i + 2 + static_cast<size_t>(kCharRefWindow));
  size_t j = i + 2;
  const bool hex = j < n && raw[j] == 'x';
  if (hex) ++j;
  const size_t digits = j;
  uint32_t value = 0;
  for (int d; j < window && (d = DigitValue(raw[j], hex)) >= 0; ++j) {
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (j == digits) return false;
  const void* semi = std::memchr(raw.data() + i + 2, ';', window - (i + 2));
  if (semi == nullptr) return false;
  const uint16_t wc = static_cast<uint16_t>(value);  // cut to 16 bits
  if (wc == 0) return false;
  const std::string bytes = WideCharToGbk(wc);
  if (bytes.empty()) return false;
  out->append(bytes);
  *after = static_cast<size_t>(static_cast<const char*>(semi) - raw.data()) + 1;
  return true;
}

// Whether raw text holds a '&' at all (most values hold none). Values are short, so they
// are tested sixteen bytes at a time here rather than through a call to memchr.
inline bool HasAmpersand(const char* data, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi8('&');
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, amp)) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    if (data[i] == '&') return true;
  }
  return false;
}

}  // namespace

std::string DecodeText(std::string_view raw) {
  const char* data = raw.data();
  const size_t n = raw.size();
  if (!HasAmpersand(data, n)) return std::string(raw);
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    // Copy up to the next '&' that begins a character.
    size_t amp = i;
    for (;;) {
      const void* hit = std::memchr(data + amp, '&', n - amp);
      if (hit == nullptr) {
        amp = n;
        break;
      }
      amp = static_cast<size_t>(static_cast<const char*>(hit) - data);
      if (IsCharStart(data, static_cast<int32_t>(i), static_cast<int32_t>(amp))) break;
      ++amp;  // the trail byte of a double-byte character
    }
    out.append(data + i, amp - i);
    i = amp;
    if (i >= n) break;
    size_t after = 0;
    if (i + 1 < n && data[i + 1] == '#' && DecodeCharRef(raw, i, &out, &after)) {
      i = after;
      continue;
    }
    const std::string_view rest = raw.substr(i + 1);
    bool replaced = false;
    for (const Entity& e : kEntities) {
      if (rest.substr(0, e.name.size()) == e.name) {
        out.push_back(e.ch);
        i += 1 + e.name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out.push_back('&');
      ++i;
    }
  }
  return out;
}

}  // namespace tavrel::markup
