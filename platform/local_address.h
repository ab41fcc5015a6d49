// The terminal's own IPv4 address, as the system knows it.
//
// LookupLocalIpv4() resolves the host's own name (gethostname + getaddrinfo, IPv4) and
// returns the first address that is not a loopback address. Debian maps the host name to
// 127.0.1.1 in /etc/hosts, so when the name gives only loopback addresses (or does not
// resolve) the first non-loopback IPv4 address of an interface that is up is taken, in
// the order getifaddrs lists them; "127.0.0.1" when there is none. Never fails.
// Thread-safe; it may block on the system's name lookup, so callers cache it (config/).
#ifndef TAVREL_PLATFORM_LOCAL_ADDRESS_H_
#define TAVREL_PLATFORM_LOCAL_ADDRESS_H_

#include <string>

namespace tavrel {

std::string LookupLocalIpv4();

}  // namespace tavrel

#endif  // TAVREL_PLATFORM_LOCAL_ADDRESS_H_
