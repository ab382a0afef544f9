// The ways in a board serves: the telnet, SSH and browser listeners as the
// board takes them (platform/board/board.h), opened once for `wendahost
// board` and `wendahost node` alike.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "app/listen_options.h"
#include "platform/board/board.h"
#include "platform/transport/ssh_server.h"
#include "platform/transport/web_gateway.h"
#include "platform/transport/web_gateway_process.h"

namespace app {

// The other ways in besides telnet: SSH's listening socket and host key,
// and where the browser page is to listen (its gateway's process is forked
// by the board's own process, after the fork that puts the board in the background).
struct OtherWays {
  std::vector<platform::Listening> ssh;  // plain TCP listeners
  std::shared_ptr<platform::SshHostKey> key;
  std::vector<platform::Listening> web;  // handed to the gateway's process
  int web_port = 0;
  platform::WebOptions web_options;  // TLS and origins, as the settings say
};

// The telnet listeners handed to the board: the board accepts, each call process speaks telnet.
void add_telnet(platform::Board &board, const std::vector<platform::Listening> &listeners);
// Every SSH listener: each call process runs the handshake on its own socket.
void add_ssh(platform::Board &board, const OtherWays &ways, const std::filesystem::path &sysdir);
// The browser: the gateway's own process relays each caller over a socket pair.
void add_web(platform::Board &board, platform::WebGatewayProcess &gate);
// The SSH listeners and their host key, and the browser page's, as the
// options and settings ask; false (told why) when one cannot be had.
bool open_other_ways(const WaysIn &all, const platform::LiveSetup &live, OtherWays &ways);

}  // namespace app
