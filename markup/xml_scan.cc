// ScanNode and the token rules of the markup parser. Map:
//   character helpers (white space, GBK stepping, character starts)
//   ScanNode and its parts: text, tags, comments, CDATA, declarations, DOCTYPE, errors
//   NameMatches, ScanName, FindAttribute
//   DecodeText
#include "markup/xml_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "markup/markup_limits.h"
#include "platform/codepage.h"

namespace tavrel::markup {
namespace {

inline bool IsWhite(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes of the character at `p`: a lead byte and the byte after it are one character;
// a lead byte at the very end of the scanned range is one byte on its own.
inline int32_t CharLength(const char* t, int32_t p, int32_t end) {
  return (IsGbkLeadByte(static_cast<unsigned char>(t[p])) && p + 1 < end) ? 2 : 1;
}

// True when `p` begins a character, given that `base` (<= p) does. Only the run of lead
// bytes right before `p` decides it: they pair up from the first of them.
inline bool IsCharStart(const char* t, int32_t base, int32_t p) {
  int32_t k = 0;
  while (p - k - 1 >= base && IsGbkLeadByte(static_cast<unsigned char>(t[p - k - 1]))) ++k;
  return (k & 1) == 0;
}

// Tag names run byte by byte to the first white space, '/' or '>'.
inline bool EndsTagName(unsigned char c) {
  return IsWhite(c) || c == '/' || c == '>';
}

inline int32_t TagNameEnd(const char* t, int32_t p, int32_t end) {
  while (p < end && !EndsTagName(static_cast<unsigned char>(t[p]))) ++p;
  return p;
}

// The first byte at or after `p` that is `a`, `b` or `c`, or any byte from 0x80 up (a
// possible lead byte, which the caller steps as a character); `end` when there is none.
// Plain ASCII runs are skipped sixteen bytes at a time.
inline int32_t SkipPlain(const char* t, int32_t p, int32_t end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  while (p + 16 <= end) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                     _mm_or_si128(_mm_cmpeq_epi8(x, vc), x));  // x: the high bit of bytes >= 0x80
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end) {
    const char x = t[p];
    if (x == a || x == b || x == c || static_cast<unsigned char>(x) >= 0x80) return p;
    ++p;
  }
  return end;
}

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
    p = SkipPlain(t, p, end, '>', '>', '>');
    if (p >= end) return end;
    if (t[p] == '>' && std::memcmp(t + p - m, marker.data(), marker.size()) == 0) return p;
    p += CharLength(t, p, end);
  }
}

// The first `ch` at or after `p` that begins a character (for a plain delimiter).
inline int32_t CharEnd(const char* t, int32_t p, int32_t end, char ch) {
  for (;;) {
    p = SkipPlain(t, p, end, ch, ch, ch);
    if (p >= end || t[p] == ch) return p;
    p += CharLength(t, p, end);
  }
}

