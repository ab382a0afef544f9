// Telling drop files apart, and reading DOOR32.SYS and DOOR.SYS.
#include "platform/door/drop_file.h"

#include <cctype>
#include <vector>

#include "platform/base/node_folders.h"
#include "platform/door/drop_file_fields.h"
#include "platform/door/older_drop_files.h"

namespace platform {
using namespace drop_fields;
namespace {
// Lines the forms must have: DOOR32.SYS has 11; DOOR.SYS has 52 in its full
// form and 31 in the old one, and the fields read end on line 21.
constexpr size_t kDoor32Lines = 11;
constexpr size_t kDoorSysLinesRead = 21;

// DOOR32.SYS: comm type, handle, baud, board, record, real name, handle, level, minutes, emulation, node.
DropFileResult parse_door32(const std::vector<std::string> &lines) {
  if (lines.size() < kDoor32Lines)
    return failure("DOOR32.SYS has " + std::to_string(lines.size()) + " lines; it needs 11");
  DropFile d;
  d.kind = DropFile::Kind::Door32;
  int64_t comm = 0, level = 0, emulation = 0, node = 0;
  std::string error = read_number(lines, 1, "comm type", 0, 2, comm);
  // Boards that hand the caller over by a port or standard I/O write -1 here.
  if (error.empty() && lines[1] == "-1")
    d.handle = kNoDropHandle;
  else if (error.empty())
    error = read_number(lines, 2, "comm or socket handle", 0, kMaxHandle, d.handle);
  if (error.empty()) error = read_number(lines, 3, "baud rate", 0, kMaxBaud, d.baud);
  if (error.empty()) error = read_name(lines[5], 6, d.name);
  if (error.empty()) error = read_number(lines, 8, "security level", 0, 65535, level);
  if (error.empty()) error = read_number(lines, 10, "emulation", 0, 4, emulation);
  if (error.empty()) error = read_number(lines, 11, "node number", 1, kHighestNode, node);
  if (!error.empty()) return failure("DOOR32.SYS " + error);
  d.comm = comm == 0 ? DropFile::Comm::Local : comm == 1 ? DropFile::Comm::Serial : DropFile::Comm::Telnet;
  if (d.comm == DropFile::Comm::Local) d.baud = 0;
  d.board = lines[3];
  d.alias = read_alias(lines[6]);
  d.level = static_cast<uint16_t>(level);
  d.seconds_left = seconds_left(lines[8], 60);
  d.ansi = emulation >= 1;  // ANSI, Avatar, RIP and the most a terminal can do all take ANSI
  d.node = static_cast<int>(node);
  return {d, ""};
}

// DOOR.SYS: port, baud, node (4), name (10), level (15), seconds (18) and minutes (19) left,
// graphics (20), page length (21), alias (36).
DropFileResult parse_door_sys(const std::vector<std::string> &lines) {
  if (lines.size() < kDoorSysLinesRead)
    return failure("DOOR.SYS has " + std::to_string(lines.size()) +
                   " lines; it needs at least 21 (the full form has 52)");
  std::optional<int64_t> port = com_port(lines[0]);
  if (!port) return failure("DOOR.SYS " + at(1, "comm port") + "\"" + lines[0].substr(0, 40) + "\" is no COM port");
  DropFile d;
  d.kind = DropFile::Kind::DoorSys;
  d.handle = *port;
  d.comm = d.handle == 0 ? DropFile::Comm::Local : DropFile::Comm::Serial;
  int64_t node = 0, level = 0, screen = 0;
  std::string error = read_number(lines, 2, "baud rate", 0, kMaxBaud, d.baud);
  if (error.empty()) error = read_number(lines, 4, "node number", 1, kHighestNode, node);
  if (error.empty()) error = read_name(lines[9], 10, d.name);
  if (error.empty()) error = read_number(lines, 15, "security level", 0, 65535, level);
  if (error.empty()) error = read_number(lines, 21, "page length", 0, kMaxScreenLength, screen);
  if (!error.empty()) return failure("DOOR.SYS " + error);
  if (d.comm == DropFile::Comm::Local) d.baud = 0;
  d.node = static_cast<int>(node);
  d.level = static_cast<uint16_t>(level);
  // The seconds are the finer count; a board that leaves them out still gives the minutes.
  d.seconds_left = seconds_left(lines[17], 1);
  if (d.seconds_left == 0) d.seconds_left = seconds_left(lines[18], 60);
  std::string graphics = upper(lines[19]);
  d.ansi = graphics.rfind("GR", 0) == 0 || graphics.rfind("RIP", 0) == 0;
  d.screen_length = static_cast<int>(screen);
  if (lines.size() >= 36) d.alias = read_alias(lines[35]);
  return {d, ""};
}

// The form a file's name gives, or nothing when the name is none of theirs.
std::optional<DropFile::Kind> kind_by_name(std::string_view file_name) {
  std::string name = upper(std::string(file_name));
  if (name == "DOOR32.SYS") return DropFile::Kind::Door32;
  if (name == "DOOR.SYS") return DropFile::Kind::DoorSys;
  if (name == "CHAIN.TXT") return DropFile::Kind::ChainTxt;
  if (name == "SFDOORS.DAT") return DropFile::Kind::SfDoors;
  if (name == "CALLINFO.BBS") return DropFile::Kind::CallInfo;
  if (name == "DORINFO.DEF" || dorinfo_node(name) > 0) return DropFile::Kind::DorInfo;
  return std::nullopt;
}

// Whether line n (from 1) is there and one of the words.
bool line_is(const std::vector<std::string> &lines, size_t n, std::initializer_list<const char *> words) {
  return lines.size() >= n && is_one_of(lines[n - 1], words);
}

// The form a text's shape gives: each has fields no other has at that line.
std::optional<DropFile::Kind> kind_by_shape(const std::vector<std::string> &lines) {
  if (com_port(lines[0]) && lines[0].back() == ':') return DropFile::Kind::DoorSys;
  if (lines.size() >= 5 && com_port(lines[3]) && upper(lines[4]).find("BAUD") != std::string::npos)
    return DropFile::Kind::DorInfo;
  if (line_is(lines, 6, {"COLOR", "MONO"}) && line_is(lines, 28, {"LOCAL", "REMOTE"})) return DropFile::Kind::CallInfo;
  if (number(lines[0]) && line_is(lines, 10, {"TRUE", "FALSE"})) return DropFile::Kind::SfDoors;
  if (number(lines[0]) && lines.size() >= 22 && line_is(lines, 14, {"0", "1"})) return DropFile::Kind::ChainTxt;
  if (com_port(lines[0])) return DropFile::Kind::DoorSys;
  if (lines[0].size() == 1 && std::isdigit(static_cast<unsigned char>(lines[0][0]))) return DropFile::Kind::Door32;
  return std::nullopt;
}
}  // namespace

const char *drop_file_kind_name(DropFile::Kind kind) {
  switch (kind) {
    case DropFile::Kind::Door32: return "DOOR32.SYS";
    case DropFile::Kind::DoorSys: return "DOOR.SYS";
    case DropFile::Kind::ChainTxt: return "CHAIN.TXT";
    case DropFile::Kind::DorInfo: return "DORINFOn.DEF";
    case DropFile::Kind::SfDoors: return "SFDOORS.DAT";
    case DropFile::Kind::CallInfo: return "CALLINFO.BBS";
  }
  return "drop file";
}

// Tell the form by the name, else by the shape, then read the one it is.
DropFileResult parse_drop_file(std::string_view text, std::string_view file_name) {
  if (text.size() > kMaxDropFileBytes) return failure("the drop file is too large to be one");
  if (text.find('\0') != std::string_view::npos) return failure("the drop file holds zero bytes: it is no text");
  std::vector<std::string> lines = split_lines(text);
  if (lines.empty()) return failure("the drop file is empty");
  std::optional<DropFile::Kind> kind = kind_by_name(file_name);
  if (!kind) kind = kind_by_shape(lines);
  if (!kind)
    return failure("not a drop file this door reads: its name is none of DOOR32.SYS, DOOR.SYS, CHAIN.TXT, "
                   "DORINFOn.DEF, SFDOORS.DAT or CALLINFO.BBS, and its lines are shaped like none of them");
  switch (*kind) {
    case DropFile::Kind::Door32: return parse_door32(lines);
    case DropFile::Kind::DoorSys: return parse_door_sys(lines);
    case DropFile::Kind::ChainTxt: return parse_chain_txt(lines);
    case DropFile::Kind::DorInfo: return parse_dorinfo(lines, file_name);
    case DropFile::Kind::SfDoors: return parse_sfdoors(lines);
    case DropFile::Kind::CallInfo: return parse_callinfo(lines);
  }
  return failure("not a drop file this door reads");
}

}  // namespace platform
