// One exchange with a terminal's command port for tavrelctl: connect (name or dotted
// address), send the whole request in one piece, read the reply until the terminal
// closes the connection. Uses the download layer's client sockets (download/).
//
// Thread-safe (each call has its own socket). Called by tools/tavrelctl_main.cc.
#ifndef TAVREL_TOOLS_TERMINAL_LINK_H_
#define TAVREL_TOOLS_TERMINAL_LINK_H_

#include <string>

namespace tavrel::tools {

// The largest reply read (a snapshot of a large screen is a few megabytes).
inline constexpr size_t kMaxReplyBytes = 64u << 20;

// Sends `request` to host:port and returns the reply in `*reply`. Waits at most
// `connectTimeoutMs` for the connection and `replyTimeoutMs` for each piece of the
// reply. False with a one-line reason (UTF-8) when the terminal cannot be reached, the
// request cannot be sent, or the reply does not end in time.
bool ExchangeWithTerminal(const std::string& host, int port, const std::string& request,
                          int connectTimeoutMs, int replyTimeoutMs, std::string* reply,
                          std::string* error);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_TERMINAL_LINK_H_
