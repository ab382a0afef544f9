// The live commands.
#include "app/node_command.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "app/board_setup.h"
#include "app/board_ways.h"
#include "app/listen_options.h"
#include "platform/board/board.h"
#include "platform/call/live_call.h"
#include "platform/console/node_console.h"
#include "platform/services/module_loader.h"
#include "platform/storage/node_lock.h"
#include "platform/transport/web_gateway_process.h"

namespace app {
namespace {
// The sysop's bell on this terminal.
void ring() {
  // Written straight to descriptor 1, past the buffer of std::cout, so the bell goes out at once
  // instead of waiting for a flush. A failed write only loses a bell.
  ssize_t ignored = ::write(1, "\a", 1);
  (void)ignored;
}

}  // namespace

namespace {
// The node's board, in the process forked for it: no terminal, its log up
// the pipe to the console, which tells it as the call's lines are.
[[noreturn]] void serve_node_board(platform::BoardSetup setup, const std::vector<platform::Listening> &telnet,
                                   const OtherWays &ways, int console_fd, int log_fd) {
  setpgid(0, 0);  // the terminal's Ctrl-C is the console's to tell the board, which closes the call first
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, 0);
  dup2(log_fd, 1);
  dup2(log_fd, 2);
  if (null > 2) close(null);
  if (log_fd > 2) close(log_fd);
  std::string error;
  std::unique_ptr<platform::WebGatewayProcess> web;
  if (!ways.web.empty()) {
    web = platform::WebGatewayProcess::start(ways.web, platform::default_web_folder(), platform::WebLimits{}, error,
                                             ways.web_options);
    for (const platform::Listening &l : ways.web) ::close(l.fd);
    if (!web) {
      platform::board_log("The browser page cannot be served: " + error);
      _exit(1);
    }
    setup.reload = [gateway = web.get()] { gateway->reload(); };
  }
  platform::Board board(setup);
  board.attach_console(console_fd);
  add_telnet(board, telnet);
  if (!ways.ssh.empty()) add_ssh(board, ways, setup.live.sysdir);
  if (web) add_web(board, *web);
  board.start_spawners();
  _exit(board.run());
}

// The board of one node forked, this terminal its console until it stops; the board's exit status.
int run_node_board(platform::BoardSetup setup, const std::vector<platform::Listening> &telnet, const OtherWays &ways,
                   platform::NodeConsoleOptions options) {
  int link[2], log[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) return 1;
  if (pipe2(log, O_CLOEXEC) != 0) return 1;
  std::cout << std::flush;
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(link[0]);
    close(log[0]);
    serve_node_board(std::move(setup), telnet, ways, link[1], log[1]);
  }
  close(link[1]);
  close(log[1]);
  // The board holds the ways in now; a copy here would keep a port open after it stopped.
  for (const auto *way : {&telnet, &ways.ssh, &ways.web})
    for (const platform::Listening &l : *way) ::close(l.fd);
  options.log_fd = log[0];
  {
    platform::FrameChannel board(link[0]);
    platform::run_node_console(board, options);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

// `keys` on the command line.
void add_keys_command(CLI::App &app, KeysOptions &o) {
  CLI::App *keys = app.add_subcommand("keys", "Show the board's SSH host key and its fingerprint (made if missing)");
  keys->add_option("--sysdir", o.sysdir, "System directory (default: the default board)");
}

// The fingerprint callers compare, and the line for a known_hosts file.
int run_keys_command(const KeysOptions &o) {
  // Unlike `node`, this command does not make a missing board: it ends with 2. A host key that
  // cannot be had ends with 1.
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
  WaysIn all = ways_in(setup.settings, o.listen, o.ssh_given, o.ssh_listen, o.web_given, o.web_listen);
  int status = 0;
  std::vector<platform::Listening> telnet = open_way(all.telnet, all, status);
  if (telnet.empty()) return status;
  OtherWays ways;
  if (!open_other_ways(all, setup, ways)) return 1;
  // Only once every port is had: a busy one stops the first start before it asks anything.
  if (!accounts()) return 1;
  const platform::ListenAddress &first = telnet.front().address;
  std::cout << "Node " << o.node << " of " << sysdir.string() << " listens on " << listen_text(telnet)
            << "; call it with: telnet " << first.host << " " << first.port << "\n";
  platform::NodeConsoleOptions console;
  console.node = o.node;
  console.where = "port " + std::to_string(first.port);
  console.sound = sound ? sound->name() : "silent";
  if (!ways.ssh.empty()) {
    const platform::ListenAddress &ssh = ways.ssh.front().address;
    std::cout << "SSH on " << listen_text(ways.ssh) << ", host key " << ways.key->fingerprint()
              << "; call it with: ssh -p " << ssh.port << " NAME@" << ssh.host << "\n";
    console.where += ", SSH port " + std::to_string(ssh.port);
  }
  if (!ways.web.empty()) {
    std::cout << "Browser page on " << web_url(ways.web.front().address, ways.web_port, ways.web_options) << "\n";
    console.where += ", web port " + std::to_string(ways.web_port);
  }
  // The node is a board of one: its callers come as a board's do, each call in a process of its own.
  platform::BoardSetup board;
  board.live = setup;
  board.live.sysdir = std::filesystem::absolute(sysdir);
  board.live.sound = nullptr;  // each call makes its own
  board.only_node = o.node;
  board.busy_text = "\r\nThis node is busy with another caller. Please call again later.\r\n";
  board.dial = "telnet " + first.host + " " + std::to_string(first.port);
  board.listen_host = first.host;
  board.node_lock_fds.assign(static_cast<size_t>(o.node), -1);
  board.node_lock_fds.back() = node_lock->fd();
  status = run_node_board(std::move(board), telnet, ways, console);
  std::cout << "Node " << o.node << " stopped.\n";
  return status;
}

}  // namespace app
