// The host's own settings in WENDAHOST.INI of the system directory: the
// sysop's name, the page limits, where the node listens, the idle limits,
// the alert commands of a page and whether chats are recorded.
#pragma once
#include <filesystem>
#include <string>

namespace platform {

struct HostSettings {
  std::string sysop_name = "The Sysop";
  int max_pages = 3, page_length = 20, msg_area = 1;
  std::string listen = "127.0.0.1:2323";
  std::string ssh_listen = "127.0.0.1:2222";  // "" keeps SSH off
  std::string web_listen = "127.0.0.1:8080";  // "" keeps the browser page off
  std::string web_tls_cert, web_tls_key;      // PEM files: the page and its sockets over https and wss
  std::string web_origins;                    // pages besides the board's own that may open its sockets
  int console_session_minutes = 720;          // a browser console's login lasts this long
  int idle_seconds = 300, idle_warning_seconds = 60;
  int login_seconds = 180;  // the whole login of a caller from outside; 0: no limit
  std::string sound = "best";  // best (device, else bell), device, bell or silent
  std::string board_name;      // empty: the name of the system directory
  // Run when a real page begins and when it ends; the page's details go in the environment only.
  std::string page_command, page_answered_command;
  int page_command_seconds = 30;  // an alert command still running after this is stopped
  bool chat_transcripts = true;   // ChatTranscripts=No keeps no transcripts
  bool multiple_logins = false;  // one account may be in calls on two nodes at once
  int nodes = 4;               // the board's nodes, 1..kHighestNode
  // A door caller under the sysop's or a co-sysop's name has their rights
  // only when the other board's drop file gives him this level or more.
  int door_sysop_level = 100;
};

// The settings, defaults for what is missing or not a number.
HostSettings read_host_settings(const std::filesystem::path &sysdir);
// The settings file of the board.
std::filesystem::path host_settings_file(const std::filesystem::path &sysdir);

}  // namespace platform
