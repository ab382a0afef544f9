// The sysop's alert commands (PageCommand=, PageAnsweredCommand=): a setting
// split into words without a shell, run detached with the page's details in
// its environment only, and stopped when it runs past its time.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct AlertCommand {
  std::string setting;                                      // the name for the log: "PageCommand"
  std::vector<std::string> argv;                            // the program and its arguments
  std::vector<std::pair<std::string, std::string>> extra;   // variables added to the node's environment
  std::filesystem::path directory;                          // where it runs (the system directory)
  std::filesystem::path log_file;                           // where its failure is noted
  std::string log_prefix;                                   // the stamp and node of that line
  int time_limit_seconds = 30;
};

// The words of a command setting: blanks separate them, '...' and "..." keep
// blanks in a word, a backslash takes the next character as it is. Nothing is
// expanded. Empty, with the reason in error, when the quotes do not close.
std::vector<std::string> split_command_line(std::string_view setting, std::string &error);

// The program file argv[0] names: a path with a slash from directory, else
// found on PATH. Empty when there is no such executable.
std::filesystem::path find_program(const std::string &name, const std::filesystem::path &directory);

// WENDA_NODE, WENDA_CALLER, WENDA_REASON, WENDA_BOARD and WENDA_SYSDIR of a
// page (caller and reason in UTF-8); the board's name is BoardName=, else the folder's.
std::vector<std::pair<std::string, std::string>> page_alert_environment(const std::filesystem::path &sysdir, int node,
                                                                        const std::string &caller,
                                                                        const std::string &reason);

// The command a setting names, to run in the system directory with extra in
// its environment; error gets why the setting cannot be split.
AlertCommand alert_command_of(const char *setting, const std::string &command, int seconds,
                              const std::filesystem::path &sysdir, const std::string &log_prefix,
                              std::vector<std::pair<std::string, std::string>> extra, std::string &error);

// Start the command and return at once; a process of its own waits for it,
// stops it after the time limit and notes a failure in the log. "" when it
// started, else why not (its program is missing, no process could be made).
std::string start_alert_command(const AlertCommand &command);

// From now on this process starts no alert command itself: each goes to
// runner, which returns what start_alert_command would (a fenced call
// starts no program, so it asks the board to).
void hand_alert_commands_to(std::function<std::string(const AlertCommand &)> runner);

}  // namespace platform
