// The live commands.
#include "app/node_command.h"

#include <unistd.h>

#include <iostream>
#include <sstream>

#include "app/board_setup.h"
#include "app/listen_options.h"
#include "platform/call/live_call.h"
#include "platform/call/ssh_login.h"
#include "platform/services/module_loader.h"
#include "platform/storage/node_lock.h"
#include "platform/transport/ssh_server.h"
#include "platform/transport/web_gateway.h"

namespace app {
namespace {
// The sysop's bell on this terminal.
void ring() {
  ssize_t ignored = ::write(1, "\a", 1);
  (void)ignored;
}

}  // namespace

namespace {
// SSH callers, checked against the board's user base: one gate a listening socket.
bool open_ssh(const std::filesystem::path &sysdir, const WayIn &way, const WaysIn &all,
              std::vector<std::unique_ptr<platform::SshGate>> &gates, std::ostream &told) {
  int status = 0;
  std::vector<platform::Listening> listeners = open_way(way, all, status);
  if (listeners.empty()) return false;
  std::shared_ptr<platform::SshHostKey> key = ssh_host_key(sysdir);
  if (!key) return false;
  platform::SshLimits limits;
  for (const platform::Listening &l : listeners) {
    std::string error;
    auto gate = platform::SshGate::open(
        l.fd, key, [sysdir, limits] { return platform::UserBaseGatekeeper::open(sysdir, limits); }, limits, error);
    if (!gate) {
      std::cerr << "wendahost: " << error << "\n";
      return false;
    }
    gates.push_back(std::move(gate));
  }
  const platform::ListenAddress &first = listeners.front().address;
  told << "SSH on " << listen_text(listeners) << ", host key " << key->fingerprint() << "; call it with: ssh -p "
       << first.port << " NAME@" << first.host << "\n"
       << std::flush;
  return true;
}

// Browser callers: the page and its WebSocket.
std::unique_ptr<platform::WebGate> open_web(const WayIn &way, const WaysIn &all, const platform::WebOptions &options,
                                            std::ostream &told) {
  if (!web_tls_usable(options)) return nullptr;
  int status = 0;
  std::vector<platform::Listening> listeners = open_way(way, all, status);
  if (listeners.empty()) return nullptr;
  platform::ListenAddress first = listeners.front().address;
  std::string error;
  auto gate = platform::WebGate::open(std::move(listeners), platform::default_web_folder(), platform::WebLimits{},
                                      error, options);
  if (!gate) {
    std::cerr << "wendahost: " << error << "\n";
    return nullptr;
  }
  told << "Browser page on " << web_url(first, first.port, options) << "\n";
  return gate;
}
}  // namespace

// `keys` on the command line.
void add_keys_command(CLI::App &app, KeysOptions &o) {
  CLI::App *keys = app.add_subcommand("keys", "Show the board's SSH host key and its fingerprint (made if missing)");
  keys->add_option("--sysdir", o.sysdir, "System directory (default: the default board)");
}

// The fingerprint callers compare, and the line for a known_hosts file.
int run_keys_command(const KeysOptions &o) {
  std::filesystem::path sysdir = board_directory(o.sysdir);
  if (!board_found(sysdir)) return 2;
  std::shared_ptr<platform::SshHostKey> key = ssh_host_key(sysdir);
  if (!key) return 1;
  std::cout << "SSH host key " << key->file().string() << "\n"
            << "fingerprint: " << key->fingerprint() << "\n"
            << "public key:  " << key->public_line() << "\n";
  return 0;
}

// `node` and `local` on the command line.
void add_node_commands(CLI::App &app, NodeOptions &n, NodeOptions &l) {
  CLI::App *node =
      app.add_subcommand("node", "A node callers reach over telnet, SSH or a browser; this terminal is the sysop's console");
  node->add_option("--sysdir", n.sysdir, "System directory (default: the default board, made on first start)");
  node->add_option("--listen", n.listen, "Address to listen on, HOST:PORT or [IPV6]:PORT, several separated by commas (default 127.0.0.1:2323 or Listen=)");
  node->add_option("--ssh-listen", n.ssh_listen, "SSH address, HOST:PORT or [IPV6]:PORT, several separated by commas; \"\" for none (default 127.0.0.1:2222 or SshListen=)")
      ->each([&n](const std::string &) { n.ssh_given = true; });
  node->add_option("--web-listen", n.web_listen,
                   "Browser page address, HOST:PORT or [IPV6]:PORT, several separated by commas; \"\" for none (default 127.0.0.1:8080 or WebListen=)")
      ->each([&n](const std::string &) { n.web_given = true; });
  node->add_option("--node", n.node, "Node number");
  node->add_option("--modules", n.modules, "Module folder (default: beside wendahost)");
  node->footer(
      "Call it with: telnet 127.0.0.1 2323, ssh -p 2222 NAME@127.0.0.1 (NAME new to register),\n"
      "or a browser at http://127.0.0.1:8080/ (wendahost keys shows the SSH host key's fingerprint).\n"
      "Sysop keys: Esc then a letter is Alt and that letter; Esc then C breaks in with a chat;\n"
      "F12 toggles Scroll Lock (quiet pages; on a Linux console the real key counts); Ctrl-C stops.");
  CLI::App *local = app.add_subcommand("local", "A local login in this terminal (baud 0)");
  local->add_option("--sysdir", l.sysdir, "System directory (default: the default board, made on first start)");
  local->add_option("--node", l.node, "Node number");
  local->add_option("--modules", l.modules, "Module folder (default: beside wendahost)");
  l.local = true;
}

// Board, accounts, then the calls.
int run_node_command(const NodeOptions &o) {
  std::filesystem::path sysdir = board_directory(o.sysdir);
  std::string error;
  if (!o.local && !new_board_ports_free(sysdir, o.listen, o.ssh_listen, o.ssh_given, o.web_listen, o.web_given))
    return 1;
  if (!ensure_board(sysdir, error)) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  std::unique_ptr<platform::NodeLock> node_lock = platform::start_node(sysdir, o.node, error);
  if (!node_lock) {
    std::cerr << "wendahost: " << node_refusal(sysdir, error, true) << "\n";
    return 1;
  }
  platform::LiveSetup setup;
  setup.sysdir = sysdir;
  setup.module_folder = o.modules.empty() ? platform::default_module_folder() : std::filesystem::path(o.modules);
  setup.node = o.node;
  setup.settings = platform::read_host_settings(sysdir);
  std::unique_ptr<platform::UserBase> users;
  std::unique_ptr<platform::Sound> sound;
  // The sysop's account, and the settings as its first start leaves them.
  auto accounts = [&] {
    users = open_accounts(sysdir, setup.settings);
    sound = platform::make_sound_for(setup.settings.sound, ring);
    setup.sound = sound.get();
    return users != nullptr;
  };
  if (o.local) {
    if (!accounts()) return 1;
    {
      platform::SysopConsole console(0, 1);
      platform::serve_local(setup, console, *users);
    }
    std::cout << "Local call over.\n";
    return 0;
  }
  WaysIn ways = ways_in(setup.settings, o.listen, o.ssh_given, o.ssh_listen, o.web_given, o.web_listen);
  int status = 0;
  std::vector<std::unique_ptr<platform::TelnetListener>> listeners;
  std::vector<platform::Listening> telnet = open_way(ways.telnet, ways, status);
  if (telnet.empty()) return status;
  std::vector<platform::CallerSource *> sources;
  for (const platform::Listening &l : telnet) {
    listeners.push_back(std::make_unique<platform::TelnetListener>(l.fd, l.address.port));
    sources.push_back(listeners.back().get());
  }
  const platform::ListenAddress &first = telnet.front().address;
  // Where callers come is told once the node serves them: after the first start's account.
  std::ostringstream told;
  told << "Node " << o.node << " of " << sysdir.string() << " listens on " << listen_text(telnet)
       << "; call it with: telnet " << first.host << " " << first.port << "\n";
  std::string where = "port " + std::to_string(first.port);
  std::vector<std::unique_ptr<platform::SshGate>> ssh;
  std::unique_ptr<platform::WebGate> web;
  if (!ways.ssh.text.empty()) {
    if (!open_ssh(sysdir, ways.ssh, ways, ssh, told)) return 1;
    for (const auto &gate : ssh) sources.push_back(gate.get());
    where += ", SSH port " + std::to_string(ssh.front()->port());
  }
  if (!ways.web.text.empty()) {
    web = open_web(ways.web, ways, web_options(sysdir, setup.settings), told);
    if (!web) return 1;
    sources.push_back(web.get());
    where += ", web port " + std::to_string(web->port());
  }
  for (const std::string &closed : platform::close_unclaimed_inherited())
    std::cerr << "wendahost: a socket from systemd that no setting names is closed: " << closed << "\n";
  // Only once every port is had: a busy one stops the first start before it asks anything.
  if (!accounts()) return 1;
  std::cout << told.str() << std::flush;
  {
    platform::SysopConsole console(0, 1);
    status = platform::serve_node(setup, sources, where, console, *users);
  }
  std::cout << "Node " << o.node << " stopped.\n";
  return status;
}

}  // namespace app
