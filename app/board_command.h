// `wendahost board` (the whole board: nodes 1..N on one listener, the
// sysop's console in this terminal or none), `wendahost console` (attach
// another console to a running board) and `wendahost calls` (the calls log).
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace app {

struct BoardOptions {
  std::string sysdir, listen, ssh_listen, web_listen, modules;
  bool ssh_given = false, web_given = false;
  bool headless = false;
  int last = 20;
  int door = 0;  // console: the node of a door to attach to
};

// Describe the three commands; each has its own options block.
void add_board_commands(CLI::App &app, BoardOptions &board, BoardOptions &console, BoardOptions &calls);
// The exit code when one of these commands ran, else -1.
int run_board_commands(CLI::App &app, const BoardOptions &board, const BoardOptions &console,
                       const BoardOptions &calls);

}  // namespace app