// The closing '>' of a tag or declaration, outside double and single quotes. Outside
// quotes the bytes are few (names, '=', blanks); a quoted value is skipped with memchr to
// its matching quote, which counts when it begins a character.
int32_t QuotedTagEnd(const char* t, int32_t p, int32_t end) {
  while (p < end) {
    const char c = t[p];
    if (c == '>') return p;
    if (c == '"' || c == '\'') {
      int32_t from = p + 1;
      for (;;) {
        const void* hit = std::memchr(t + from, c, static_cast<size_t>(end - from));
        if (hit == nullptr) return end;
        const int32_t q = static_cast<int32_t>(static_cast<const char*>(hit) - t);
        if (IsCharStart(t, p + 1, q)) {
          p = q + 1;
          break;
        }
        from = q + 1;  // the trail byte of a double-byte character
      }
      continue;
    }
    p += CharLength(t, p, end);
  }
  return end;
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
void Unterminated(TokenCursor& cur, NodeInfo& node, const char* kind) {
  node.name = std::string_view();
  node.message.assign(kind);
  node.message += " at offset ";
  node.message += OffsetText(node.start);
  node.message += " unterminated";
  Finish(cur, node, kNodeError, cur.textLength);
}

// An error node: "Incorrect <kind> at offset <where>"; it ends at the next '>' outside
// quotes (included) or before the next '<'. `from` is where its scan goes on.
void ErrorNode(TokenCursor& cur, NodeInfo& node, const char* kind, int32_t where, int32_t from,
               const char* unterminatedKind) {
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

void ScanDoctype(TokenCursor& cur, NodeInfo& node) {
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

void ScanStartTag(TokenCursor& cur, NodeInfo& node) {
  const char* t = cur.text;
  const int32_t end = cur.textLength;
  const int32_t nameStart = node.start + 1;
  const int32_t nameEnd = TagNameEnd(t, nameStart, end);
  node.name = std::string_view(t + nameStart, static_cast<size_t>(nameEnd - nameStart));
  cur.first = nameStart;
  cur.last = nameEnd - 1;
  const int32_t gt = QuotedTagEnd(t, nameEnd, end);
  if (gt >= end) {
    Unterminated(cur, node, "Element tag");
    return;
  }
  // "/>" makes an empty-element tag when the '/' follows the name, white space or a
  // quote; in <a b=c/> the '/' belongs to the value.
  const int32_t slash = gt - 1;
  if (slash >= nameEnd && t[slash] == '/') {
    bool empty = slash == nameEnd;
    if (!empty) {
      const unsigned char b = static_cast<unsigned char>(t[slash - 1]);
      empty = (IsWhite(b) || b == '"' || b == '\'') && IsCharStart(t, nameEnd, slash - 1);
    }
    if (empty) node.flags |= kNodeEmptyElement;
  }
  Finish(cur, node, kNodeElement, gt + 1);
}

void ScanMarkup(TokenCursor& cur, NodeInfo& node) {
  const char* t = cur.text;
  const int32_t end = cur.textLength;
  const int32_t start = node.start;
  const int32_t p = start + 1;
  if (p >= end) {
    Unterminated(cur, node, "tag");
    return;
  }
  const unsigned char c = static_cast<unsigned char>(t[p]);
  if (c == '/') {
    const int32_t nameEnd = TagNameEnd(t, p + 1, end);
    cur.first = p + 1;
    cur.last = nameEnd - 1;
    const int32_t q = CharEnd(t, nameEnd, end, '>');
    if (q >= end) {
      Unterminated(cur, node, "Element end tag");
      return;
    }
    Finish(cur, node, kNodeEndTag, q + 1);
    return;
  }
  if (c == '?') {
    const int32_t nameEnd = TagNameEnd(t, p + 1, end);
    node.name = std::string_view(t + p + 1, static_cast<size_t>(nameEnd - p - 1));
    const int32_t q = MarkerEnd(t, nameEnd, end, "?");
    if (q >= end) {
      Unterminated(cur, node, "Processing instruction");
      return;
    }
    Finish(cur, node, kNodeProcessing, q + 1);
    return;
  }
  if (c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || c > 0x60) {
    ScanStartTag(cur, node);
    return;
  }
  if (c != '!') {
    ErrorNode(cur, node, "tag name character", start, p, "tag");
    return;
  }
  if (p + 1 >= end) {
    Unterminated(cur, node, "tag");
    return;
  }
  const char c2 = t[p + 1];
  switch (c2) {
    case '-': {
      if (p + 2 >= end) {
        Unterminated(cur, node, "tag");
        return;
      }
      if (t[p + 2] != '-') {
        ErrorNode(cur, node, "comment tag", start, p + 2, "tag");
        return;
      }
      const int32_t q = MarkerEnd(t, start + 4, end, "--");
      if (q >= end) {
        Unterminated(cur, node, "Comment");
        return;
      }
      Finish(cur, node, kNodeComment, q + 1);
      return;
    }
    case '[': {
      if (p + 2 >= end) {
        Unterminated(cur, node, "tag");
        return;
      }
      if (t[p + 2] != 'C') {
        ErrorNode(cur, node, "tag", start, p + 2, "tag");
        return;
      }
      const int32_t q = MarkerEnd(t, start + 4, end, "]]");
      if (q >= end) {
        Unterminated(cur, node, "CDATA Section");
        return;
      }
      Finish(cur, node, kNodeCData, q + 1);
      return;
    }
    case 'D':
      ScanDoctype(cur, node);
      return;
    case 'E':
    case 'A':
    case 'N': {
      const int32_t q = QuotedTagEnd(t, p + 2, end);
      if (q >= end) {
        Unterminated(cur, node, "Doctype");
        return;
      }
      Finish(cur, node, kNodeDoctype, q + 1);
      return;
    }
    default:
      ErrorNode(cur, node, "! tag", start, p + 1, "tag");
      return;
  }
}

}  // namespace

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

bool NameMatches(std::string_view tagName, std::string_view pattern) {
  if (tagName.size() > pattern.size()) return false;
  if (pattern.compare(0, tagName.size(), tagName) != 0) return false;
  if (tagName.size() == pattern.size()) return true;
  const char after = pattern[tagName.size()];
  return after == ' ' || after == '=' || after == '/' || after == '[' || after == ']';
}

std::string_view ScanName(const char* t, int32_t tagStart, int32_t tagEnd) {
  int32_t p = tagStart + 1;
  while (p < tagEnd && IsWhite(static_cast<unsigned char>(t[p]))) ++p;
  const int32_t s = p;
  while (p < tagEnd) {
    const unsigned char c = static_cast<unsigned char>(t[p]);
    if (IsWhite(c) || c == '<' || c == '>' || c == '=' || c == '\\' || c == '/' || c == '?' ||
        c == '!') {
      break;
    }
    p += CharLength(t, p, tagEnd);
  }
  return std::string_view(t + s, static_cast<size_t>(p - s));
}

bool FindAttribute(const char* t, int32_t tagStart, int32_t tagEnd, std::string_view name,
                   std::string_view* rawValue) {
  enum class Match { kNone, kName, kNameEquals };
  Match match = Match::kNone;
  std::string_view matchedName;
  bool tagNameSeen = false;
  bool afterEquals = false;
  int32_t p = tagStart + 1;
  for (;;) {
    while (p < tagEnd && IsWhite(static_cast<unsigned char>(t[p]))) ++p;
    if (p >= tagEnd) break;
    const char c = t[p];
    int32_t first = p;
    int32_t last;  // one past the token
    bool quoted = false;
    bool delimiter = false;
    if (c == '"' || c == '\'') {
      const int32_t q = CharEnd(t, p + 1, tagEnd, c);
      first = p + 1;
      last = q;
      p = q < tagEnd ? q + 1 : q;
      quoted = true;
    } else if (afterEquals) {
      int32_t q = p;
      while (q < tagEnd && !IsWhite(static_cast<unsigned char>(t[q])) && t[q] != '>') {
        q += CharLength(t, q, tagEnd);
      }
      last = q;
      p = q;
    } else {
      int32_t q = p;
      while (q < tagEnd) {
        const unsigned char b = static_cast<unsigned char>(t[q]);
        if (IsWhite(b) || b == '=' || b == '>' || b == '/' || b == '?') break;
        q += CharLength(t, q, tagEnd);
      }
      if (q == p) {
        delimiter = true;
        q = p + 1;
      }
      last = q;
      p = q;
    }
    const std::string_view token(t + first, static_cast<size_t>(last - first));

    if (afterEquals) {  // a value
      afterEquals = false;
      if (match == Match::kNameEquals) {
        *rawValue = token;
        return true;
      }
      continue;
    }
    if (match == Match::kName) {
      if (delimiter && token[0] == '=') {
        match = Match::kNameEquals;
        afterEquals = true;
        continue;
      }
      *rawValue = matchedName;  // a name without a value stands for itself
      return true;
    }
    if (delimiter) {
      if (token[0] == '=') {
        afterEquals = true;  // the value of another attribute follows
        continue;
      }
      break;  // '/', '>' or '?': the end of the tag
    }
    if (quoted) continue;
    if (!tagNameSeen) {
      tagNameSeen = true;
      continue;
    }
    if (NameMatches(token, name)) {
      match = Match::kName;
      matchedName = token;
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

}  // namespace

std::string DecodeText(std::string_view raw) {
  const char* data = raw.data();
  const size_t n = raw.size();
  const void* firstAmp = n == 0 ? nullptr : std::memchr(data, '&', n);
  if (firstAmp == nullptr) return std::string(raw);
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
