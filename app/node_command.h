// `wendahost node` (callers over telnet, this terminal the sysop's console)
// and `wendahost local` (a local login in this terminal).
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace app {

struct NodeOptions {
  std::string sysdir, listen, ssh_listen, web_listen, modules;
  bool ssh_given = false, web_given = false;
  int node = 1;
  bool local = false;
};

// Describe both commands; they share one options block.
void add_node_commands(CLI::App &app, NodeOptions &node_options, NodeOptions &local_options);
int run_node_command(const NodeOptions &options);

// `wendahost keys`: the board's SSH host key (made on first use) and its fingerprint.
struct KeysOptions {
  std::string sysdir;
};
void add_keys_command(CLI::App &app, KeysOptions &options);
int run_keys_command(const KeysOptions &options);

}  // namespace app
