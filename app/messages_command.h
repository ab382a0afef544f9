// `wendahost messages` (the sysop reads what callers posted) and
// `wendahost play` (hear a melody file, or render it to a WAV file).
#pragma once
#include <CLI/CLI.hpp>
#include <string>

struct MessagesOptions {
  std::string sysdir, melody, wav;
};

void add_messages_commands(CLI::App &app, MessagesOptions &options);
// The exit code when one of these commands ran, else -1.
int run_messages_commands(CLI::App &app, const MessagesOptions &options);
