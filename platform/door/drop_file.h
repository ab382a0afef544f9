// Drop files: the text another board writes before it starts a door, with
// who the caller is and how the caller is connected. Six forms are read:
// DOOR32.SYS, DOOR.SYS, CHAIN.TXT, DORINFOn.DEF, SFDOORS.DAT and
// CALLINFO.BBS, told apart by the file's name, and by the text's shape
// where the name is none of theirs. Parsing is a pure function of the text
// and the name, so it can be fuzzed.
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
  enum class Kind { Door32, DoorSys, ChainTxt, DorInfo, SfDoors, CallInfo } kind = Kind::Door32;
  enum class Comm { Local, Serial, Telnet } comm = Comm::Local;
  int64_t handle = 0;      // DOOR32.SYS: the inherited descriptor (kNoDropHandle: none); the others: the COM port number
  int64_t baud = 0;        // 0 for a local call
  std::string board;       // the other board's name and version (DOOR32.SYS)
  std::string name;        // the caller's real name, as the board wrote it
  std::string alias;       // the caller's handle, "" when none
  uint16_t level = 0;      // the board's security level
  int seconds_left = 0;    // the caller's time left on the board; 0 when the file sets no limit
  bool ansi = false;       // the caller's terminal takes ANSI
  int node = 1;
  bool node_given = true;  // false: the file names no node (node is 1)
  int screen_length = 0;   // 0 when the file does not say
};

struct DropFileResult {
  std::optional<DropFile> file;
  std::string error;  // why the text is no drop file we can use
};

// The caller's values from a drop file's text; an error that names the form
// and the line otherwise. file_name is the file's own name (no folder), "" when unknown.
DropFileResult parse_drop_file(std::string_view text, std::string_view file_name = {});
// The form's name as boards know it ("DORINFOn.DEF").
const char *drop_file_kind_name(DropFile::Kind kind);

}  // namespace platform
