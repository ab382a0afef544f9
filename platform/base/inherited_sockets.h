// Listening sockets handed over by systemd (socket activation): the
// descriptors from 3 on that LISTEN_FDS counts, for this process alone
// (LISTEN_PID), named by LISTEN_FDNAMES (FileDescriptorName= of the socket
// unit). Each way in takes the ones bound to an address its setting names,
// then those named after it ("telnet", "ssh", "web") that no setting names;
// a way in that got none listens itself, as a board started by hand does.
#pragma once
#include <string>
#include <vector>

#include "platform/base/net_address.h"

namespace platform {

// A listening socket and where it listens (the port really bound).
struct Listening {
  int fd = -1;
  ListenAddress address;
};

// The sockets systemd passed, read once (the variables are then cleared, so
// that no program the board starts takes them for its own).
struct InheritedSocket {
  int fd = -1;
  std::string name;
  ListenAddress address;
};
std::vector<InheritedSocket> &inherited_sockets();

// The inherited sockets of one way in: those bound to one of its
// addresses, else those named way that no address of elsewhere names.
// Taken ones leave the pool.
std::vector<Listening> take_inherited(const std::string &way, const std::vector<ListenAddress> &addresses,
                                      const std::vector<ListenAddress> &elsewhere);

// The listeners of one way in: inherited ones, or, when systemd passed it
// none, its own addresses bound here. Empty, with the reason, when one
// cannot be had (those already open are closed).
std::vector<Listening> open_listeners(const std::string &way, const std::vector<ListenAddress> &addresses,
                                      const std::vector<ListenAddress> &elsewhere, std::string &error);

// Close what no way in took; the descriptions ("telnet [::]:23") of those closed.
std::vector<std::string> close_unclaimed_inherited();

// Whether two addresses are the same socket address (text forms differ: "::" and "0::0").
bool same_address(const ListenAddress &a, const ListenAddress &b);

}  // namespace platform
