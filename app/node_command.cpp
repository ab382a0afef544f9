// The live commands.
#include "app/node_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "app/board_setup.h"
#include "platform/call/live_call.h"
#include "platform/services/module_loader.h"
#include "platform/storage/node_lock.h"

namespace app {
namespace {
// The sysop's bell on this terminal.
void ring() {
  ssize_t ignored = ::write(1, "\a", 1);
  (void)ignored;
}

// The sound backend the setting names; a missing device falls back without failing.
std::unique_ptr<platform::Sound> choose_sound(const std::string &setting) {
  if (setting == "silent") return platform::make_silence();
  if (setting == "bell") return platform::make_bell(ring);
  if (setting == "device")
    if (auto device = platform::make_sound_device()) return device;
  return platform::make_best_sound(ring);
}

// The backend, with the sound libraries' complaints about a missing device
// kept off the sysop's terminal.
std::unique_ptr<platform::Sound> make_sound(const std::string &setting) {
  int saved = dup(2), quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && quiet >= 0) dup2(quiet, 2);
  std::unique_ptr<platform::Sound> sound = choose_sound(setting);
  if (saved >= 0 && quiet >= 0) dup2(saved, 2);
  if (saved >= 0) close(saved);
  if (quiet >= 0) close(quiet);
  return sound;
}
}  // namespace

// `node` and `local` on the command line.
void add_node_commands(CLI::App &app, NodeOptions &n, NodeOptions &l) {
  CLI::App *node = app.add_subcommand("node", "A node callers reach over telnet; this terminal is the sysop's console");
  node->add_option("--sysdir", n.sysdir, "System directory (default: the default board, made on first start)");
  node->add_option("--listen", n.listen, "Address to listen on, HOST:PORT (default 127.0.0.1:2323 or Listen=)");
  node->add_option("--node", n.node, "Node number");
  node->add_option("--modules", n.modules, "Module folder (default: beside wendahost)");
  node->footer(
      "Call it with: telnet 127.0.0.1 2323\n"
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
  if (!ensure_board(sysdir, error)) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  std::unique_ptr<platform::NodeLock> node_lock = platform::start_node(sysdir, o.node, error);
  if (!node_lock) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  auto users = platform::UserBase::open(sysdir, error);
  if (!users) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  if (!ensure_sysop_account(sysdir, *users)) return 1;
  platform::LiveSetup setup;
  setup.sysdir = sysdir;
  setup.module_folder = o.modules.empty() ? platform::default_module_folder() : std::filesystem::path(o.modules);
  setup.node = o.node;
  setup.settings = platform::read_host_settings(sysdir);
  std::unique_ptr<platform::Sound> sound = make_sound(setup.settings.sound);
  setup.sound = sound.get();
  if (o.local) {
    {
      platform::SysopConsole console(0, 1);
      platform::serve_local(setup, console, *users);
    }
    std::cout << "Local call over.\n";
    return 0;
  }
  std::string listen = o.listen.empty() ? setup.settings.listen : o.listen;
  auto address = platform::parse_listen_address(listen);
  if (!address) {
    std::cerr << "wendahost: --listen wants HOST:PORT with a numeric IPv4 address, not " << listen << "\n";
    return 2;
  }
  auto listener = platform::TelnetListener::open(*address, error);
  if (!listener) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  std::cout << "Node " << o.node << " of " << sysdir.string() << " listens on " << address->host << ":"
            << listener->port() << "; call it with: telnet " << address->host << " " << listener->port() << "\n"
            << std::flush;
  int status;
  {
    platform::SysopConsole console(0, 1);
    status = platform::serve_node(setup, *listener, console, *users);
  }
  std::cout << "Node " << o.node << " stopped.\n";
  return status;
}

}  // namespace app
