// A listen setting as a sysop writes it in WENDAHOST.INI (one address or
// several, IPv4 or [IPv6]), and a peer address as the login guard counts
// it. Every address parsed is written back in its usual form and parses
// again to the same host and port; an IPv6 peer counts as its /64.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_board.h"
#include "platform/base/net_address.h"
#include "platform/storage/login_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(fuzz::text_of(data, size));
  auto addresses = platform::parse_listen_addresses(text);
  if (addresses) {
    FUZZ_CHECK(!addresses->empty());
    for (const platform::ListenAddress &a : *addresses) {
      FUZZ_CHECK(a.port >= 0 && a.port <= 65535);
      auto again = platform::parse_listen_address(platform::host_port(a.host, a.port));
      FUZZ_CHECK(again && again->host == a.host && again->port == a.port);
      FUZZ_CHECK(!a.v6_only || a.ipv6());
    }
  }
  std::string counted = platform::counted_address(platform::address_of_peer(text));
  if (counted.find(':') != std::string::npos && counted != platform::address_of_peer(text))
    FUZZ_CHECK(counted.size() > 3 && counted.compare(counted.size() - 3, 3, "/64") == 0);
  return 0;
}
