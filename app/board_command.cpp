// The board's commands.
#include "app/board_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "app/board_setup.h"
#include "app/board_ways.h"
#include "app/listen_options.h"
#include "platform/board/board.h"
#include "platform/board/open_files.h"
#include "platform/console/board_console.h"
#include "platform/console/sysop_console.h"
#include "platform/door/door_console.h"
#include "platform/services/module_loader.h"
#include "platform/base/system_tree.h"
#include "platform/storage/call_log.h"
#include "platform/storage/node_lock.h"
#include "platform/transport/ssh_server.h"
#include "platform/transport/web_gateway.h"
#include "platform/transport/web_gateway_process.h"
#include "platform/call/console_login.h"

namespace fs = std::filesystem;

namespace app {
namespace {
// Whether this terminal can hold the board's console.
bool console_terminal() {
  const char *term = std::getenv("TERM");
  return isatty(0) && isatty(1) && term && *term && std::strcmp(term, "dumb") != 0;
}

// In the board's own process: standard input from nowhere, the log to BOARD.LOG, no terminal.
// Each start begins a log of its own, so that its first line names this
// process; the start before keeps its log as BOARD.OLD.
void become_background(const fs::path &sysdir) {
  setsid();
  std::error_code ec;
  fs::rename(sysdir / "BOARD.LOG", sysdir / "BOARD.OLD", ec);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log = open((sysdir / "BOARD.LOG").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (null >= 0) dup2(null, 0);
  if (log >= 0) {
    dup2(log, 1);
    dup2(log, 2);
  }
  if (null > 2) close(null);
  if (log > 2) close(log);
}

// Where callers dial, once the board can be reached.
void announce(const platform::BoardSetup &setup, const std::vector<platform::Listening> &telnet, const OtherWays &ways) {
  std::cout << "Board of " << setup.live.sysdir.string() << " with " << setup.live.settings.nodes
            << " nodes listens on " << listen_text(telnet) << "; call it with: " << setup.dial << "\n";
  if (!ways.ssh.empty()) {
    const platform::ListenAddress &first = ways.ssh.front().address;
    std::cout << "SSH on " << listen_text(ways.ssh) << ", host key " << ways.key->fingerprint()
              << "; call it with: ssh -p " << first.port << " NAME@" << first.host << "\n";
  }
  if (!ways.web.empty())
    std::cout << "Browser page on " << web_url(ways.web.front().address, ways.web_port, ways.web_options) << "\n";
  std::cout << std::flush;
}

// The console's lines on how else callers come: the page's address beside
// telnet, and the SSH port with the host key's fingerprint to compare.
void tell_other_ways(platform::BoardSetup &setup, const OtherWays &ways) {
  if (!ways.web.empty()) setup.dial += " or " + web_url(ways.web.front().address, ways.web_port, ways.web_options);
  if (!ways.ssh.empty())
    setup.ssh = "SSH port " + std::to_string(ways.ssh.front().address.port) + ", host key " + ways.key->fingerprint();
}

// Open the console socket and the browser's gateway, and serve; ready gets
// a 0 byte and the page's port once all is open, else the error text.
int serve_board(platform::BoardSetup setup, const std::vector<platform::Listening> &telnet, OtherWays &ways, int ready) {
  std::string error;
  bool ok = true;
  std::unique_ptr<platform::WebGatewayProcess> web;
  if (!ways.web.empty()) {
    fs::path sysdir = setup.live.sysdir;
    // The console's desk opens its bases in the gateway's process, after it
    // closed what it got with the fork; it goes by the settings this start read.
    auto make_console = [sysdir, settings = setup.live.settings]() -> std::unique_ptr<platform::WebConsoleDesk> {
      std::string why;
      std::unique_ptr<platform::WebConsoleDesk> desk =
          platform::BoardConsoleDesk::open(sysdir, settings, platform::board_log, why);
      if (!desk) platform::board_log("No sysop's console in the browser: " + why);
      return desk;
    };
    web = platform::WebGatewayProcess::start(ways.web, platform::default_web_folder(), platform::WebLimits{}, error,
                                             ways.web_options, make_console);
    // The gateway holds the page's sockets now; the board keeps no copy to be handed to its calls.
    for (const platform::Listening &l : ways.web) ::close(l.fd);
    ok = web != nullptr;
    if (web) ways.web_port = web->port();
  }
  tell_other_ways(setup, ways);
  if (web) setup.reload = [gateway = web.get()] { gateway->reload(); };
  platform::Board board(setup);
  ok = ok && board.open_console_socket(error);
  if (ok) {
    add_telnet(board, telnet);
    if (!ways.ssh.empty()) add_ssh(board, ways, setup.live.sysdir);
    if (web) add_web(board, *web);
    board.start_spawners();  // before the board says it is up: from then on what it holds stays put until a call
  }
  if (ok && ready < 0) announce(setup, telnet, ways);
  if (ready >= 0) {
    std::string word = ok ? std::string(1, '\0') + std::to_string(ways.web_port) : error;
    ssize_t ignored = ::write(ready, word.data(), word.size());
    (void)ignored;
    close(ready);
  }
  if (!ok) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  return board.run();
}

// Wait up to ms for a child to end.
void wait_for_child(pid_t pid, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::poll(nullptr, 0, 50);
  }
}

// The board in the background, this terminal its first console.
int board_with_console(platform::BoardSetup setup, const std::vector<platform::Listening> &telnet, OtherWays &ways) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return 1;
  fs::path sysdir = setup.live.sysdir;
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(pipe_fds[0]);
    become_background(sysdir);
    _exit(serve_board(setup, telnet, ways, pipe_fds[1]));
  }
  close(pipe_fds[1]);
  std::string word;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) word.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  if (word.empty() || word[0] != '\0') {
    std::cerr << "wendahost: " << (word.empty() ? std::string("the board did not start") : word) << "\n";
    waitpid(pid, nullptr, 0);
    return 1;
  }
  ways.web_port = std::atoi(word.c_str() + 1);
  announce(setup, telnet, ways);
  platform::BoardConsoleOptions options;
  options.sysdir = sysdir;
  options.owns_board = true;
  bool stopping = false;
  int status = platform::run_board_console(options, &stopping);
  if (stopping) wait_for_child(pid, 10000);
  else std::cout << "Attach again with: " << this_program() << " console --sysdir " << sysdir.string() << "\n";
  return status;
}

