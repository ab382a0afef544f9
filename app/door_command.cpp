// The door command.
#include "app/door_command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <iostream>
#include <sstream>

#include "app/board_setup.h"
#include "platform/console/sysop_console.h"
#include "platform/door/door_call.h"
#include "platform/door/door_console.h"
#include "platform/door/door_line.h"
#include "platform/door/drop_file.h"
#include "platform/services/module_loader.h"
#include "platform/base/board_files.h"
#include "platform/base/system_tree.h"
#include "platform/storage/node_lock.h"

namespace app {
namespace {
using platform::DropFile;

// The line speed of a caller whose DOOR32.SYS said "local" (and so gave none).
constexpr int64_t kServedLocalBaud = 38400;
// The options that name the caller's line, for the lines that ask for one.
constexpr char kLineOptions[] = "give --stdio, --connect HOST:PORT or --handle N";

// Whether two descriptors are one file (a terminal opened twice is).
bool same_file(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Where the door's complaints go: the log always, standard error too unless
// that is the caller's own line (a board's standard I/O mode puts it there),
// where the caller hears only the one line meant for him.
struct Complaints {
  std::filesystem::path sysdir;
  bool to_stderr = true;

  void tell(const std::string &why) const {
    if (to_stderr) std::cerr << "wendahost door: " << why << "\n";
  }
  // A failure before the call: one log line, the reason, the status; a
  // caller whose line is open hears in one line that the door will not start.
  int fail(int node, int status, const std::string &why, platform::DoorLine *line = nullptr) const {
    platform::door_log(sysdir, node, "Door not started: " + why);
    tell(why);
    if (line) {
      line->send(platform::kDoorOutOfOrder);
      platform::hold_last_line(*line);
    }
    return status;
  }
};

// The drop file's text; false with the reason when it cannot be read. Only
// a regular file is read: a pipe or a device in its place never holds the door.
bool read_drop_file(const std::string &path, std::string &text, std::string &error) {
  std::optional<std::string> read = platform::read_file(path);
  if (!read) {
    error = "cannot read the drop file " + path + " (missing, or not a regular file)";
    return false;
  }
  text = std::move(*read);
  return true;
}

// A DOOR32.SYS that says "local" (comm type 0) from a board that hands the
// caller over by his socket all the same, named on line 2: that socket, when it is one.
std::unique_ptr<platform::DoorLine> local_drop_socket(const DropFile &drop, platform::DoorProtocol protocol) {
  if (drop.kind != DropFile::Kind::Door32 || drop.handle < 0) return nullptr;
  std::string ignored;
  return platform::inherit_socket_line(drop.handle, protocol, ignored);
}

// Why a local drop file cannot be run in this terminal.
std::string no_local_terminal(const DropFile &drop) {
  if (drop.kind == DropFile::Kind::Door32)
    return "DOOR32.SYS says a local call (comm type 0), but standard input is no terminal and line 2 (" +
           std::to_string(drop.handle) + ") names no open socket: " + kLineOptions;
  return std::string(platform::drop_file_kind_name(drop.kind)) +
         " says a local call, but standard input is no terminal to run it in: " + kLineOptions;
}

// The caller's connection as the options and the drop file give it; null
// with a local drop file (the door runs in this terminal) or on an error.
std::unique_ptr<platform::DoorLine> open_line(const DoorOptions &o, const DropFile &drop, int &status,
                                              std::string &error, std::string *note = nullptr) {
  using platform::DoorProtocol;
  DoorProtocol protocol = o.raw ? DoorProtocol::Raw : DoorProtocol::Telnet;
  std::unique_ptr<platform::DoorLine> line;
  status = kDoorLost;
  const char *kind = platform::drop_file_kind_name(drop.kind);
  if (o.stdio) {
    line = platform::stdio_line(o.raw ? std::optional(DoorProtocol::Raw) : std::nullopt, error);
  } else if (!o.connect.empty()) {
    line = platform::connect_line(o.connect, protocol, error);
  } else if (o.handle >= 0) {
    line = platform::inherit_socket_line(o.handle, protocol, error);
  } else if (drop.comm == DropFile::Comm::Telnet && drop.handle == platform::kNoDropHandle) {
    status = kDoorBadDropFile;
    error = "the drop file names no socket (handle -1): " + std::string(kLineOptions);
  } else if (drop.comm == DropFile::Comm::Telnet) {
    status = kDoorBadDropFile;
    line = platform::inherit_socket_line(drop.handle, protocol, error);
  } else if (drop.comm == DropFile::Comm::Serial) {
    status = kDoorBadDropFile;
    error = std::string("the drop file (") + kind + ") names a serial line (COM port " +
            std::to_string(drop.handle) + "), which this door does not drive: " + kLineOptions;
  } else if ((line = local_drop_socket(drop, protocol))) {
    if (note) *note = "DOOR32.SYS says a local call (comm type 0) but line 2 names a socket: the caller is served there";
  } else if (!isatty(0)) {
    status = kDoorBadDropFile;
    error = no_local_terminal(drop);
  }
  return line;
}

// The caller's line as the options alone name it; null when they name none.
std::unique_ptr<platform::DoorLine> line_from_options(const DoorOptions &o) {
  if (!o.stdio && o.connect.empty() && o.handle < 0) return nullptr;
  std::string ignored;
  int status = 0;
  return open_line(o, DropFile{}, status, ignored);
}

// A drop file that is refused leaves the caller waiting on a line the
// options may still name: open it to tell him, and fail.
int refuse_drop_file(const DoorOptions &o, const Complaints &c, const std::string &why) {
  std::unique_ptr<platform::DoorLine> line = line_from_options(o);
  return c.fail(0, kDoorBadDropFile, why, line.get());
}

// No board, so no log to write to: the reason goes to standard error, and the caller hears his one line.
int refuse_without_board(const DoorOptions &o, const Complaints &c, const std::string &why) {
  c.tell(why);
  if (std::unique_ptr<platform::DoorLine> line = line_from_options(o)) {
    line->send(platform::kDoorOutOfOrder);
    platform::hold_last_line(*line);
  }
  return kDoorFailed;
}

// The node of a folder named like a board's node folders ("node3", "NODE12"); 0 when it is none.
int folder_node(const std::filesystem::path &dropfile) {
  std::string name = std::filesystem::absolute(dropfile).parent_path().filename().string();
  if (name.size() < 5 || name.size() > 7) return 0;
  for (size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != "node"[i]) return 0;
  int node = 0;
  for (size_t i = 4; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    node = node * 10 + (name[i] - '0');
  }
  return node >= 1 && node <= 999 ? node : 0;
}

// The door's node: --node, else the drop file's, else the folder a board writes it in.
void choose_node(const DoorOptions &o, DropFile &drop) {
  if (o.node > 0) {
    drop.node = o.node;
  } else if (!drop.node_given) {
    int node = folder_node(o.dropfile);
    if (node > 0) drop.node = node;
  }
}

// Whether the system directory is a board `wendahost init` made; the reason otherwise.
std::string board_problem(const std::filesystem::path &sysdir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(sysdir, ec))
    return "no system directory " + sysdir.string() + " (make one with: wendahost init " + sysdir.string() + ")";
  if (!std::filesystem::exists(platform::SystemTree(sysdir).file("WENDA/WENDA.WCL"), ec))
    return sysdir.string() + " holds no board (make one there with: wendahost init " + sysdir.string() + ")";
  return "";
}

// The sysop's bell on this terminal.
void ring() {
  ssize_t ignored = ::write(1, "\a", 1);
  (void)ignored;
}

// Melodies as the Sound setting says; the bell that stands in for a missing
// device is this terminal's on a local door, else the attached consoles'.
std::unique_ptr<platform::Sound> door_sound(const std::string &setting, bool local, platform::DoorConsole *consoles) {
  if (local) return platform::make_sound_for(setting, ring);
  if (consoles) return platform::make_sound_for(setting, [consoles] { consoles->ring(); });
  return platform::make_sound_for(setting == "bell" ? "silent" : setting, [] {});
}

// Where the exit status comes from.
int exit_status(platform::DoorEnd end) {
  switch (end) {
    case platform::DoorEnd::Returned: return kDoorReturned;
    case platform::DoorEnd::Lost:
    case platform::DoorEnd::HungUp: return kDoorLost;
    case platform::DoorEnd::Stopped: return kDoorStopped;
    case platform::DoorEnd::LoadFailed: return kDoorLoadFailed;
    case platform::DoorEnd::Refused: return kDoorRefused;
  }
  return kDoorFailed;
}
}  // namespace

// `door` on the command line.
void add_door_command(CLI::App &app, DoorOptions &o) {
  CLI::App *door = app.add_subcommand("door", "Run a module as a door under another board's software");
  door->add_option("--dropfile", o.dropfile,
                   "The board's drop file: DOOR32.SYS, DOOR.SYS, CHAIN.TXT, DORINFOn.DEF, SFDOORS.DAT or CALLINFO.BBS")
      ->required();
  door->add_option("--sysdir", o.sysdir, "System directory, made by wendahost init (default: the default board)");
  door->add_option("--module", o.module, "Module to run (default WENDACHAT)");
  door->add_option("--arg", o.arg, "The module's argument");
  auto *stdio = door->add_flag("--stdio", o.stdio, "The caller is on standard input and output");
  auto *connect = door->add_option("--connect", o.connect,
                                   "Connect to the caller's line at HOST:PORT ([::1]:PORT for IPv6) or a Unix socket's path");
  auto *handle = door->add_option("--handle", o.handle, "The caller's inherited socket (the drop file names none)");
  stdio->excludes(connect)->excludes(handle);
  connect->excludes(handle);
  door->add_option("--node", o.node, "The door's node, where the drop file names none (CHAIN.TXT)")
      ->check(CLI::Range(1, 999));
  door->add_option("--charset", o.charset, "Caller's character set (default cp437, as BBS terminals)")
      ->check(CLI::IsMember({"utf8", "cp437"}));
  door->add_flag("--raw", o.raw, "The line carries no telnet commands (the board speaks telnet itself)");
  door->add_option("--modules", o.modules, "Module folder (default: beside wendahost)");
  door->footer(
      "A board's door line, e.g.: wendahost door --sysdir /bbs/wenda --dropfile %f --connect 127.0.0.1:%p\n"
      "Exit status: 0 module returned, 1 no board at the system directory, or its user base failed,\n"
      "3 bad drop file, 4 connection lost, not opened or hung up (a SIGHUP too), 5 module not loaded,\n"
      "6 caller locked out of the door, 7 stopped by another signal or from a console (S), 100 and more a bad command line.");
}

// Drop file, connection, then the module.
int run_door_command(const DoorOptions &o) {
  // A board sends SIGHUP as soon as it sees the door's line close: before
  // the call's own handlers are in place (a door that does not start), that
  // must not turn the door's status into a kill.
  ::signal(SIGHUP, SIG_IGN);
  Complaints c{board_directory(o.sysdir), !(o.stdio && (same_file(2, 0) || same_file(2, 1)))};
  const std::filesystem::path &sysdir = c.sysdir;
  // Only `wendahost init` makes a board: a mistyped folder would be a board nobody watches.
  if (std::string problem = board_problem(sysdir); !problem.empty()) return refuse_without_board(o, c, problem);
  std::string text, error;
  if (!read_drop_file(o.dropfile, text, error)) return refuse_drop_file(o, c, error);
  platform::DropFileResult parsed =
      platform::parse_drop_file(text, std::filesystem::path(o.dropfile).filename().string());
  if (!parsed.file) return refuse_drop_file(o, c, o.dropfile + ": " + parsed.error);
  DropFile drop = *parsed.file;
  choose_node(o, drop);
  int status = 0;
  std::string note;
  std::unique_ptr<platform::DoorLine> line = open_line(o, drop, status, error, &note);
  bool local = !line && error.empty();
  if (!line && !local) return c.fail(drop.node, status, error);
  if (!note.empty()) {
    platform::door_log(sysdir, drop.node, note);
    // The local call was none: the modules see a remote caller at the host's usual speed.
    drop.comm = DropFile::Comm::Telnet;
    drop.baud = kServedLocalBaud;
  }
  // Two calls on one node would share its files: the board's node is this process's alone.
  std::unique_ptr<platform::NodeLock> node_lock = platform::start_node(sysdir, drop.node, error);
  if (!node_lock) return c.fail(drop.node, kDoorFailed, error, line.get());
  auto users = platform::UserBase::open(sysdir, error);
  if (!users) return c.fail(drop.node, kDoorFailed, error, line.get());

  platform::DoorSetup setup;
  setup.sysdir = sysdir;
  setup.module_folder = o.modules.empty() ? platform::default_module_folder() : std::filesystem::path(o.modules);
  setup.module = o.module;
  if (!o.arg.empty()) setup.args.push_back(o.arg);
  setup.drop = drop;
  setup.charset = o.charset == "utf8" ? platform::Charset::Utf8 : platform::Charset::Cp437;
  setup.settings = platform::read_host_settings(sysdir);
  // A local door's sysop sits at this terminal; the others get theirs over the door's console socket.
  std::unique_ptr<platform::CallConsole> console;
  platform::DoorConsole *door_console = nullptr;
  if (local) {
    console = std::make_unique<platform::SysopConsole>(0, 1);
  } else if (auto served = platform::DoorConsole::open(sysdir, drop.node, setup.settings, error)) {
    door_console = served.get();
    console = std::move(served);
  } else {
    platform::door_log(sysdir, drop.node, "The door runs without a console: " + error);
    console = std::make_unique<platform::SysopConsole>(-1, -1);
  }
  // The page's bell rings on this terminal, or on the consoles attached; never on the caller's line.
  std::unique_ptr<platform::Sound> sound = door_sound(setup.settings.sound, local, door_console);
  setup.sound = sound.get();
  platform::door_log(sysdir, drop.node,
                     "Door " + o.module + " starts for " + drop.name + " (" + platform::drop_file_kind_name(drop.kind) +
                         ", " + (line ? line->peer() : std::string("local")) + ")");
  platform::DoorOutcome outcome;
  {
    platform::DoorCall call(setup, line.get(), *console, *users);
    outcome = call.run();
  }
  sound.reset();
  console.reset();
  int code = exit_status(outcome.end);
  std::string how = outcome.end == platform::DoorEnd::Returned
                        ? o.module + " returned " + std::to_string(outcome.result)
                        : outcome.detail;
  platform::door_log(sysdir, drop.node, "Door ends (status " + std::to_string(code) + "): " + how);
  if (code != kDoorReturned) c.tell(how);
  return code;
}

}  // namespace app
