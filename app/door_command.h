// `wendahost door`: a module run as a door under another board's software,
// with the caller's connection and a drop file from that board.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace app {

struct DoorOptions {
  std::string sysdir, module = "WENDACHAT", arg, dropfile, connect, charset, modules;
  bool stdio = false, raw = false;
  int64_t handle = -1;
  int node = 0;  // 0: the drop file's (or its folder's)
};

// The exit statuses a board's door setup can tell apart.
enum DoorExit {
  kDoorReturned = 0,      // the module returned
  kDoorFailed = 1,        // no board at the system directory, or its user base failed
  kDoorBadDropFile = 3,   // the drop file is missing, malformed or names no usable connection
  kDoorLost = 4,          // the caller's connection was lost, could not be opened, or was hung up (SIGHUP)
  kDoorLoadFailed = 5,    // the module could not be loaded
  kDoorRefused = 6,       // the caller is locked out of the door
  kDoorStopped = 7,       // a signal other than SIGHUP stopped the door
};

void add_door_command(CLI::App &app, DoorOptions &options);
int run_door_command(const DoorOptions &options);

}  // namespace app
