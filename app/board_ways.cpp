// The ways in as the board takes them.
#include "app/board_ways.h"

#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include "platform/base/inherited_sockets.h"
#include "platform/call/ssh_login.h"
#include "platform/transport/relay_line.h"
#include "platform/transport/telnet_server.h"

namespace fs = std::filesystem;

namespace app {
namespace {
// SSH for the board: the board accepts; each call process runs the
// handshake on its own socket, so a slow client holds up nobody.
void add_ssh_listener(platform::Board &board, int fd, std::shared_ptr<platform::SshHostKey> key, const fs::path &sysdir) {
  board.add_listener(
      fd, "ssh", [fd] { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); },
      [key, sysdir](int caller) -> std::unique_ptr<platform::CallerLine> {
        platform::SshLimits limits;
        std::unique_ptr<platform::SshGatekeeper> gatekeeper = platform::UserBaseGatekeeper::open(sysdir, limits);
        if (!gatekeeper) {
          ::close(caller);
          return nullptr;
        }
        std::string why;
        auto line = platform::SshConnection::handshake(caller, *key, *gatekeeper, limits, why);
        if (!line && !why.empty()) platform::board_log(why);
        return line;
      });
}
}  // namespace

// The telnet listeners handed to the board: the board accepts, each call process speaks telnet.
void add_telnet(platform::Board &board, const std::vector<platform::Listening> &listeners) {
  for (const platform::Listening &l : listeners) {
    int fd = l.fd;
    board.add_listener(
        fd, "telnet", [fd] { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); },
        [](int caller) -> std::unique_ptr<platform::CallerLine> {
          return std::make_unique<platform::TelnetConnection>(caller);
        });
  }
}

// Every SSH listener.
void add_ssh(platform::Board &board, const OtherWays &ways, const fs::path &sysdir) {
  for (const platform::Listening &l : ways.ssh) add_ssh_listener(board, l.fd, ways.key, sysdir);
}

// The browser for the board: the gateway's own process relays each caller
// over a socket pair whose end comes here and goes on to the call process.
// The board keeps one thread, so its forks are safe.
void add_web(platform::Board &board, platform::WebGatewayProcess &gate) {
  board.add_listener(
      gate.fd(), "web",
      [&gate] {
        int relay = gate.take_relay();
        for (const std::string &note : gate.take_notes()) platform::board_log(note);
        return relay;
      },
      [](int relay) -> std::unique_ptr<platform::CallerLine> {
        // The caller's address is known from the first: the gateway sends it before anything else.
        return std::make_unique<platform::RelayedLine>(relay, platform::relay_peer(relay));
      });
}


// The SSH listeners and their host key, and the browser page's, as the
// options and settings ask; false (told why) when one cannot be had.
bool open_other_ways(const WaysIn &all, const platform::LiveSetup &live, OtherWays &ways) {
  int status = 0;
  if (!all.ssh.text.empty()) {
    ways.key = ssh_host_key(live.sysdir);
    if (!ways.key) return false;
    ways.ssh = open_way(all.ssh, all, status);
    if (ways.ssh.empty()) return false;
  }
  if (!all.web.text.empty()) {
    // Bound here, before anything starts, and handed to the gateway's process once the board is in the background.
    ways.web = open_way(all.web, all, status);
    if (ways.web.empty()) return false;
    ways.web_port = ways.web.front().address.port;
    ways.web_options = web_options(live.sysdir, live.settings);
    if (!web_tls_usable(ways.web_options)) return false;
  }
  for (const std::string &closed : platform::close_unclaimed_inherited())
    std::cerr << "wendahost: a socket from systemd that no setting names is closed: " << closed << "\n";
  return true;
}

}  // namespace app
