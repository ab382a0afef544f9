// Socket activation: the listening sockets systemd passes.
#include "platform/base/inherited_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {
constexpr int kFirstPassedFd = 3;  // SD_LISTEN_FDS_START

// A number of an environment variable; -1 when it is none.
long env_number(const char *name) {
  const char *text = std::getenv(name);
  if (!text || !*text) return -1;
  char *end = nullptr;
  long n = std::strtol(text, &end, 10);
  return *end ? -1 : n;
}

// The colon-separated names, one a descriptor.
std::vector<std::string> passed_names(size_t count) {
  std::vector<std::string> names;
  const char *text = std::getenv("LISTEN_FDNAMES");
  std::string all = text ? text : "";
  for (size_t at = 0; text && at <= all.size();) {
    size_t end = std::min(all.find(':', at), all.size());
    names.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  names.resize(count);
  return names;
}

// Whether a descriptor is a listening stream socket.
bool listening_stream(int fd) {
  int type = 0, listening = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  length = sizeof listening;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening;
}

// The pool, read from the environment.
std::vector<InheritedSocket> read_passed() {
  std::vector<InheritedSocket> out;
  long count = env_number("LISTEN_FDS");
  bool ours = env_number("LISTEN_PID") == static_cast<long>(getpid());
  std::vector<std::string> names = passed_names(count > 0 ? static_cast<size_t>(count) : 0);
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  if (!ours || count <= 0) return out;
  for (long i = 0; i < count; ++i) {
    int fd = kFirstPassedFd + static_cast<int>(i);
    fcntl(fd, F_SETFD, FD_CLOEXEC);  // a call process gets only what it is handed
    std::optional<ListenAddress> address = bound_address(fd);
    if (!address || !listening_stream(fd)) continue;  // a datagram or Unix socket is no way in of ours
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    out.push_back({fd, names[static_cast<size_t>(i)], *address});
  }
  return out;
}

// Whether any of the addresses is this one.
bool among(const ListenAddress &a, const std::vector<ListenAddress> &list) {
  return std::any_of(list.begin(), list.end(), [&a](const ListenAddress &b) { return same_address(a, b); });
}
}  // namespace

// Read at the first use.
std::vector<InheritedSocket> &inherited_sockets() {
  static std::vector<InheritedSocket> pool = read_passed();
  return pool;
}

// Binary comparison of host and port.
bool same_address(const ListenAddress &a, const ListenAddress &b) {
  if (a.port != b.port || a.ipv6() != b.ipv6()) return false;
  unsigned char x[sizeof(in6_addr)] = {}, y[sizeof(in6_addr)] = {};
  int family = a.ipv6() ? AF_INET6 : AF_INET;
  return inet_pton(family, a.host.c_str(), x) == 1 && inet_pton(family, b.host.c_str(), y) == 1 &&
         std::memcmp(x, y, sizeof x) == 0;
}

// By address first, then by name.
std::vector<Listening> take_inherited(const std::string &way, const std::vector<ListenAddress> &addresses,
                                      const std::vector<ListenAddress> &elsewhere) {
  std::vector<InheritedSocket> &pool = inherited_sockets();
  std::vector<Listening> taken;
  auto take = [&](auto wanted) {
    for (auto it = pool.begin(); it != pool.end();) {
      if (!wanted(*it)) {
        ++it;
        continue;
      }
      taken.push_back({it->fd, it->address});
      it = pool.erase(it);
    }
  };
  take([&](const InheritedSocket &s) { return among(s.address, addresses); });
  take([&](const InheritedSocket &s) { return s.name == way && !among(s.address, elsewhere); });
  return taken;
}

// Inherited, else bound here.
std::vector<Listening> open_listeners(const std::string &way, const std::vector<ListenAddress> &addresses,
                                      const std::vector<ListenAddress> &elsewhere, std::string &error) {
  std::vector<Listening> out = take_inherited(way, addresses, elsewhere);
  if (!out.empty()) return out;
  for (const ListenAddress &a : addresses) {
    int fd = listen_on(a, error);
    if (fd < 0) {
      for (const Listening &l : out) ::close(l.fd);
      return {};
    }
    ListenAddress bound = a;
    bound.port = bound_port(fd);
    out.push_back({fd, bound});
  }
  return out;
}

// Close the rest of the pool.
std::vector<std::string> close_unclaimed_inherited() {
  std::vector<std::string> closed;
  for (const InheritedSocket &s : inherited_sockets()) {
    closed.push_back((s.name.empty() ? std::string("unnamed") : s.name) + " " + host_port(s.address.host, s.address.port));
    ::close(s.fd);
  }
  inherited_sockets().clear();
  return closed;
}

}  // namespace platform
