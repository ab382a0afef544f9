// Drop files: the text another board writes before it starts a door, with
// who the caller is and how the caller is connected. Two forms are read,
// told apart by their content: DOOR32.SYS (11 lines, the connection's
// handle on line 2) and DOOR.SYS (52 lines; the fields the modules need).
// Parsing is a pure function of the text, so it can be fuzzed.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The longest person's name the host's records hold.
constexpr size_t kDropNameLimit = 36;
// The handle a DOOR32.SYS gives when it names no descriptor ("-1").
constexpr int64_t kNoDropHandle = -1;

struct DropFile {
  enum class Kind { Door32, DoorSys } kind = Kind::Door32;
  enum class Comm { Local, Serial, Telnet } comm = Comm::Local;
  int64_t handle = 0;      // DOOR32.SYS: the inherited descriptor (kNoDropHandle: none); DOOR.SYS: the COM port number
  int64_t baud = 0;        // 0 for a local call
  std::string board;       // the other board's name and version (DOOR32.SYS)
  std::string name;        // the caller's real name, as the board wrote it
  std::string alias;       // the caller's handle, "" when none
  uint16_t level = 0;      // the board's security level
  int minutes_left = 0;
  bool ansi = false;       // the caller's terminal takes ANSI
  int node = 1;
  int screen_length = 0;   // 0 when the file does not say
};

struct DropFileResult {
  std::optional<DropFile> file;
  std::string error;  // why the text is no drop file we can use
};

// The caller's values from a drop file's text; an error that names the line otherwise.
DropFileResult parse_drop_file(std::string_view text);

}  // namespace platform
