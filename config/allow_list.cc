// AllowFrom parsing and matching.
#include "config/allow_list.h"

#include "platform/ascii_text.h"
#include "platform/int_read.h"

namespace tavrel {
namespace {

// One decimal part of at most three digits, no leading zero, value from 0 to `max`.
bool ReadPart(std::string_view text, int64_t max, int64_t* value) {
  // Checks the form before the value: "0" passes, while "00", "010", "1234" and an empty part (as
  // in "1..2.3") fail here.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) return false;
  return ReadDecimal(text, 0, max, value);
}

}  // namespace

bool ParseIpv4Range(std::string_view text, Ipv4Range* range) {
  constexpr int64_t kMaxOctet = 255;
  constexpr int64_t kAddressBits = 32;
  int64_t prefix = kAddressBits;
  const size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    // The prefix follows the same part rules, so "/08" and "/33" both fail.
    if (!ReadPart(text.substr(slash + 1), kAddressBits, &prefix)) return false;
    text = text.substr(0, slash);
  }
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = text.find('.');
    // The first three parts must end at a dot and the last must not, so "1.2.3" and "1.2.3.4.5"
    // both fail.
    if ((part < 3) == (dot == std::string_view::npos)) return false;
    int64_t octet = 0;
    if (!ReadPart(text.substr(0, dot), kMaxOctet, &octet)) return false;
    address = (address << 8) | static_cast<uint32_t>(octet);
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; /8 gives
  // 0xFF000000.
  range->mask = prefix == 0 ? 0 : ~uint32_t{0} << (kAddressBits - prefix);
  range->network = address & range->mask;
  return true;
}

bool ParseIpv4Address(std::string_view text, uint32_t* address) {
  Ipv4Range range;
  if (text.find('/') != std::string_view::npos || !ParseIpv4Range(text, &range)) return false;
  // A plain address has a /32 mask, so its network is the whole address.
  if (address != nullptr) *address = range.network;
  return true;
}

bool AllowList::Allows(uint32_t address) const {
  if (!restricted) return true;
  for (const Ipv4Range& r : ranges) {
    if (r.Contains(address)) return true;
  }
  return false;
}

AllowList ParseAllowList(std::string_view text, std::vector<std::string>* badEntries) {
  AllowList list;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view entry = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Empty entries, as in "a,,b" or a blank value, leave the list unrestricted.
    if (entry.empty()) continue;
    // This is set before parsing, so a value whose every entry is bad serves no peer.
    list.restricted = true;
    Ipv4Range range;
    if (ParseIpv4Range(entry, &range)) {
      list.ranges.push_back(range);
    } else if (badEntries != nullptr) {
      badEntries->emplace_back(entry);
    }
  }
  return list;
}

}  // namespace tavrel
