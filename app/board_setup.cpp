// The default board and the first start.
#include "app/board_setup.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "app/board_init.h"
#include "platform/terminal/caller_input.h"
#include "platform/terminal/cp437.h"
#include "platform/services/host_settings.h"
#include "platform/base/own_program.h"
#include "platform/base/system_tree.h"
#include "platform/console/console_protocol.h"
#include "platform/storage/ini_file.h"

namespace fs = std::filesystem;

namespace app {
namespace {
// The terminal as it was before a hidden read; for the signal handler.
termios g_echo_saved;

// A signal in a hidden read: echo back on, then the signal's own end.
void end_hidden_read(int sig) {
  tcsetattr(0, TCSANOW, &g_echo_saved);
  ssize_t ignored = ::write(1, "\n", 1);
  (void)ignored;
  signal(sig, SIG_DFL);
  raise(sig);
}

constexpr int kHiddenReadSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Where the package keeps the board its service runs, and the group of its sysops.
constexpr char kSystemBoard[] = "/var/lib/wendahost/board";
constexpr char kServiceGroup[] = "wendahost";

// The board in the user's own data folder.
fs::path own_board() {
  if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "wendahost/board";
  if (const char *home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/wendahost/board";
  return "wendahost-board";
}

// Whether this process holds the service's group (as its own or a supplementary one).
bool in_service_group() {
  group *gr = getgrnam(kServiceGroup);
  if (!gr) return false;
  if (getegid() == gr->gr_gid) return true;
  int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
  count = getgroups(count, groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, gr->gr_gid) != groups.begin() + count;
}
}  // namespace

// --sysdir, or $WENDA_BOARD, or the board in the user's data folder; a
// sysop of the service's group who has none of his own gets the system board.
fs::path board_directory(const std::string &sysdir_option) {
  if (!sysdir_option.empty()) return sysdir_option;
  if (const char *board = std::getenv("WENDA_BOARD"); board && *board) return board;
  fs::path own = own_board();
  std::error_code ec;
  if (!fs::exists(own, ec) && in_service_group() && fs::is_directory(kSystemBoard, ec)) return kSystemBoard;
  return own;
}

// Where /proc says this process's program is; its bare name when that is not known.
std::string this_program() {
  fs::path exe = platform::own_program();
  return exe.empty() ? std::string("wendahost") : exe.string();
}

// The board's folder is there.
bool board_found(const fs::path &sysdir) {
  std::error_code ec;
  if (fs::is_directory(sysdir, ec)) return true;
  std::cerr << "wendahost: no board at " << sysdir.string() << "\n";
  return false;
}

// A board is made once its language file is there.
bool board_made(const fs::path &sysdir) {
  std::error_code ec;
  return fs::exists(platform::SystemTree(sysdir).file("WENDA/WENDA.WCL"), ec);
}

// A board without its language file is made with `init`'s defaults.
bool ensure_board(const fs::path &sysdir, std::string &error) {
  if (board_made(sysdir)) return true;
  std::cout << "Making a new board in " << sysdir.string() << "\n";
  return init_board(sysdir, error);
}

// A line typed without echo on a terminal; one line of input otherwise.
std::string read_secret(const std::string &prompt) {
  bool tty = isatty(0);
  termios saved{};
  struct sigaction old[std::size(kHiddenReadSignals)] = {};
  if (tty) {
    std::cout << prompt << std::flush;
    tcgetattr(0, &saved);
    g_echo_saved = saved;
    struct sigaction restore {};
    restore.sa_handler = end_hidden_read;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < std::size(kHiddenReadSignals); ++i) sigaction(kHiddenReadSignals[i], &restore, &old[i]);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (tty) {
    tcsetattr(0, TCSAFLUSH, &saved);
    for (size_t i = 0; i < std::size(kHiddenReadSignals); ++i) sigaction(kHiddenReadSignals[i], &old[i], nullptr);
    std::cout << "\n";
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return board_text(line);
}

// UTF-8 through the caller's key decoder; what code page 437 lacks gets the
// stand-in a caller's key gets.
std::string board_text(const std::string &utf8) { return platform::cp437_from_typed_utf8(utf8); }

namespace {
// The sysop's own password, asked until it is long enough and typed the
// same twice; "" (Enter alone, or the end of input) has one made up.
std::string choose_password(const std::string &name) {
  for (;;) {
    std::string password = read_secret("Password for " + platform::cp437_to_utf8(name) + " (at least " +
                                       std::to_string(platform::kMinPasswordLength) +
                                       " characters; Enter: make one up): ");
    if (password.empty()) return password;
    if (password.size() < platform::kMinPasswordLength) {
      std::cout << "That is too short: a password has at least " << platform::kMinPasswordLength
                << " characters.\n";
      continue;
    }
    if (read_secret("The same password again: ") == password) return password;
    std::cout << "The two differ; once more.\n";
  }
}

// Wipe the made-up password from the terminal once it is noted, so that the
// shell, or the screen the node leaves behind, never shows it again: up to
// its row (the password, a blank, the note and the Enter), erase to the end.
void forget_shown_password() {
  const char *term = std::getenv("TERM");
  if (!isatty(1) || !term || std::string(term) == "dumb") return;
  std::cout << "\x1b[3A\r\x1b[J    (noted; it is not shown again)\n\n" << std::flush;
}

// The sysop's name in WENDAHOST.INI, and in the settings read from it once it is there.
void keep_sysop_name(const fs::path &sysdir, platform::HostSettings &settings, const std::string &name) {
  if (platform::ini_write_value(platform::host_settings_file(sysdir), "SysopName", name)) settings.sysop_name = name;
}
}  // namespace

bool name_the_sysop(const fs::path &sysdir, const std::string &given, std::string &error) {
  fs::path file = platform::host_settings_file(sysdir);
  std::string name = platform::clean_user_name(board_text(given));
  if (name.empty() && !platform::ini_read_value(file, "SysopName").empty()) return true;
  if (name.empty() && isatty(0)) {
    std::cout << "The sysop's name, as callers see it [" << platform::cp437_to_utf8(platform::HostSettings().sysop_name)
              << "]: " << std::flush;
    std::string typed;
    std::getline(std::cin, typed);
    name = platform::clean_user_name(board_text(typed));
  }
  if (name.empty()) name = platform::HostSettings().sysop_name;
  if (platform::ini_write_value(file, "SysopName", name)) return true;
  error = "cannot write SysopName to " + file.string();
  return false;
}

// User base, sysop's account.
std::unique_ptr<platform::UserBase> open_accounts(const fs::path &sysdir, platform::HostSettings &settings) {
  std::string error;
  auto users = platform::UserBase::open(sysdir, error);
  if (!users) {
    std::cerr << "wendahost: " << error << "\n";
    return nullptr;
  }
  if (!ensure_sysop_account(sysdir, settings, *users)) return nullptr;
  return users;
}

// The user this process runs as, by name where the system knows one.
std::string own_user_name() {
  passwd *pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

// Plain words stand as they are; anything else goes in single quotes.
std::string shell_word(const std::string &word) {
  bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                       "0123456789_./:@%+=,-") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A board holds every node it has and serves its console socket while it runs.
std::string node_refusal(const fs::path &sysdir, const std::string &error, bool takes_node_option) {
  std::error_code ec;
  if (fs::is_socket(platform::console_socket_path(sysdir), ec))
    return "a board runs on " + sysdir.string() + " and holds its nodes; reach it with: " + this_program() +
           " console --sysdir " + shell_word(fs::absolute(sysdir).string()) +
           "; L there is a local login";
  return error + (takes_node_option ? "; take another node number with --node" : "");
}

// Nobody is at a terminal to choose a password, and a made-up one would
// stand in the service's log: say how to make the account instead.
bool check_sysop_account(const fs::path &sysdir, const platform::HostSettings &settings) {
  std::string error;
  auto users = platform::UserBase::open(sysdir, error);
  if (!users) {
    std::cerr << "wendahost: " << error << "\n";
    return false;
  }
  const std::string &sysop = settings.sysop_name;
  if (users->find(sysop)) return true;
  std::string name = platform::cp437_to_utf8(sysop);
  std::cout << "The board has no sysop's account \"" << name << "\" yet; make it with:\n    sudo -u "
            << own_user_name() << " wendahost user --sysdir " << sysdir.string() << " add \"" << name
            << "\" --level " << platform::kSysopLevel << "\n"
            << std::flush;
  return true;
}

// The sysop of WENDAHOST.INI gets an account on the first start.
bool ensure_sysop_account(const fs::path &sysdir, platform::HostSettings &settings, platform::UserBase &users) {
  if (users.find(settings.sysop_name)) return true;
  std::string name = settings.sysop_name;
  if (isatty(0)) {
    std::cout << "First start: the sysop's account.\nSysop's name [" << platform::cp437_to_utf8(name) << "]: "
              << std::flush;
    std::string typed;
    std::getline(std::cin, typed);
    typed = platform::clean_user_name(board_text(typed));
    if (!typed.empty()) name = typed;
    if (users.find(name)) {
      keep_sysop_name(sysdir, settings, name);
      return true;
    }
  }
  std::string password = isatty(0) ? choose_password(name) : std::string();
  bool made_up = password.empty();
  if (made_up) password = platform::generate_password();
  auto account = users.create(name, password, platform::kSysopLevel, HOST_FLAG_ANSI, "");
  if (!account) {
    std::cerr << "wendahost: the sysop's account could not be created\n";
    return false;
  }
  keep_sysop_name(sysdir, settings, account->name);
  std::cout << "The sysop's account \"" << platform::cp437_to_utf8(account->name) << "\" is ready.\n";
  if (made_up)
    std::cout << "Its password, shown this once (change it with: " << this_program() << " user --sysdir "
              << shell_word(fs::absolute(sysdir).string()) << " passwd "
              << shell_word(platform::cp437_to_utf8(account->name)) << "):\n\n    "
              << password << "\n\n";
  if (made_up && isatty(0)) {
    // The console is about to take the whole screen: give the sysop time to note the password.
    std::cout << "Note it down, then press Enter to go on. " << std::flush;
    std::string ignored;
    std::getline(std::cin, ignored);
    forget_shown_password();
  }
  std::cout << std::flush;
  return true;
}

}  // namespace app
