// The character rules of the markup scanner, the reading of start and end tags and the
// tag-name match of searches, shared by ScanNode (markup/xml_scan.cc) and the element
// indexing and searches (markup/xml_doc.cc). They are inline because the indexing runs
// them for every tag of a document and a search for every element it passes; the rest of
// the node kinds stay behind ScanNode. Internal to markup/: no other folder includes this.
//
// Texts are GBK byte strings: a lead byte (0x81-0xFE) and the byte after it are one
// character, so a trail byte is never taken for a delimiter. Tag names are the exception:
// they are stepped byte by byte up to the first white space, '/' or '>'.
//
// Pure functions over a text the caller owns; thread-safe. A scan never reads at or past
// `end`.
#ifndef TAVREL_MARKUP_TAG_SCAN_H_
#define TAVREL_MARKUP_TAG_SCAN_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "markup/xml_scan.h"
#include "platform/codepage.h"

namespace tavrel::markup {

// Byte classes for the scans inside a tag: one table load per byte instead of a chain of
// compares. A lead byte is never a stop byte, so a stop is always a character's start.
enum ByteClass : uint8_t {
  kClassWhite = 1,      // space, tab, LF, CR
  kClassNameStop = 2,   // ends an attribute token name: white space, '=', '>', '/', '?'
  kClassValueStop = 4,  // ends an unquoted value: white space, '>'
  kClassTagStop = 8,    // ends a tag name as searches read it (ScanName)
  kClassLead = 16,      // a GBK lead byte: it and the next byte are one character
  kClassRuleEnd = 32,   // may follow a name in a pattern of the name rule (NameMatches)
};

inline constexpr auto kByteClasses = [] {
  std::array<uint8_t, 256> c{};
  for (const unsigned char w : {' ', '\t', '\n', '\r'}) {
    c[w] = kClassWhite | kClassNameStop | kClassValueStop | kClassTagStop;
  }
  for (const unsigned char b : {'=', '>', '/', '?'}) c[b] |= kClassNameStop;
  c['>'] |= kClassValueStop;
  for (const unsigned char b : {'<', '>', '=', '\\', '/', '?', '!'}) c[b] |= kClassTagStop;
  for (int b = 0x81; b <= 0xFE; ++b) c[b] |= kClassLead;
  for (const unsigned char b : {' ', '=', '/', '[', ']'}) c[b] |= kClassRuleEnd;
  return c;
}();

inline uint8_t ClassOf(char c) {
  return kByteClasses[static_cast<unsigned char>(c)];
}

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

// The bytes after '<' that begin a start tag: ':', '_', 'A'-'Z' and every byte above 0x60.
inline bool StartsTagName(unsigned char c) {
  return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || c > 0x60;
}

// Tag names run byte by byte to the first white space, '/' or '>'.
inline bool EndsTagName(unsigned char c) {
  return IsWhite(c) || c == '/' || c == '>';
}

// The end of the tag name that starts at `p`. Names are short, so a whole name is usually
// tested with one 16-byte compare.
inline int32_t TagNameEnd(const char* t, int32_t p, int32_t end) {
#if defined(__SSE2__)
  while (p + 16 <= end) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
    const __m128i white = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))),
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')),
                     _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
    const __m128i hit = _mm_or_si128(white, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('/')),
                                                         _mm_cmpeq_epi8(x, _mm_set1_epi8('>'))));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !EndsTagName(static_cast<unsigned char>(t[p]))) ++p;
  return p;
}

