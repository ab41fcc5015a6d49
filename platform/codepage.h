// Code-page layer: the terminal's texts are GBK byte strings (code page 936), while
// file names, the window and standard output are UTF-8. These functions convert between
// the two with glibc iconv and never fail: every invalid or unmappable sequence becomes
// one '?', so the output is always valid in its target encoding.
//
// Thread-safe: each thread keeps its own conversion handles (iconv_t is never shared).
// Called by markup/ (document conversion, character references), app/ (log output),
// server/ (reply texts), config/ and the tools.
#ifndef TAVREL_PLATFORM_CODEPAGE_H_
#define TAVREL_PLATFORM_CODEPAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// UTF-8 -> GBK. Characters without a GBK form become '?'.
std::string Utf8ToGbk(std::string_view utf8);

// GBK -> UTF-8. Bytes that do not form a GBK character become '?'.
std::string GbkToUtf8(std::string_view gbk);

// Appends GBK `gbk` to `*out` as UTF-8, exactly as GbkToUtf8 converts it, for short texts
// whose non-ASCII parts repeat (the status log's labels): each run of non-ASCII characters
// is converted once per thread and kept in one of kGbkRunCacheEntries slots (a run may go
// in one of two, chosen by a hash of its bytes; when both hold others, it displaces one).
void AppendGbkToUtf8Cached(std::string_view gbk, std::string* out);
constexpr size_t kGbkRunCacheEntries = 256;

// One UTF-16 code unit -> its GBK bytes. Returns "" for 0, for a surrogate and for a
// character with no GBK form (the markup decoder then keeps the '&' of the reference).
std::string WideCharToGbk(uint16_t wc);

// True when `b` is a GBK lead byte (0x81-0xFE): it and the byte after it form one
// character. A lead byte at the very end of a text is one byte on its own.
inline bool IsGbkLeadByte(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}

// The fixed Chinese texts of the terminal are written in UTF-8 in the sources and
// converted once with this helper: Gbk("...") gives the GBK bytes (source files are
// UTF-8 and so are plain string literals).
inline std::string Gbk(std::string_view utf8) {
  return Utf8ToGbk(utf8);
}

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_CODEPAGE_H_
