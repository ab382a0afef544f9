// `wendahost user`: the board's accounts (list, add, passwd, level, delete).
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace app {

struct UserOptions {
  std::string sysdir, action, name;
  int level = -1;
};

void add_user_command(CLI::App &app, UserOptions &options);
int run_user_command(const UserOptions &options);

}  // namespace app
