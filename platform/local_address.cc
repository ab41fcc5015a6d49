// Host-name lookup and interface walk behind LookupLocalIpv4().
#include "platform/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel {
namespace {

bool IsLoopback(const in_addr& a) {
  return (ntohl(a.s_addr) >> 24) == 127;
}

std::string Dotted(const in_addr& a) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

std::string FromHostName() {
  char name[256] = {};
  // One byte is held back so the zeroed buffer keeps a terminating zero even when a long name is
  // cut short.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // With AF_INET in the hints, every result holds a sockaddr_in, which the cast below relies on.
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return "";
  std::string found;
  for (addrinfo* p = list; p; p = p->ai_next) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
    if (!IsLoopback(sin->sin_addr)) {
      found = Dotted(sin->sin_addr);
      break;
    }
  }
  freeaddrinfo(list);
  return found;
}

std::string FromInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* p = list; p; p = p->ifa_next) {
    // Some interfaces list no address, so ifa_addr is checked for null before its family is read.
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
    if (!(p->ifa_flags & IFF_UP)) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
    if (IsLoopback(sin->sin_addr)) continue;
    found = Dotted(sin->sin_addr);
    break;
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

std::string LookupLocalIpv4() {
  std::string a = FromHostName();
  if (a.empty()) a = FromInterfaces();
  if (a.empty()) a = "127.0.0.1";
  return a;
}

}  // namespace tavrel
