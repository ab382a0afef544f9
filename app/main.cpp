// wendahost: our bulletin-board host for the WendaChat modules.
#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <vector>

#include "app/board_command.h"
#include "app/board_init.h"
#include "app/board_setup.h"
#include "app/chats_command.h"
#include "app/door_command.h"
#include "app/messages_command.h"
#include "app/node_command.h"
#include "app/user_command.h"
#include "platform/base/clock.h"
#include "platform/services/module_loader.h"
#include "platform/services/scripted_run.h"
#include "platform/storage/node_lock.h"

namespace {
// Options of `wendahost run`, with the defaults of the run contract.
struct RunOptions {
  // Most options are written by the parser straight into this. The strings below are those do_run
  // still has to convert, check or resolve.
  platform::ScriptedRun run;
  std::string sysdir, keys, clock, charset = "utf8", flags = "0x2", modules, arg;
  bool no_ansi = false, json = false, scroll_lock = false;
};

// Describe `run` on the command line.
void add_run_command(CLI::App &app, RunOptions &o) {
  // The parser keeps references to the fields of o and fills them while parsing, so o must outlive
  // the parse; in main both are locals of the same function.
  CLI::App *run = app.add_subcommand("run", "One scripted, headless call");
  platform::NodeSetup &s = o.run.setup;
  run->add_option("--sysdir", o.sysdir, "System directory (default: the default board)");
  run->add_option("--module", o.run.module, "Module to start");
  run->add_option("--arg", o.arg, "The module's argument");
  run->add_option("--user", s.user, "Caller's name");
  run->add_option("--first-name", s.first_name, "Caller's first name");
  run->add_option("--sysop", s.sysop, "Sysop's name");
  run->add_flag("--no-ansi", o.no_ansi, "The caller has no ANSI");
  run->add_option("--flags", o.flags, "User flags (hex)");
  run->add_option("--screen-length", s.screen_length, "Caller's screen length");
  run->add_option("--baud", s.baud, "Connection speed, 0 local");
  run->add_option("--node", s.node, "Node number");
  run->add_option("--nodes", s.nodes, "Number of nodes");
  run->add_option("--page-count", s.page_count, "Pages made so far this call");
  run->add_option("--max-pages", s.max_pages, "Page limit");
  run->add_option("--page-length", s.page_length, "Page length in seconds");
  run->add_option("--msg-area", s.msg_area, "Sysop's message area");
  run->add_option("--clock", o.clock, "Fixed start time YYYY-MM-DD HH:MM[:SS]");
  run->add_flag("--scroll-lock", o.scroll_lock, "Scroll Lock is on");
  run->add_option("--video-mode", s.video_mode, "Local video mode");
  // The parser refuses other names, which lets do_run treat whatever is not cp437 as UTF-8.
  run->add_option("--charset", o.charset, "Caller's character set")->check(CLI::IsMember({"utf8", "cp437"}));
  run->add_option("--keys", o.keys, "JSON array of key items")->required();
  run->add_flag("--json", o.json, "Print the outcome as JSON");
  run->add_option("--caller-stream", o.run.caller_stream, "File for the bytes sent to the caller");
  run->add_option("--modules", o.modules, "Module folder (default: beside wendahost)");
  run->add_option("--sound-wav", o.run.sound_wav, "Render the melodies played into this WAV file");
}

// Carry out `run`.
int do_run(RunOptions &o) {
  platform::NodeSetup &s = o.run.setup;
  s.sysdir = app::board_directory(o.sysdir);
  s.module_folder = o.modules.empty() ? platform::default_module_folder() : std::filesystem::path(o.modules);
  // A bad --flags is the caller's typing error, answered like the other bad options.
  size_t used = 0;
  unsigned long long flags = 0;
  try {
    // Base 16 takes the number with or without its 0x. Text with no digits, or a number too large
    // for the type, throws.
    flags = std::stoull(o.flags, &used, 16);
  } catch (const std::exception &) {
    used = 0;
  }
  // Three refusals in one: nothing could be read, something follows the number ("0x2g" uses 3 of
  // its 4 characters), or the value needs more than 32 bits, as 0x100000000 does. "-1" wraps to a
  // huge value and falls to the last test.
  if (used == 0 || used != o.flags.size() || flags > 0xffffffffull) {
    std::cerr << "wendahost: --flags wants a hexadecimal number of up to 32 bits, such as 0x2\n";
    return 2;
  }
  s.flags = static_cast<uint32_t>(flags);
  // Cleared after the flags are set, so --no-ansi wins even when --flags has the ANSI bit.
  if (o.no_ansi) s.flags &= ~HOST_FLAG_ANSI;
  s.scroll_lock = o.scroll_lock;
  s.charset = o.charset == "cp437" ? platform::Charset::Cp437 : platform::Charset::Utf8;
  if (!o.arg.empty()) o.run.args.push_back(o.arg);
  if (!o.clock.empty()) {
    o.run.clock_ms = platform::parse_clock(o.clock.c_str());
    // A negative time is how parse_clock reports text it cannot read.
    if (o.run.clock_ms < 0) {
      std::cerr << "wendahost: --clock wants \"YYYY-MM-DD HH:MM[:SS]\"\n";
      return 2;
    }
  }
  // Unlike node and local, this command does not make a missing board.
  if (!std::filesystem::is_directory(s.sysdir)) {
    std::cerr << "wendahost: no system directory " << s.sysdir.string() << " (make one with: wendahost init DIR)\n";
    return 2;
  }
  std::string error;
  // Not used again below, but it has to live until the function returns, so that the node stays
  // held for the whole run.
  std::unique_ptr<platform::NodeLock> node_lock = platform::start_node(s.sysdir, s.node, error);
  if (!node_lock) {
    std::cerr << "wendahost: " << app::node_refusal(s.sysdir, error, true) << "\n";
    return 1;
  }
  // With exceptions turned off, malformed JSON gives a discarded value, which is no array either;
  // both mistakes get the same answer.
  nlohmann::json keys = nlohmann::json::parse(o.keys, nullptr, false);
  if (!keys.is_array()) {
    std::cerr << "wendahost: --keys wants a JSON array of strings\n";
    return 2;
  }
  for (const auto &item : keys) {
    if (!item.is_string()) {
      std::cerr << "wendahost: --keys wants a JSON array of strings\n";
      return 2;
    }
    o.run.keys.push_back(item.get<std::string>());
  }
  nlohmann::json out;
  // An invalid argument found by the run itself counts as a bad option and gives status 2. Other
  // exceptions are not caught here.
  try {
    out = platform::run_scripted(o.run);
  } catch (const std::invalid_argument &e) {
    std::cerr << "wendahost: " << e.what() << "\n";
    return 2;
  }
  if (o.json) {
    std::cout << out.dump(1) << "\n";
  } else {
    for (const auto &row : out["caller"]["rows"]) std::cout << row.get<std::string>() << "\n";
    std::cout << "end: " << out["end"].get<std::string>() << "\n";
  }
  return 0;
}

// How many single-letter edits turn a into b.
size_t edit_distance(const std::string &a, const std::string &b) {
  // One row of the edit table is enough: row[j] is the distance between the part of a read so far
  // and the first j letters of b. At the start that part is empty, so reaching j letters takes j
  // insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The cell up and to the left, from the row before. It has to be saved because row[0], and
    // then each row[j], is overwritten in place.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      // The cheapest of dropping a letter of a, adding one of b, or replacing one, which is free
      // when they match. Two swapped letters count as two edits, so "lcoal" is 2 away from
      // "local".
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A first word that names no command is told as such, with the command it
// was likely meant to be, instead of the parser's "a subcommand is required".
bool unknown_command(const CLI::App &app, int argc, char **argv) {
  // No word at all, or an option such as --help, is left to the parser.
  if (argc < 2 || argv[1][0] == '-') return false;
  std::string typed = argv[1];
  std::string nearest;
  // The distance must be below this limit: "mesages" has 7 letters and is 1 away from "messages",
  // so it is suggested, while "lcoal" with 5 letters and distance 2 is not.
  size_t best = typed.size() >= 6 ? 3 : 2;  // a slip or two in a long word, one in a short one
  // The filter that accepts everything makes the parser list its registered commands. Without a
  // filter it lists only those already parsed, and nothing has been parsed yet.
  for (const CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; })) {
    if (command->get_name() == typed) return false;
    size_t d = edit_distance(typed, command->get_name());
    // Strictly nearer, so of two equally near names the one listed first is kept.
    if (d < best) best = d, nearest = command->get_name();
  }
  std::cerr << "wendahost: there is no command \"" << typed << "\""
            << (nearest.empty() ? std::string() : "; did you mean \"" + nearest + "\"?")
            << "\nRun with --help for the commands.\n";
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // Accounts, messages, logs and the board's files are the sysop's alone.
  ::umask(077);
  CLI::App app{"wendahost: a bulletin-board host for WendaChat and WENDACFG"};
  app.set_version_flag("--version", "wendahost " WENDA_VERSION);
  // Exactly one command per start, which the chain of tests after the parse relies on.
  app.require_subcommand(1);
  RunOptions run;
  add_run_command(app, run);
  std::string init_dir;
  CLI::App *init = app.add_subcommand("init", "Create a working system directory from built-in defaults");
  init->add_option("DIR", init_dir, "System directory to create (default: the default board)");
  std::string init_sysop;
  init->add_option("--sysop", init_sysop,
                   "The sysop's name callers see (SysopName= in WENDAHOST.INI; asked on a terminal, else The Sysop)");
  MessagesOptions messages;
  add_messages_commands(app, messages);
  // Both go to run_node_command; add_node_commands sets the local flag in the second, and that
  // alone tells the two commands apart.
  app::NodeOptions node, local;
  app::add_node_commands(app, node, local);
  app::KeysOptions keys;
  app::add_keys_command(app, keys);
  app::UserOptions user;
  app::add_user_command(app, user);
  app::DoorOptions door;
  app::add_door_command(app, door);
  app::ChatsOptions chats;
  app::add_chats_command(app, chats);
  app::BoardOptions board, console, calls;
  app::add_board_commands(app, board, console, calls);
  // Has to come after every command is registered, since it compares with their names, and before
  // the parse, which would answer an unknown word in its own way.
  if (unknown_command(app, argc, argv)) return 2;
  // The macro returns from main by itself on a parse error, and also after --help or --version.
  CLI11_PARSE(app, argc, argv);
  // Zero or more is the exit status of a command that ran and ends the program; a negative result
  // means the command is a different one, so the search goes on.
  if (int rc = app::run_board_commands(app, board, console, calls); rc >= 0) return rc;
  if (int rc = run_messages_commands(app, messages); rc >= 0) return rc;
  if (app.got_subcommand("run")) return do_run(run);
  if (app.got_subcommand("node")) return app::run_node_command(node);
  if (app.got_subcommand("local")) return app::run_node_command(local);
  if (app.got_subcommand("user")) return app::run_user_command(user);
  if (app.got_subcommand("door")) return app::run_door_command(door);
  if (app.got_subcommand("chats")) return app::run_chats_command(chats);
  if (app.got_subcommand("keys")) return app::run_keys_command(keys);
  if (app.got_subcommand("init")) {
    std::string error;
    std::filesystem::path dir = app::board_directory(init_dir);
    // The sysop is named only once the board has been made; whichever step fails leaves its reason
    // in the same error.
    if (!app::init_board(dir, error) || !app::name_the_sysop(dir, init_sysop, error)) {
      std::cerr << "wendahost: " << error << "\n";
      return 1;
    }
    std::cout << "System directory ready: " << dir.string() << "\n";
  }
  return 0;
}
