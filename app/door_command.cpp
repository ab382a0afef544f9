// The door command.
#include "app/door_command.h"

#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <sstream>

#include "app/board_init.h"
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
// A failure before the call: one log line, the reason on standard error, the
// status; a caller whose line is open hears in one line that the door will not start.
int fail(const std::filesystem::path &sysdir, int node, int status, const std::string &why,
         platform::DoorLine *line = nullptr) {
  platform::door_log(sysdir, node, "Door not started: " + why);
  std::cerr << "wendahost door: " << why << "\n";
  if (line) line->send(platform::kDoorOutOfOrder);
  return status;
}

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

// The caller's connection as the options and the drop file give it; null
// with a local drop file (the door runs in this terminal) or on an error.
std::unique_ptr<platform::DoorLine> open_line(const DoorOptions &o, const platform::DropFile &drop, int &status,
                                              std::string &error) {
  using platform::DoorProtocol;
  DoorProtocol protocol = o.raw ? DoorProtocol::Raw : DoorProtocol::Telnet;
  std::unique_ptr<platform::DoorLine> line;
  status = kDoorLost;
  if (o.stdio) {
    line = platform::stdio_line(o.raw ? std::optional(DoorProtocol::Raw) : std::nullopt, error);
  } else if (!o.connect.empty()) {
    line = platform::connect_line(o.connect, protocol, error);
  } else if (o.handle >= 0) {
    line = platform::inherit_socket_line(o.handle, protocol, error);
  } else if (drop.comm == platform::DropFile::Comm::Telnet && drop.handle == platform::kNoDropHandle) {
    status = kDoorBadDropFile;
    error = "the drop file names no socket (handle -1): give --stdio, --connect or --handle";
  } else if (drop.comm == platform::DropFile::Comm::Telnet) {
    status = kDoorBadDropFile;
    line = platform::inherit_socket_line(drop.handle, protocol, error);
  } else if (drop.comm == platform::DropFile::Comm::Serial) {
    status = kDoorBadDropFile;
    error = "the drop file names a serial line (COM port " + std::to_string(drop.handle) +
            "), which this door does not drive: give --stdio, --connect or --handle";
  }
  return line;
}

// A drop file that is refused leaves the caller waiting on a line the
// options may still name: open it to tell him, and fail.
int refuse_drop_file(const DoorOptions &o, const std::filesystem::path &sysdir, const std::string &why) {
  std::string ignored;
  int status = 0;
  std::unique_ptr<platform::DoorLine> line = open_line(o, platform::DropFile{}, status, ignored);
  return fail(sysdir, 0, kDoorBadDropFile, why, line.get());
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
  door->add_option("--dropfile", o.dropfile, "The board's DOOR32.SYS or DOOR.SYS for this call")->required();
  door->add_option("--sysdir", o.sysdir, "System directory (default: the default board)");
  door->add_option("--module", o.module, "Module to run (default WENDACHAT)");
  door->add_option("--arg", o.arg, "The module's argument");
  auto *stdio = door->add_flag("--stdio", o.stdio, "The caller is on standard input and output");
  auto *connect = door->add_option("--connect", o.connect, "Connect to the caller's line at HOST:PORT");
  auto *handle = door->add_option("--handle", o.handle, "The caller's inherited socket (DOOR.SYS names none)");
  stdio->excludes(connect)->excludes(handle);
  connect->excludes(handle);
  door->add_option("--charset", o.charset, "Caller's character set (default cp437, as BBS terminals)")
      ->check(CLI::IsMember({"utf8", "cp437"}));
  door->add_flag("--raw", o.raw, "The line carries no telnet commands (the board speaks telnet itself)");
  door->add_option("--modules", o.modules, "Module folder (default: beside wendahost)");
  door->footer(
      "A board's door line, e.g.: wendahost door --sysdir /bbs/wenda --dropfile %f\n"
      "Exit status: 0 module returned, 1 system directory or user base failed, 3 bad drop file,\n"
      "4 connection lost, not opened or hung up, 5 module not loaded, 6 caller locked out of the door,\n"
      "7 stopped by a signal, 100 and more a bad command line.");
}

// Drop file, connection, then the module.
int run_door_command(const DoorOptions &o) {
  // A board sends SIGHUP as soon as it sees the door's line close: before
  // the call's own handlers are in place (a door that does not start), that
  // must not turn the door's status into a kill.
  ::signal(SIGHUP, SIG_IGN);
  std::filesystem::path sysdir = board_directory(o.sysdir);
  std::string error;
  std::error_code ec;
  if (!std::filesystem::exists(platform::SystemTree(sysdir).file("WENDA/WENDA.WCL"), ec) && !init_board(sysdir, error)) {
    std::cerr << "wendahost door: " << error << "\n";
    return kDoorFailed;
  }
  std::string text;
  if (!read_drop_file(o.dropfile, text, error)) return refuse_drop_file(o, sysdir, error);
  platform::DropFileResult parsed = platform::parse_drop_file(text);
  if (!parsed.file) return refuse_drop_file(o, sysdir, o.dropfile + ": " + parsed.error);
  const platform::DropFile &drop = *parsed.file;
  int status = 0;
  std::unique_ptr<platform::DoorLine> line = open_line(o, drop, status, error);
  bool local = !line && error.empty();
  if (!line && !local) return fail(sysdir, drop.node, status, error);
  // Two calls on one node would share its files: the board's node is this process's alone.
  std::unique_ptr<platform::NodeLock> node_lock = platform::start_node(sysdir, drop.node, error);
  if (!node_lock) return fail(sysdir, drop.node, kDoorFailed, error, line.get());
  auto users = platform::UserBase::open(sysdir, error);
  if (!users) return fail(sysdir, drop.node, kDoorFailed, error, line.get());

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
  } else if (auto served = platform::DoorConsole::open(sysdir, drop.node, error)) {
    door_console = served.get();
    console = std::move(served);
  } else {
    platform::door_log(sysdir, drop.node, "The door runs without a console: " + error);
    console = std::make_unique<platform::SysopConsole>(-1, -1);
  }
  // The page's bell rings on this terminal, or on the consoles attached; never on the caller's line.
  std::unique_ptr<platform::Sound> sound = door_sound(setup.settings.sound, local, door_console);
  setup.sound = sound.get();
  const char *kind = drop.kind == platform::DropFile::Kind::Door32 ? "DOOR32.SYS" : "DOOR.SYS";
  platform::door_log(sysdir, drop.node,
                     "Door " + o.module + " starts for " + drop.name + " (" + kind + ", " +
                         (line ? line->peer() : std::string("local")) + ")");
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
  if (code != kDoorReturned) std::cerr << "wendahost door: " << how << "\n";
  return code;
}

}  // namespace app
