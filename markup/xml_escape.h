// Escaping text for XML documents the terminal and its tools write: the story list of
// /list.do and the simulator's play-control documents.
//
// Thread-safe (no state). Works on bytes, so any ASCII-compatible encoding passes through.
#ifndef TAVREL_MARKUP_XML_ESCAPE_H_
#define TAVREL_MARKUP_XML_ESCAPE_H_

#include <string>
#include <string_view>

namespace tavrel {

// `text` with '&', '<', '>' and '"' written as entity references, so that it can stand as
// element text or inside a double-quoted attribute value. Every other byte is kept.
std::string EscapeXml(std::string_view text);

}  // namespace tavrel

#endif  // TAVREL_MARKUP_XML_ESCAPE_H_
