// Building and checking play-control documents.
#include "tools/play_control_builder.h"

#include "markup/xml_doc.h"
#include "markup/xml_escape.h"
#include "platform/codepage.h"
#include "platform/int_read.h"
#include "tools/utf8_text.h"

namespace tavrel::tools {
namespace {

bool TwoDigits(std::string_view text, size_t at, int max, int* value) {
  int64_t v = 0;
  // The two characters are read as one number bounded by `max`. Callers check the text's length
  // and separators first, so the two characters are always there.
  if (!ReadDecimal(text.substr(at, 2), 0, max, &v)) return false;
  *value = static_cast<int>(v);
  return true;
}

bool IsDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int64_t year = 0;
  int month = 0, day = 0;
  if (!ReadDecimal(text.substr(0, 4), 1970, 9999, &year) || !TwoDigits(text, 5, 12, &month) ||
      !TwoDigits(text, 8, 31, &day) || month < 1 || day < 1) {
    return false;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // For example, 2024-02-29 passes, while 2100-02-29 fails because 2100 divides by 100 but not by
  // 400.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = month == 2 && !leap ? 28 : kDays[month - 1];
  return day <= last;
}

bool IsTime(std::string_view text) {
  int h = 0, m = 0, s = 0;
  // This accepts 00:00:00 through 23:59:59; a seconds value of 60 is refused.
  return text.size() == 8 && text[2] == ':' && text[5] == ':' && TwoDigits(text, 0, 23, &h) &&
         TwoDigits(text, 3, 59, &m) && TwoDigits(text, 6, 59, &s);
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    // C0 controls and DEL count as control characters; bytes of 0x80 and above pass, so UTF-8 text
    // is allowed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The helper always returns false, so each check can set the reason and fail in one return
// statement.
bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

}  // namespace

bool ParsePlan(std::string_view text, std::vector<std::string>* plan) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    int64_t value = 0;
    // An empty item fails here, so "", "1,,3" and "1,3," are all refused. Items are kept as the
    // text that was given.
    if (!ReadDecimal(item, 0, 31, &value)) return false;
    items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  *plan = std::move(items);
  return true;
}

bool CheckStoryOptions(const StoryOptions& o, std::string* error) {
  int64_t number = 0;
  if (o.story.empty()) return Fail(error, "--story: a story id is required");
  if (!IsValidUtf8(o.story) || HasControl(o.story) || o.story.find('/') != std::string::npos) {
    return Fail(error, "--story: \"" + o.story + "\" is not a usable story id");
  }
  if (o.url.empty() || o.url.front() != '/' || !IsValidUtf8(o.url) || HasControl(o.url)) {
    return Fail(error, "--url: \"" + o.url + "\" is not a content path (it starts with '/')");
  }
  if (o.mode != "0" && o.mode != "1" && o.mode != "9") {
    return Fail(error,
                "--mode: \"" + o.mode + "\" is not 0 (rotation), 1 (timed) or 9 (immediate)");
  }
  // The upper bound 2147483647 is the largest 32-bit signed value.
  if (!ReadDecimal(o.runtime, 0, 2147483647, &number)) {
    return Fail(error, "--runtime: \"" + o.runtime + "\" is not a number of seconds");
  }
  if (!IsDate(o.begin)) return Fail(error, "--begin: \"" + o.begin + "\" is not a date YYYY-MM-DD");
  if (!IsDate(o.end)) return Fail(error, "--end: \"" + o.end + "\" is not a date YYYY-MM-DD");
  // Both dates have just passed IsDate, so they are fixed-width YYYY-MM-DD, and string order
  // equals date order.
  if (o.end < o.begin) return Fail(error, "--end: " + o.end + " is before --begin " + o.begin);
  if (!IsTime(o.start)) return Fail(error, "--start: \"" + o.start + "\" is not a time HH:MM:SS");
  if (!IsTime(o.stop)) return Fail(error, "--stop: \"" + o.stop + "\" is not a time HH:MM:SS");
  if (o.cycleEnabled != "0" && o.cycleEnabled != "1") {
    return Fail(error, "--cycle-enabled: \"" + o.cycleEnabled + "\" is not 0 or 1");
  }
  if (!ReadDecimal(o.cycleMode, 0, 2147483647, &number)) {
    return Fail(error, "--cycle-mode: \"" + o.cycleMode + "\" is not a number");
  }
  for (const std::string& item : o.plan) {
    // Each item must be 0..31, the same range ParsePlan accepts.
    if (!ReadDecimal(item, 0, 31, &number)) {
      return Fail(error, "--plan: \"" + item + "\" is not a weekday (0-6) or day of month (1-31)");
    }
  }
  return true;
}

std::string BuildPlayControl(const StoryOptions& o) {
  // Every line of the document ends in CRLF.
  std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<playcontrol>\r\n";
  d += "  <story>" + EscapeXml(o.story) + "</story>\r\n";
  // Only story and url are escaped. Mode, runtime, dates, times and the cycle values go in as they
  // are, since CheckStoryOptions limits them to digits, '-' and ':'.
  d += "  <mode>" + o.mode + "</mode>\r\n";
  d += "  <url>" + EscapeXml(o.url) + "</url>\r\n";
  d += "  <runtime>" + o.runtime + "</runtime>\r\n";
  d += "  <duration>\r\n";
  d += "    <date><activation>" + o.begin + "</activation><expiration>" + o.end +
       "</expiration></date>\r\n";
  d += "    <time><start>" + o.start + "</start><stop>" + o.stop + "</stop></time>\r\n";
  d += "  </duration>\r\n";
  d += "  <cycle enabled=\"" + o.cycleEnabled + "\"><mode>" + o.cycleMode + "</mode><plan>";
  // An empty plan gives "<plan></plan>".
  for (const std::string& item : o.plan) d += "<item>" + item + "</item>";
  d += "</plan></cycle>\r\n";
  d += "</playcontrol>\r\n";
  return d;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  // These three bytes are the UTF-8 byte-order mark; text without them is returned unchanged.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

bool CheckPlayControlText(std::string_view utf8, std::string* storyId, std::string* error) {
  if (!IsValidUtf8(utf8)) return Fail(error, "the document is not UTF-8 text");
  // This check runs separately from the UTF-8 check, and a NUL byte fails it.
  if (utf8.find('\0') != std::string_view::npos) {
    return Fail(error, "the document holds a NUL byte (the terminal stops reading there)");
  }
  // Read it as the terminal will: in GBK, with its own markup parser.
  CXmlDoc doc;
  // The text is converted to GBK before parsing, and the parser's message is converted back to
  // UTF-8 for the reason.
  if (!doc.SetText(Utf8ToGbk(utf8))) {
    return Fail(error, "the document is not well-formed (" + GbkToUtf8(doc.GetParseResult()) + ")");
  }
  doc.ResetAll();
  if (!doc.FindChild("story")) return Fail(error, "the document has no <story> element");
  std::string story = doc.GetChildText();
  if (story.empty()) return Fail(error, "the document's <story> is empty");
  doc.ResetCurrent();
  // A missing <mode> yields "", which fails the 0/1/9 test below, so a missing mode and a wrong
  // one get the same message.
  std::string mode = doc.FindChild("mode") ? doc.GetChildText() : "";
  if (mode != "0" && mode != "1" && mode != "9") {
    return Fail(error, "the document's <mode> is \"" + GbkToUtf8(mode) + "\", not 0, 1 or 9");
  }
  // The cycle's attribute is read on the element itself: enter the root, find <cycle>.
  doc.ResetAll();
  doc.FindNext();
  doc.EnterCurrent();
  if (!doc.FindNext("cycle")) return Fail(error, "the document has no <cycle> element");
  // An enabled attribute with an empty value is refused the same way as a missing one, because
  // only the emptiness of the returned text is tested.
  if (doc.GetAttribute("enabled").empty()) {
    return Fail(error, "the document's <cycle> has no enabled attribute");
  }
  *storyId = GbkToUtf8(story);
  return true;
}

}  // namespace tavrel::tools
