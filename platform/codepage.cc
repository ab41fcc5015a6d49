// UTF-8 <-> GBK with glibc iconv. Windows' code page 936 is glibc's "CP936" (GBK plus
// 0x80 for the euro sign). Opening a conversion costs far more than converting a line,
// and the log, the replies and the markup decoder convert all the time, so each thread
// keeps one handle per direction (opened on first use, closed when the thread ends) and
// resets its state at the start of every call.
#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstdint>
#include <memory>

namespace tavrel {
namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// Length of the UTF-8 sequence that starts with `b` (1 for a stray byte), used to skip
// one character when the source has an invalid or unmappable sequence.
size_t Utf8SequenceLength(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

size_t GbkSequenceLength(const char* p, size_t left) {
  return (left >= 2 && IsGbkLeadByte(static_cast<unsigned char>(*p))) ? 2 : 1;
}

enum class Direction { kUtf8ToGbk, kGbkToUtf8 };

// The calling thread's handle for `d`, reset to its initial state; nullptr when iconv
// cannot open the conversion (never on glibc).
iconv_t ThreadHandle(Direction d) {
  auto open = [](const char* to, const char* from) {
    void* h = iconv_open(to, from);
    return IconvHandle(h == reinterpret_cast<void*>(-1) ? nullptr : h);
  };
  thread_local const IconvHandle toGbk = open("CP936", "UTF-8");
  thread_local const IconvHandle toUtf8 = open("UTF-8", "CP936");
  void* h = (d == Direction::kUtf8ToGbk ? toGbk : toUtf8).get();
  if (h == nullptr) return nullptr;
  iconv(static_cast<iconv_t>(h), nullptr, nullptr, nullptr, nullptr);
  return static_cast<iconv_t>(h);
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string Convert(std::string_view in, Direction d, size_t (*skip)(const char*, size_t)) {
  // Both encodings keep ASCII as it is: most lines (requests, paths) need no converter.
  if (IsAscii(in)) return std::string(in);
  std::string out;
  const iconv_t h = ThreadHandle(d);
  if (h == nullptr) return std::string(in);  // keep the bytes rather than lose them
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(h, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (invalid or unmappable) or EINVAL (cut at the end): one '?' per character.
    size_t n = skip(src, left);
    if (n > left) n = left;
    src += n;
    left -= n;
    out.push_back('?');
    iconv(h, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

size_t SkipUtf8(const char* p, size_t left) {
  size_t n = Utf8SequenceLength(static_cast<unsigned char>(*p));
  // An incomplete sequence is skipped only as far as its continuation bytes go.
  size_t i = 1;
  while (i < n && i < left && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  return Convert(utf8, Direction::kUtf8ToGbk, SkipUtf8);
}

std::string GbkToUtf8(std::string_view gbk) {
  return Convert(gbk, Direction::kGbkToUtf8, GbkSequenceLength);
}

namespace {

// One converted run and the GBK bytes it came from.
struct CachedRun {
  std::string gbk;
  std::string utf8;
};

using RunCache = std::array<CachedRun, kGbkRunCacheEntries>;

// The converted form of `run` from `cache`, converting it on a miss. A run may sit in
// one of two slots, both chosen by one hash of its bytes (FNV-1a): a lookup is a short
// hash and at most two comparisons, and two runs that share one slot (the log's dozen
// labels among 256 slots often do) still both stay.
const std::string& CachedUtf8(RunCache& cache, std::string_view run) {
  static_assert((kGbkRunCacheEntries & (kGbkRunCacheEntries - 1)) == 0, "a power of two");
  uint32_t h = 2166136261u;
  for (char c : run) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  CachedRun& first = cache[h & (kGbkRunCacheEntries - 1)];
  if (first.gbk == run) return first.utf8;
  CachedRun& second = cache[(h >> 16) & (kGbkRunCacheEntries - 1)];
  if (second.gbk == run) return second.utf8;
  // A run is never empty, so an empty slot is a free one.
  CachedRun& slot = first.gbk.empty() ? first : second;
  slot.utf8 = GbkToUtf8(run);
  slot.gbk = run;
  return slot.utf8;
}

}  // namespace

void AppendGbkToUtf8Cached(std::string_view gbk, std::string* out) {
  thread_local RunCache runs;
  out->reserve(out->size() + gbk.size() + gbk.size() / 2);
  size_t i = 0;
  while (i < gbk.size()) {
    size_t j = i;
    while (j < gbk.size() && static_cast<unsigned char>(gbk[j]) < 0x80) ++j;
    out->append(gbk.data() + i, j - i);
    if (j == gbk.size()) break;
    // The run ends at an ASCII byte where a character begins, stepping as the converter
    // does (a lead byte takes the byte after it), so the run converts as it would inside
    // the whole text.
    size_t k = j;
    while (k < gbk.size() && static_cast<unsigned char>(gbk[k]) >= 0x80) {
      k += GbkSequenceLength(gbk.data() + k, gbk.size() - k);
    }
    const std::string_view run = gbk.substr(j, k - j);
    *out += CachedUtf8(runs, run);
    i = k;
  }
}

std::string WideCharToGbk(uint16_t wc) {
  if (wc == 0 || (wc >= 0xD800 && wc <= 0xDFFF)) return "";
  char utf8[4];
  size_t n;
  if (wc < 0x80) {
    utf8[0] = static_cast<char>(wc);
    n = 1;
  } else if (wc < 0x800) {
    utf8[0] = static_cast<char>(0xC0 | (wc >> 6));
    utf8[1] = static_cast<char>(0x80 | (wc & 0x3F));
    n = 2;
  } else {
    utf8[0] = static_cast<char>(0xE0 | (wc >> 12));
    utf8[1] = static_cast<char>(0x80 | ((wc >> 6) & 0x3F));
    utf8[2] = static_cast<char>(0x80 | (wc & 0x3F));
    n = 3;
  }
  const iconv_t h = ThreadHandle(Direction::kUtf8ToGbk);  // a fresh state for this character
  if (h == nullptr) return "";
  char out[8];
  char* src = utf8;
  size_t left = n;
  char* dst = out;
  size_t room = sizeof out;
  if (iconv(h, &src, &left, &dst, &room) == static_cast<size_t>(-1)) return "";
  return std::string(out, dst - out);
}

}  // namespace tavrel
