// Where the live commands listen: the telnet, SSH and browser addresses from
// their options or WENDAHOST.INI (each one or more addresses, IPv4 or IPv6),
// or the sockets systemd passed for them, each refused with the reason on
// the terminal.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/inherited_sockets.h"
#include "platform/transport/ssh_server.h"
#include "platform/services/host_settings.h"
#include "platform/transport/telnet_server.h"
#include "platform/transport/web_gateway.h"

namespace app {

// One way in: its socket name (FileDescriptorName=), setting, option and
// addresses as given ("" for a way that is off).
struct WayIn {
  std::string name, setting, option, text;
  bool may_be_off = true;
};
// The three ways of a live command, from its options, else the settings.
struct WaysIn {
  WayIn telnet, ssh, web;
};
WaysIn ways_in(const platform::HostSettings &settings, const std::string &listen, bool ssh_given,
               const std::string &ssh_listen, bool web_given, const std::string &web_listen);

// The addresses of a listener option; nothing (told why) when one is not one.
std::optional<std::vector<platform::ListenAddress>> listen_addresses(const WayIn &way);

// The listening sockets of a way in: systemd's for it, else its own
// addresses bound here. Empty (told why) with the exit status: 2 for an
// address that is none, 1 for one that cannot be had. The other ways'
// addresses keep a socket systemd named after this way for them.
std::vector<platform::Listening> open_way(const WayIn &way, const WaysIn &all, int &status);

// "127.0.0.1:2323, [::1]:2323": where a way in listens.
std::string listen_text(const std::vector<platform::Listening> &listeners);

// Where a browser finds the page: http, or https with the options' certificate.
std::string web_url(const platform::ListenAddress &address, int port, const platform::WebOptions &options);

// Why a port cannot be had, and the setting and option that choose another;
// for a way in that may be off (SSH, the browser page), how to turn it off.
std::string listen_refusal(const std::string &error, const std::string &setting, const std::string &option,
                           bool may_be_off);

// For a board not made yet: each port it is to listen on (the options, else
// the defaults) is tried first, so that a busy one refuses before the new
// board's files are made; true when all are free or the board exists.
bool new_board_ports_free(const std::filesystem::path &sysdir, const std::string &listen, const std::string &ssh,
                          bool ssh_given, const std::string &web, bool web_given);
// The board's SSH host key, made on first use; null (told why) when it cannot be had.
std::shared_ptr<platform::SshHostKey> ssh_host_key(const std::filesystem::path &sysdir);

// Whether the browser port's certificate and key can be used (both or
// neither given, readable, a pair); false, told why, when they cannot.
bool web_tls_usable(const platform::WebOptions &options);
// TLS and the origins of the browser's port, as WENDAHOST.INI says (a
// relative file name is the board folder's); no console yet.
platform::WebOptions web_options(const std::filesystem::path &sysdir, const platform::HostSettings &settings);

}  // namespace app