// Hold every node of the board; empty, with the reason, when one stays held
// by another process. The calls of a board that just died still tell their
// callers goodbye and let go of their nodes within moments: wait for them.
std::vector<std::unique_ptr<platform::NodeLock>> take_every_node(const fs::path &sysdir, int nodes, std::string &error) {
  constexpr auto kWaitForLeavingCalls = std::chrono::seconds(5);
  std::vector<std::unique_ptr<platform::NodeLock>> locks;
  auto deadline = std::chrono::steady_clock::now() + kWaitForLeavingCalls;
  for (int n = 1; n <= nodes; ++n) {
    std::unique_ptr<platform::NodeLock> lock;
    while (!(lock = platform::start_node(sysdir, n, error)) && platform::node_held_by_leftover(sysdir, n) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!lock) return {};
    locks.push_back(std::move(lock));
  }
  return locks;
}

// `wendahost board`.
int run_board(const BoardOptions &o) {
  fs::path sysdir = fs::absolute(board_directory(o.sysdir));
  std::string error;
  if (!new_board_ports_free(sysdir, o.listen, o.ssh_listen, o.ssh_given, o.web_listen, o.web_given)) return 1;
  if (!ensure_board(sysdir, error)) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  platform::HostSettings settings = platform::read_host_settings(sysdir);
  // Nodes that would not have the descriptors their callers need are refused now, not caller by caller.
  if (!platform::open_files_for_board(settings.nodes, error)) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  // Every node of the board is the board's while it runs: a `wendahost node` or `run` on one is refused.
  std::vector<std::unique_ptr<platform::NodeLock>> node_locks = take_every_node(sysdir, settings.nodes, error);
  if (node_locks.empty()) {
    std::cerr << "wendahost: " << node_refusal(sysdir, error, false) << "\n";
    return 1;
  }
  platform::BoardSetup setup;
  setup.live.sysdir = sysdir;
  setup.live.module_folder = o.modules.empty() ? platform::default_module_folder() : fs::path(o.modules);
  setup.live.settings = std::move(settings);
  for (const auto &lock : node_locks) setup.node_lock_fds.push_back(lock->fd());
  WaysIn all = ways_in(setup.live.settings, o.listen, o.ssh_given, o.ssh_listen, o.web_given, o.web_listen);
  int status = 0;
  std::vector<platform::Listening> telnet = open_way(all.telnet, all, status);
  if (telnet.empty()) return status;
  setup.dial = "telnet " + telnet.front().address.host + " " + std::to_string(telnet.front().address.port);
  setup.listen_host = telnet.front().address.host;
  OtherWays ways;
  if (!open_other_ways(all, setup.live, ways)) return 1;
  // The sysop's account only once every port is had: a busy one stops the first start before it asks anything.
  bool attended = !o.headless && console_terminal();
  // The sysop's name as the first start chose it goes in the settings.
  if (attended ? !open_accounts(sysdir, setup.live.settings) : !check_sysop_account(sysdir, setup.live.settings))
    return 1;
  if (attended) return board_with_console(std::move(setup), telnet, ways);
  return serve_board(std::move(setup), telnet, ways, -1);
}

