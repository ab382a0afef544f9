// `wendahost node` (callers over telnet, this terminal the sysop's console)
// and `wendahost local` (a local login in this terminal).
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace app {

struct NodeOptions {
  std::string sysdir, listen, modules;
  int node = 1;
  bool local = false;
};

// Describe both commands; they share one options block.
void add_node_commands(CLI::App &app, NodeOptions &node_options, NodeOptions &local_options);
int run_node_command(const NodeOptions &options);

}  // namespace app
