// Where the live commands listen: the telnet, SSH and browser addresses from
// their options or WENDAHOST.INI, each refused with the reason on the terminal.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/transport/ssh_server.h"
#include "platform/services/host_settings.h"
#include "platform/transport/telnet_server.h"
#include "platform/transport/web_gateway.h"

namespace app {

// The address of a listener option; nothing (told why) when it is not one.
std::optional<platform::ListenAddress> listen_address(const std::string &what, const std::string &text);
// Where a browser finds the page: http, or https with the options' certificate.
std::string web_url(const platform::ListenAddress &address, int port, const platform::WebOptions &options);

// The telnet listener at --listen, else at the setting; null (told why) with
// the exit status: 2 for an address that is none, 1 for one that cannot be had.
std::unique_ptr<platform::TelnetListener> open_telnet_listener(const std::string &option, const std::string &setting,
                                                               platform::ListenAddress &address, int &status);

// Why a port cannot be had, and the setting and option that choose another;
// for a way in that may be off (SSH, the browser page), how to turn it off.
std::string listen_refusal(const std::string &error, const std::string &setting, const std::string &option,
                           bool may_be_off);

// Whether a TCP port can be had now (bound and let go at once); false, told
// why with the setting to change, when it is taken. For a listener that opens
// only later, so that a busy port stops the command before it does anything.
bool port_free(const platform::ListenAddress &address, const std::string &setting, const std::string &option,
               const std::string &what);

// For a board not made yet: each port it is to listen on (the options, else
// the defaults) is tried first, so that a busy one refuses before the new
// board's files are made; true when all are free or the board exists.
bool new_board_ports_free(const std::filesystem::path &sysdir, const std::string &listen, const std::string &ssh,
                          bool ssh_given, const std::string &web, bool web_given);
// The board's SSH host key, made on first use; null (told why) when it cannot be had.
std::shared_ptr<platform::SshHostKey> ssh_host_key(const std::filesystem::path &sysdir);

// TLS and the origins of the browser's port, as WENDAHOST.INI says (a
// relative file name is the board folder's); no console yet.
platform::WebOptions web_options(const std::filesystem::path &sysdir, const platform::HostSettings &settings);

}  // namespace app