// `wendahost calls`: the last calls, newest first.
int print_calls(const BoardOptions &o) {
  fs::path sysdir = board_directory(o.sysdir);
  if (!board_found(sysdir)) return 2;
  if (!fs::exists(platform::SystemTree(sysdir).file("CALLS.DB"))) {
    std::cout << "No calls yet.\n";
    return 0;
  }
  platform::CallLog log(sysdir);
  if (!log.ok()) {
    std::cerr << "wendahost: cannot read the calls log: " << log.error() << "\n";
    return 1;
  }
  auto calls = log.last(o.last);
  if (calls.empty()) std::cout << "No calls yet.\n";
  for (const auto &c : calls) {
    std::string who = c.caller.empty() ? "-" : c.caller;
    std::cout << c.start << "  " << (c.end.empty() ? std::string("(on line)          ") : c.end) << "  node "
              << c.node << "  " << who << "  " << c.transport << (c.peer.empty() ? "" : " " + c.peer) << "  "
              << (c.how.empty() ? "on line" : c.how) << "\n";
  }
  return 0;
}
}  // namespace

// `board`, `console` and `calls` on the command line.
void add_board_commands(CLI::App &app, BoardOptions &b, BoardOptions &c, BoardOptions &l) {
  CLI::App *board = app.add_subcommand("board", "The whole board: every node, one listener, the sysop's console here");
  board->add_option("--sysdir", b.sysdir, "System directory (default: the default board, made on first start)");
  board->add_option("--listen", b.listen, "Address to listen on, HOST:PORT or [IPV6]:PORT, several separated by commas (default 127.0.0.1:2323 or Listen=)");
  board->add_option("--ssh-listen", b.ssh_listen, "SSH address, HOST:PORT or [IPV6]:PORT, several separated by commas; \"\" for none (default 127.0.0.1:2222 or SshListen=)")
      ->each([&b](const std::string &) { b.ssh_given = true; });
  board->add_option("--web-listen", b.web_listen,
                    "Browser page address, HOST:PORT or [IPV6]:PORT, several separated by commas; \"\" for none (default 127.0.0.1:8080 or WebListen=)")
      ->each([&b](const std::string &) { b.web_given = true; });
  board->add_option("--modules", b.modules, "Module folder (default: beside wendahost)");
  board->add_flag("--headless", b.headless, "No console even on a terminal; the log on standard error");
  board->footer(
      "Callers come by telnet, by SSH (ssh -p 2222 NAME@127.0.0.1; NAME new to register; wendahost keys shows\n"
      "the host key's fingerprint) and from a browser (http://127.0.0.1:8080/); the sysop's console is also\n"
      "at /console there (sysop accounts only; TLS with WebTlsCert= and WebTlsKey=, else loopback only).\n"
      "Nodes= in WENDAHOST.INI sets the number of nodes (default 4). On a terminal the board runs in the\n"
      "background and this terminal is its first console (its log goes to BOARD.LOG); without one it runs\n"
      "headless with its log on standard error. Console keys: a node number and Enter views that node\n"
      "(Enter alone answers the oldest page), Ctrl-] leaves it; L local login; M messages; H or K and a\n"
      "node number hang up or lock out; F12 Scroll Lock; D detaches; S or Ctrl-C, then Y, stops the board\n"
      "(on a viewed node Ctrl-C is the node's key).");
  CLI::App *console = app.add_subcommand("console", "Attach the sysop's console to the running board");
  console->add_option("--sysdir", c.sysdir, "System directory (default: the default board)");
  console->add_option("--door", c.door, "Attach to the door on this node (wendahost door), waiting for one");
  console->footer("D, or Ctrl-C on the table, detaches; the board goes on. Keys as on `wendahost board --help`.");
  CLI::App *calls = app.add_subcommand("calls", "The last calls of the board, newest first");
  calls->add_option("--sysdir", l.sysdir, "System directory (default: the default board)");
  calls->add_option("-n,--last", l.last, "How many calls (default 20)");
}

