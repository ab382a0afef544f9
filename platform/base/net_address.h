// Addresses of the board's listeners and callers, IPv4 and IPv6 alike: the
// text a sysop writes in a setting ("0.0.0.0:23", "[::]:23", "23", several
// at once), the text the log and the consoles show ("[2001:db8::1]:4711"),
// and the listening sockets bound to them.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One address to listen on. host is numeric, without brackets ("::1");
// v6_only keeps "[::]" from taking IPv4 callers too, for a setting that
// names an IPv4 address of the same port beside it.
struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 2323;
  bool v6_only = false;
  bool ipv6() const { return host.find(':') != std::string::npos; }
};

// "HOST:PORT", "[V6]:PORT", "PORT" or ":PORT" (127.0.0.1); nothing when it is not one.
std::optional<ListenAddress> parse_listen_address(const std::string &text);
// One or more addresses, separated by commas or blanks; nothing when any is
// not one or none is given.
std::optional<std::vector<ListenAddress>> parse_listen_addresses(const std::string &text);

// "1.2.3.4:23" or "[2001:db8::1]:23": how a host and port are written.
std::string host_port(const std::string &host, int port);
// A host as a URL or a dial line writes it: IPv6 in brackets.
std::string bracketed_host(const std::string &host);
// Whether callers on this host come only from this machine.
bool loopback_host(const std::string &host);

// The peer of a connected TCP socket, "1.2.3.4:5" or "[v6]:5" (an IPv4
// caller on a dual-stack socket as IPv4); "" for a socket with no IP peer.
std::string peer_of_socket(int fd);
// The address a socket is bound to, as parse_listen_address gives it; nothing for a non-IP socket.
std::optional<ListenAddress> bound_address(int fd);

// A listening TCP socket (close-on-exec, non-blocking) on the address; -1 with the reason.
int listen_on(const ListenAddress &address, std::string &error);
// A connected TCP socket (close-on-exec, blocking) to the address; -1 with the reason.
int connect_to(const ListenAddress &address, std::string &error);
// The port a socket is bound to.
int bound_port(int fd);

}  // namespace platform
