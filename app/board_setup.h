// What `node`, `local` and `user` need before the first call: a board
// directory (the default one is made on first start) and the sysop's
// account (created once with a password the sysop chooses or one made up
// and shown once).
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "platform/services/host_settings.h"
#include "platform/storage/user_base.h"

namespace app {

// The board a command works on: --sysdir, else the default board.
std::filesystem::path board_directory(const std::string &sysdir_option);
// This program by its full path, for the commands a sysop is told to type:
// a shell whose PATH was read before the program was installed finds it too.
std::string this_program();
// A word as a shell reads it back: quoted when it holds more than plain
// characters, so that a command a sysop is told to type works as typed.
std::string shell_word(const std::string &word);
// Why a node of sysdir could not be had, and what the sysop can do: a
// board that runs there is reached by its console (where L logs in
// locally); a command that takes --node may take another number.
std::string node_refusal(const std::filesystem::path &sysdir, const std::string &error, bool takes_node_option);
// Whether a command that reads a board has one at sysdir; when not, it says
// so on standard error (a mistyped --sysdir is told, not taken for an empty board).
bool board_found(const std::filesystem::path &sysdir);
// Whether the board at sysdir has been made (its files are there).
bool board_made(const std::filesystem::path &sysdir);
// Make the board when it has no files yet; false with the reason in error.
bool ensure_board(const std::filesystem::path &sysdir, std::string &error);
// The sysop's name in WENDAHOST.INI (SysopName): the one given, else the one
// typed on a terminal (the default on Enter), else the default; a board that
// has a name keeps it unless one is given. False with the reason when it cannot be written.
bool name_the_sysop(const std::filesystem::path &sysdir, const std::string &given, std::string &error);
// Create the sysop's account when it is missing; false when that failed. The
// name the first start chose is written to WENDAHOST.INI and to settings.
bool ensure_sysop_account(const std::filesystem::path &sysdir, platform::HostSettings &settings,
                          platform::UserBase &users);
// The board's user base open and the sysop's account there (made on the
// first start, its name then in settings); null when that failed (the reason
// is on standard error).
std::unique_ptr<platform::UserBase> open_accounts(const std::filesystem::path &sysdir, platform::HostSettings &settings);
// For a board nobody attends (a service): true when the user base opens;
// a missing sysop's account is not made but named, with the command that makes it.
bool check_sysop_account(const std::filesystem::path &sysdir, const platform::HostSettings &settings);
// Read a password: hidden when typing on a terminal, else one line of standard input.
// Ctrl-C or a hang-up meanwhile gives the terminal its echo back before the end.
std::string read_secret(const std::string &prompt);
// Text typed in this UTF-8 shell as the board keeps it: code page 437, as a
// caller's keys arrive, so that names and passwords made here match a login.
std::string board_text(const std::string &utf8);

}  // namespace app
