// UTF-8 checks of the tools. Terminals send their texts (story ids, content paths, the
// heartbeat's address) as GBK bytes, while the simulator's file names and output are
// UTF-8; the command-line client must send play-control documents as UTF-8.
//
// Pure functions; thread-safe. Called by the simulator and the client.
#ifndef TAVREL_TOOLS_UTF8_TEXT_H_
#define TAVREL_TOOLS_UTF8_TEXT_H_

#include <string>
#include <string_view>

namespace tavrel::tools {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// beyond U+10FFFF).
bool IsValidUtf8(std::string_view text);

// A text that arrived from a terminal, as UTF-8: kept when it is already valid UTF-8
// (ASCII and what a person typed into curl), converted from GBK otherwise.
std::string TerminalTextToUtf8(std::string_view text);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_UTF8_TEXT_H_
