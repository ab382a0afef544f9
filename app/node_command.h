// `wendahost node` (callers over telnet, this terminal the sysop's console)
// and `wendahost local` (a local login in this terminal).
#pragma once
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "platform/services/sound.h"

namespace app {

struct NodeOptions {
  std::string sysdir, listen, modules;
  int node = 1;
  bool local = false;
};

// Describe both commands; they share one options block.
void add_node_commands(CLI::App &app, NodeOptions &node_options, NodeOptions &local_options);
int run_node_command(const NodeOptions &options);
// The sound backend the Sound setting names, with the sound libraries'
// complaints kept off the terminal; bell: the terminal's bell may stand in.
std::unique_ptr<platform::Sound> make_sound(const std::string &setting, bool bell = true);

}  // namespace app
