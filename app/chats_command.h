// `wendahost chats`: the sysop reads the chat transcripts of CHATS.DB.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace app {

struct ChatsOptions {
  std::string sysdir, action = "list";
  long long number = 0;
};

void add_chats_command(CLI::App &app, ChatsOptions &options);
int run_chats_command(const ChatsOptions &options);

}  // namespace app
