// XML escaping (see xml_escape.h).
#include "markup/xml_escape.h"

namespace tavrel {

std::string EscapeXml(std::string_view text) {
  std::string out;
  // The output is never shorter than the input, so this reserve is a floor. Each replaced byte
  // adds three to five bytes: "a<b" becomes the six-byte "a&lt;b".
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tavrel
