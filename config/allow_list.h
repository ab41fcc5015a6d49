// The [Terminal] AllowFrom setting: which IPv4 peers the command port serves.
//
// The value is a comma-separated list of addresses ("10.0.0.5") and CIDR ranges
// ("10.0.0.0/24"); blanks around entries are ignored, and so are empty entries. An entry
// that is neither is reported and left out. An empty value serves every peer; a value
// whose every entry was left out serves none, since its writer meant to restrict the port.
//
// Pure values and functions, thread-safe.
#ifndef TAVREL_CONFIG_ALLOW_LIST_H_
#define TAVREL_CONFIG_ALLOW_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The addresses whose leading bits (those of `mask`) equal `network`'s. Host byte order.
struct Ipv4Range {
  uint32_t network = 0;
  uint32_t mask = 0;
  bool Contains(uint32_t address) const { return (address & mask) == network; }
};

// Reads "a.b.c.d" (a /32 range) or "a.b.c.d/n" with n from 0 to 32: four decimal parts of
// at most three digits, each 0-255, without leading zeros. Host bits of a CIDR address
// are dropped ("10.1.2.3/8" is 10.0.0.0/8). False for anything else.
bool ParseIpv4Range(std::string_view text, Ipv4Range* range);

// Reads a plain dotted address "a.b.c.d" by the same rules (no range). `address` (host
// byte order) may be null when only the form matters. False for anything else.
bool ParseIpv4Address(std::string_view text, uint32_t* address);

struct AllowList {
  bool restricted = false;  // false: every peer is served
  std::vector<Ipv4Range> ranges;

  // True when a peer at `address` (host byte order) may be served.
  bool Allows(uint32_t address) const;
};

// The list of an AllowFrom value; each entry that is not an address or range is appended
// to `badEntries` (may be null) as written.
AllowList ParseAllowList(std::string_view text, std::vector<std::string>* badEntries);

}  // namespace tavrel

#endif  // TAVREL_CONFIG_ALLOW_LIST_H_
