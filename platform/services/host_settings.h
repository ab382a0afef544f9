// The host's own settings in WENDAHOST.INI of the system directory: the
// sysop's name, the page limits, where the node listens, the idle limits.
#pragma once
#include <filesystem>
#include <string>

namespace platform {

struct HostSettings {
  std::string sysop_name = "The Sysop";
  int max_pages = 3, page_length = 20, msg_area = 1;
  std::string listen = "127.0.0.1:2323";
  int idle_seconds = 300, idle_warning_seconds = 60;
  std::string sound = "best";  // best (device, else bell), device, bell or silent
};

// The settings, defaults for what is missing or not a number.
HostSettings read_host_settings(const std::filesystem::path &sysdir);
// The settings file of the board.
std::filesystem::path host_settings_file(const std::filesystem::path &sysdir);

}  // namespace platform
