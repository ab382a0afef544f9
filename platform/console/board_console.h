// The sysop's console for the whole board, a client of the board's console
// socket (platform/console/console_protocol.h) drawn on this terminal: the
// node table with pages, last callers and the sysop's messages; the live
// local screen of one node with the sysop's keys going to it; the sysop's
// messages to read. Keys on the table:
//   a node number, then Enter   view that node (Enter alone: the oldest page)
//   H / K and a node number     hang up / lock out that node's caller (asks first)
//   L                           log in locally on a free node
//   M                           read the sysop's messages
//   F12                         Scroll Lock on or off for the whole board
//   D                           detach (the board goes on)
//   S                           stop the board (asks first)
//   Ctrl-C                      detach; on the terminal that started the board: stop it
// Viewing a node every key goes to the node (Esc and a letter is that Alt
// key, as on `wendahost node`) except Ctrl-], which goes back to the table.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct BoardConsoleOptions {
  std::filesystem::path sysdir;
  std::filesystem::path socket;  // what to attach to; empty: the board's socket in sysdir
  bool owns_board = false;  // the terminal that started the board: Ctrl-C on the table asks to stop it
  int door = 0;             // attach to the door running on this node instead of the board
};

// Attach and serve the sysop until detach; the exit status for the command.
// board_stopping tells whether the sysop stopped the board; gone whether
// the board (or the door) went away while the console was attached.
int run_board_console(const BoardConsoleOptions &options, bool *board_stopping = nullptr, bool *gone = nullptr);
// Connect to the board's (or, with socket, a door's) console socket; -1 with the reason.
int connect_board(const std::filesystem::path &sysdir, const std::filesystem::path &socket, std::string &error);

// What a console shows (its screen's rows and the status line) after it took
// in a stream of the board's frames, with no terminal and no board: how the
// fuzz target reads what a console reads.
std::string console_after_frames(std::string_view stream);

}  // namespace platform
