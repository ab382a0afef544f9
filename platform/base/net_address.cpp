// Listener and peer addresses over IPv4 and IPv6.
#include "platform/base/net_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {
// A numeric host of either family.
bool numeric_host(const std::string &host, bool ipv6) {
  unsigned char probe[sizeof(in6_addr)];
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, host.c_str(), probe) == 1;
}

// "1.2.3.4" or "2001:db8::1" of a socket address; an IPv4-mapped IPv6
// address (an IPv4 caller on a dual-stack socket) as the IPv4 it is.
std::optional<ListenAddress> address_of(const sockaddr_storage &sa) {
  char text[INET6_ADDRSTRLEN] = "";
  ListenAddress a;
  if (sa.ss_family == AF_INET) {
    const auto &in = reinterpret_cast<const sockaddr_in &>(sa);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    a.port = ntohs(in.sin_port);
  } else if (sa.ss_family == AF_INET6) {
    const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(sa);
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text, sizeof text);
    else inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    a.port = ntohs(in6.sin6_port);
  } else {
    return std::nullopt;
  }
  a.host = text;
  return a;
}

// The socket address of a listen address.
socklen_t socket_address(const ListenAddress &address, sockaddr_storage &sa) {
  sa = {};
  if (address.ipv6()) {
    auto &in6 = reinterpret_cast<sockaddr_in6 &>(sa);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(address.port));
    inet_pton(AF_INET6, address.host.c_str(), &in6.sin6_addr);
    return sizeof in6;
  }
  auto &in = reinterpret_cast<sockaddr_in &>(sa);
  in.sin_family = AF_INET;
  in.sin_port = htons(static_cast<uint16_t>(address.port));
  inet_pton(AF_INET, address.host.c_str(), &in.sin_addr);
  return sizeof in;
}
}  // namespace

// "HOST:PORT", "[V6]:PORT", "PORT" or ":PORT".
std::optional<ListenAddress> parse_listen_address(const std::string &text) {
  ListenAddress a;
  std::string port = text;
  bool ipv6 = !text.empty() && text.front() == '[';
  if (ipv6) {
    size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    a.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
    if (colon > 0) a.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  a.port = std::stoi(port);
  if (a.port > 65535 || !numeric_host(a.host, ipv6)) return std::nullopt;
  return a;
}

// Split at commas and blanks; "[::]" beside an IPv4 address of its port takes IPv6 alone.
std::optional<std::vector<ListenAddress>> parse_listen_addresses(const std::string &text) {
  std::vector<ListenAddress> out;
  size_t at = 0;
  while ((at = text.find_first_not_of(", \t", at)) != std::string::npos) {
    size_t end = text.find_first_of(", \t", at);
    std::optional<ListenAddress> a = parse_listen_address(text.substr(at, end - at));
    if (!a) return std::nullopt;
    out.push_back(*a);
    at = end;
  }
  if (out.empty()) return std::nullopt;
  for (ListenAddress &a : out)
    for (const ListenAddress &b : out)
      if (a.ipv6() && !b.ipv6() && a.port == b.port) a.v6_only = true;
  return out;
}

// IPv6 in brackets, so that the port's colon stands apart.
std::string bracketed_host(const std::string &host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// HOST:PORT in the usual form.
std::string host_port(const std::string &host, int port) { return bracketed_host(host) + ":" + std::to_string(port); }

// 127.0.0.0/8, ::1 and the IPv4-mapped loopback.
bool loopback_host(const std::string &host) {
  return host.rfind("127.", 0) == 0 || host == "localhost" || host == "::1" || host.rfind("::ffff:127.", 0) == 0;
}

// The peer's address and port.
std::string peer_of_socket(int fd) {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  // A local socket (a relay's pair) has no address of the caller's: "0.0.0.0:0" would be a lie.
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0) return "";
  std::optional<ListenAddress> a = address_of(sa);
  return a ? host_port(a->host, a->port) : "";
}

// The socket's own address.
std::optional<ListenAddress> bound_address(int fd) {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0) return std::nullopt;
  return address_of(sa);
}

// The socket's own port (0 when it has none).
int bound_port(int fd) {
  std::optional<ListenAddress> a = bound_address(fd);
  return a ? a->port : 0;
}

// Bind and listen.
int listen_on(const ListenAddress &address, std::string &error) {
  int fd = ::socket(address.ipv6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = "cannot listen on " + host_port(address.host, address.port) + ": " + std::strerror(errno);
    return -1;
  }
  int yes = 1, v6_only = address.v6_only ? 1 : 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Dual stack is said here, not left to the machine's net.ipv6.bindv6only.
  if (address.ipv6()) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only);
  sockaddr_storage sa{};
  socklen_t length = socket_address(address, sa);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    error = "cannot listen on " + host_port(address.host, address.port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Open a connection.
int connect_to(const ListenAddress &address, std::string &error) {
  int fd = ::socket(address.ipv6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage sa{};
  socklen_t length = socket_address(address, sa);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&sa), length) != 0) {
    error = "cannot connect to " + host_port(address.host, address.port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace platform
