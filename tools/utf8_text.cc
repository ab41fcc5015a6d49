// UTF-8 validation and the GBK fallback for terminal texts.
#include "tools/utf8_text.h"

#include "platform/codepage.h"

namespace tavrel::tools {

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int more;
    unsigned min;
    unsigned cp;
    // Lead bytes C0, C1 and F5 to FF fall to the else branch; overlong forms such as E0 80 80,
    // which decodes to 0 (below 0x800), are rejected by the min test below.
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + more, so it must lie before the end; a lone "\xC3" at
    // the end fails here.
    if (i + more >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

std::string TerminalTextToUtf8(std::string_view text) {
  // Pure ASCII is valid UTF-8 and is kept as is, and so is a GBK text whose bytes happen to form
  // valid UTF-8.
  if (IsValidUtf8(text)) return std::string(text);
  return GbkToUtf8(text);
}

}  // namespace tavrel::tools