#if defined(__SSE2__)
// Bit i is set when byte t[at + i] (i < 16) is `a`, `b` or `c`, or from 0x80 up.
[[gnu::always_inline]] inline unsigned StopBits(const char* t, int32_t at, char a, char b, char c) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(a)), _mm_cmpeq_epi8(x, _mm_set1_epi8(b))),
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(c)), x));  // x: the high bit of bytes >= 0x80
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// The first byte at or after `p` that is `a`, `b` or `c`, or any byte from 0x80 up (a
// possible lead byte, which the caller steps as a character); `end` when there is none.
// Plain ASCII runs are skipped sixteen bytes at a time.
[[gnu::always_inline]] inline int32_t SkipPlain(const char* t, int32_t p, int32_t end, char a,
                                                char b, char c) {
#if defined(__SSE2__)
  const auto stops = [&](int32_t at) { return StopBits(t, at, a, b, c); };
  if (p + 16 <= end) {
    while (p + 16 <= end) {
      const unsigned mask = stops(p);
      if (mask != 0) return p + __builtin_ctz(mask);
      p += 16;
    }
    if (p >= end) return end;
    // The last bytes: one load that ends at `end`; the bytes before p in it were tested.
    const int32_t at = end - 16;
    const unsigned mask = stops(at) & (~0u << (p - at));
    return mask != 0 ? at + __builtin_ctz(mask) : end;
  }
#endif
  while (p < end) {
    const char x = t[p];
    if (x == a || x == b || x == c || static_cast<unsigned char>(x) >= 0x80) return p;
    ++p;
  }
  return end;
}

// The first `ch` at or after `p` that begins a character (for a plain delimiter); `end`
// when there is none. `p` must begin a character. Most runs (between tags, inside a
// quoted value) are short, so the first kInlineScanBytes are tested here sixteen bytes at
// a time; a longer run goes on with memchr, where a hit counts when the run of lead bytes
// before it has an even length (else it is the trail of a double-byte character).
inline constexpr int32_t kInlineScanBytes = 64;

[[gnu::always_inline]] inline int32_t CharEnd(const char* t, int32_t p, int32_t end, char ch) {
  const int32_t near = end - p > kInlineScanBytes ? p + kInlineScanBytes : end;
  while (p < near) {
    p = SkipPlain(t, p, near, ch, ch, ch);
    if (p >= near) break;
    if (t[p] == ch) return p;
    p += CharLength(t, p, end);
  }
  while (p < end) {
    const void* hit = std::memchr(t + p, ch, static_cast<size_t>(end - p));
    if (hit == nullptr) break;
    const int32_t q = static_cast<int32_t>(static_cast<const char*>(hit) - t);
    if (IsCharStart(t, p, q)) return q;
    p = q + 1;
  }
  return end;
}

// The first '<' at or after `p` that begins a character; `end` when there is none. Text
// and white space get no entry in the element table, so the indexing skips them with
// this (a '>' that ends a text node changes nothing there).
inline int32_t SkipToMarkup(const char* t, int32_t p, int32_t end) {
  return CharEnd(t, p, end, '<');
}

// A search pattern prepared once for TagNameMatches over many elements. A tag name that
// matches it starts with its head, the bytes before its first ' ', '=', '/', '[' or ']'
// (all of it when there is none), and one that is the head matches.
struct TagNamePattern {
  explicit TagNamePattern(std::string_view pattern) : text(pattern) {
    const int32_t n = static_cast<int32_t>(pattern.size());
    uint8_t classes = 0;
    while (head < n && (ClassOf(pattern[head]) & kClassRuleEnd) == 0) {
      classes |= ClassOf(pattern[head]);
      ++head;
    }
    plain = head > 0 && (classes & (kClassTagStop | kClassLead)) == 0;
  }

  std::string_view text;
  int32_t head = 0;
  // The head is not empty and none of its bytes ends a tag name or begins a double-byte
  // character: a tag name spelled right after '<' is then compared with it byte by byte.
  bool plain = false;
};

// ScanName(text, tagStart, closing) matches `pattern` by the name rule. The usual case, a
// name spelled right after '<', is decided without scanning the name when the head is
// plain: the name's bytes up to the first that differs from the head are its own, so that
// byte decides (the name ends there or goes on with another byte, and misses the head
// either way), and a name that is the head and ends after it matches.
inline bool TagNameMatches(const char* t, int32_t tagStart, int32_t closing,
                           const TagNamePattern& pattern) {
  const int32_t k = pattern.head;
  const char* s = t + tagStart + 1;
  if (pattern.plain && tagStart + 1 + k < closing && (ClassOf(s[0]) & kClassWhite) == 0) {
    int32_t same = 0;  // names are short: cheaper than a call to memcmp
    while (same < k && s[same] == pattern.text[same]) ++same;
    if (same < k) return false;
    if ((ClassOf(s[k]) & kClassTagStop) != 0) return true;
  }
  return NameMatches(ScanName(t, tagStart, closing), pattern.text);
}

