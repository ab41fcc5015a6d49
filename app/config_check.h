// `tavrel --check-config`: what would keep the terminal from working in the current
// directory, found before it runs.
//
// The check reads config.ini and the working directory as the terminal does and returns
// one line per problem, in this order: config.ini missing or unreadable; a value that
// carries a trailing "; comment" (the reader strips comments only at the start of a line,
// so the comment becomes part of the value; the power commands are left out, where ';'
// separates shell commands); the settings that fall back to their defaults (the warnings
// the start would log); [Server] IP unset or no dotted IPv4 address; [Server] Port no
// port number; the web root missing or no directory; ProgramLists/ missing; RestartApp.sh
// missing; the command port taken on the bind address. Nothing is written.
//
// Called by main.cc after the working directory is set. Calls config/ and net/blocking/
// (a trial bind of the command port).
#ifndef TAVREL_APP_CONFIG_CHECK_H_
#define TAVREL_APP_CONFIG_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// The problems of the current directory for a terminal on `commandPort`; empty when all
// is well. Each line is UTF-8, without a line end.
std::vector<std::string> CheckConfig(uint16_t commandPort);

}  // namespace tavrel

#endif  // TAVREL_APP_CONFIG_CHECK_H_
