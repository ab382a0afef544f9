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
// SSH callers, checked against the board's user base.
std::unique_ptr<platform::SshGate> open_ssh(const std::filesystem::path &sysdir, const std::string &text,
                                            std::ostream &told) {
  auto address = listen_address("SshListen", text);
  if (!address) return nullptr;
  std::shared_ptr<platform::SshHostKey> key = ssh_host_key(sysdir);
  if (!key) return nullptr;
  std::string error;
  platform::SshLimits limits;
  auto gate = platform::SshGate::open(
      *address, key, [sysdir, limits] { return platform::UserBaseGatekeeper::open(sysdir, limits); }, limits, error);
  if (!gate) {
    std::cerr << "wendahost: " << listen_refusal(error, "SshListen", "--ssh-listen", true) << "\n";
    return nullptr;
  }
  told << "SSH on " << address->host << ":" << gate->port() << ", host key " << key->fingerprint()
            << "; call it with: ssh -p " << gate->port() << " NAME@" << address->host << "\n"
            << std::flush;
  return gate;
}

// Browser callers: the page and its WebSocket.
std::unique_ptr<platform::WebGate> open_web(const std::string &text, const platform::WebOptions &options,
                                            std::ostream &told) {
  auto address = listen_address("WebListen", text);
  if (!address || !port_free(*address, "WebListen", "--web-listen", "the browser page")) return nullptr;
  std::string error;
  auto gate = platform::WebGate::open(*address, platform::default_web_folder(), platform::WebLimits{}, error, options);
  if (!gate) {
    std::cerr << "wendahost: " << listen_refusal(error, "WebListen", "--web-listen", true) << "\n";
    return nullptr;
  }
  told << "Browser page on " << web_url(*address, gate->port(), options) << "\n";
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
  node->add_option("--listen", n.listen, "Address to listen on, HOST:PORT (default 127.0.0.1:2323 or Listen=)");
  node->add_option("--ssh-listen", n.ssh_listen, "SSH address, HOST:PORT; \"\" for none (default 127.0.0.1:2222 or SshListen=)")
      ->each([&n](const std::string &) { n.ssh_given = true; });
  node->add_option("--web-listen", n.web_listen,
                   "Browser page address, HOST:PORT; \"\" for none (default 127.0.0.1:8080 or WebListen=)")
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
  platform::ListenAddress address;
  int status = 0;
  auto listener = open_telnet_listener(o.listen, setup.settings.listen, address, status);
  if (!listener) return status;
  // Where callers come is told once the node serves them: after the first start's account.
  std::ostringstream told;
  told << "Node " << o.node << " of " << sysdir.string() << " listens on " << address.host << ":" << listener->port()
       << "; call it with: telnet " << address.host << " " << listener->port() << "\n";
  std::vector<platform::CallerSource *> sources = {listener.get()};
  std::string where = "port " + std::to_string(listener->port());
  std::unique_ptr<platform::SshGate> ssh;
  std::unique_ptr<platform::WebGate> web;
  std::string ssh_listen = o.ssh_given ? o.ssh_listen : setup.settings.ssh_listen;
  std::string web_listen = o.web_given ? o.web_listen : setup.settings.web_listen;
  if (!ssh_listen.empty()) {
    ssh = open_ssh(sysdir, ssh_listen, told);
    if (!ssh) return 1;
    sources.push_back(ssh.get());
    where += ", SSH port " + std::to_string(ssh->port());
  }
  if (!web_listen.empty()) {
    web = open_web(web_listen, web_options(sysdir, setup.settings), told);
    if (!web) return 1;
    sources.push_back(web.get());
    where += ", web port " + std::to_string(web->port());
  }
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