namespace {
// Whether a door serves its consoles' socket now.
bool door_serves(const platform::BoardConsoleOptions &options) {
  std::string error;
  int fd = platform::connect_board(options.sysdir, options.socket, error);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// The terminal, while the console waits for a door: single keys without
// echo, Ctrl-C one of them, so that D detaches here as it does everywhere
// else; its modes come back when the wait is over.
class WaitKeys {
 public:
  WaitKeys() {
    if (tcgetattr(0, &saved_) != 0) return;
    termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    set_ = tcsetattr(0, TCSANOW, &keys) == 0;
  }
  ~WaitKeys() {
    if (set_) tcsetattr(0, TCSANOW, &saved_);
  }
  WaitKeys(const WaitKeys &) = delete;
  WaitKeys &operator=(const WaitKeys &) = delete;

  // Whether D (detach) or Ctrl-C came within ms, or the terminal went; other keys are ignored.
  bool leave_pressed(int ms) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char keys[64];
    ssize_t n = ::read(0, keys, sizeof keys);
    // A terminal whose other end closed reads as nothing, or as an error
    // (EIO on a pseudo-terminal), at once and for ever: that is a leave too,
    // or the wait would spin.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    for (ssize_t i = 0; i < n; ++i)
      if (keys[i] == 'd' || keys[i] == 'D' || keys[i] == 3) return true;
    return false;
  }

 private:
  termios saved_{};
  bool set_ = false;
};

// Wait for the node's next door; false once the sysop left: by D or Ctrl-C
// here, and after the first door by what the console's handlers hold as a
// stop (SIGTERM, a closed terminal's SIGHUP).
bool wait_for_door(const platform::BoardConsoleOptions &options) {
  WaitKeys keys;
  while (!door_serves(options)) {
    if (platform::SysopConsole::stop_signalled()) return false;
    if (keys.leave_pressed(250)) return false;
  }
  return true;
}

// A door console: the sysop sits on a door node and hears its pages, door
// after door, so it waits for the node's next door until he detaches (or
// presses D or Ctrl-C while it waits).
int run_door_console(const platform::BoardConsoleOptions &options) {
  for (;;) {
    std::cout << "Waiting for a door on node " << options.door << " (D detaches)..." << std::endl;
    if (!wait_for_door(options)) return 0;
    bool gone = false, ended = false;
    int status = platform::run_board_console(options, &ended, &gone);
    if (status != 0 || !(gone || ended)) return status;  // a door the sysop ended (S) is waited after as well
  }
}
}  // namespace

// Carry out the one that was given.
int run_board_commands(CLI::App &app, const BoardOptions &board, const BoardOptions &console,
                       const BoardOptions &calls) {
  if (app.got_subcommand("board")) return run_board(board);
  if (app.got_subcommand("calls")) return print_calls(calls);
  if (!app.got_subcommand("console")) return -1;
  if (!console_terminal()) {
    std::cerr << "wendahost: the console needs a terminal that can draw\n";
    return 2;
  }
  platform::BoardConsoleOptions options;
  options.sysdir = fs::absolute(board_directory(console.sysdir));
  options.door = console.door;
  if (!console.door) return platform::run_board_console(options);
  options.socket = platform::door_console_socket_path(options.sysdir, console.door);
  return run_door_console(options);
}

}  // namespace app