// The closing '>' of a tag or declaration from `p` on, outside double and single quotes;
// `end` when there is none. Defined in markup/xml_scan.cc.
int32_t QuotedTagEnd(const char* t, int32_t p, int32_t end);

// True when t[p, q) (q <= end) holds no quote and no byte from 0x80 up.
inline bool IsQuoteFree(const char* t, int32_t p, int32_t q, int32_t end) {
#if defined(__SSE2__)
  if (q - p <= 16 && p + 16 <= end) {
    return (StopBits(t, p, '"', '\'', '"') & ((1u << (q - p)) - 1)) == 0;
  }
#endif
  for (; p < q; ++p) {
    const unsigned char c = static_cast<unsigned char>(t[p]);
    if (c == '"' || c == '\'' || c >= 0x80) return false;
  }
  return true;
}

// A start or end tag as ScanTag reads it.
struct TagScan {
  enum Kind { kNotATag, kStartTag, kEndTag };
  Kind kind = kNotATag;
  int32_t nameStart = 0;  // the name, stepped byte by byte
  int32_t nameEnd = 0;
  int32_t closing = 0;  // the tag's closing '>'; `end` when the text ends inside the tag
  bool empty = false;   // a start tag that closes itself with "/>"
};

// Reads the tag whose '<' is at `p` (p < end). Returns true for a complete start or end
// tag. Returns false when `p` holds anything else (kind kNotATag: comments, CDATA,
// processing instructions, declarations, a bad character after '<', a '<' that ends the
// text) or when the text ends inside the tag (its kind and name are still set).
// `expected` is the name an end tag most likely has (the innermost open element's): an end
// tag that spells it and closes right after it is taken without searching for its end.
inline bool ScanTag(const char* t, int32_t p, int32_t end, TagScan* tag,
                    std::string_view expected = {}) {
  tag->kind = TagScan::kNotATag;
  if (p + 1 >= end) return false;
  const unsigned char c = static_cast<unsigned char>(t[p + 1]);
  const bool endTag = c == '/';
  if (!endTag && !StartsTagName(c)) return false;
  tag->kind = endTag ? TagScan::kEndTag : TagScan::kStartTag;
  tag->nameStart = endTag ? p + 2 : p + 1;
  tag->empty = false;
  if (endTag && !expected.empty()) {
    // A start tag's name holds no white space, '/' or '>', so it is the whole name here.
    const int32_t after = tag->nameStart + static_cast<int32_t>(expected.size());
    if (after < end && t[after] == '>' &&
        std::string_view(t + tag->nameStart, expected.size()) == expected) {
      tag->nameEnd = after;
      tag->closing = after;
      return true;
    }
  }
  const int32_t nameEnd = TagNameEnd(t, tag->nameStart, end);
  tag->nameEnd = nameEnd;
  if (nameEnd < end && t[nameEnd] == '>') {  // no attributes: the common case
    tag->closing = nameEnd;
    return true;
  }
  // The '>' of an end tag is the first one; a start tag's lies outside quotes. That scan
  // starts at the name, so it need not wait for the name's end; a name that holds a quote
  // or a byte from 0x80 up (which the scan would read otherwise) is scanned past instead.
  if (endTag) {
    tag->closing = CharEnd(t, nameEnd, end, '>');
  } else {
    tag->closing = QuotedTagEnd(t, tag->nameStart, end);
    if (!IsQuoteFree(t, tag->nameStart, nameEnd, end)) tag->closing = QuotedTagEnd(t, nameEnd, end);
  }
  if (tag->closing >= end) return false;
  // "/>" makes an empty-element tag when the '/' follows the name, white space or a
  // quote; in <a b=c/> the '/' belongs to the value.
  const int32_t slash = tag->closing - 1;
  if (!endTag && t[slash] == '/') {
    bool empty = slash == nameEnd;
    if (!empty) {
      const unsigned char b = static_cast<unsigned char>(t[slash - 1]);
      empty = (IsWhite(b) || b == '"' || b == '\'') && IsCharStart(t, nameEnd, slash - 1);
    }
    tag->empty = empty;
  }
  return true;
}

}  // namespace tavrel::markup

#endif  // TAVREL_MARKUP_TAG_SCAN_H_
