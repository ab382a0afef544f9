// Reading DOOR32.SYS and DOOR.SYS.
#include "platform/door/drop_file.h"

#include <cctype>
#include <vector>

#include "platform/base/node_folders.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {
// Lines the forms must have: DOOR32.SYS has 11; DOOR.SYS has 52 in its full
// form and 31 in the old one, and the fields read end on line 21.
constexpr size_t kDoor32Lines = 11;
constexpr size_t kDoorSysLinesRead = 21;
// A drop file is a few hundred bytes; anything this large is something else.
constexpr size_t kMaxDropFileBytes = 64 * 1024;
constexpr int64_t kMaxBaud = 1000000000;
constexpr int64_t kMaxHandle = 1 << 20;
constexpr int64_t kMaxScreenLength = 255;

// The text cut into lines, CR LF or LF, blanks around each line dropped, a DOS end-of-file mark ignored.
std::vector<std::string> split_lines(std::string_view text) {
  if (size_t eof = text.find('\x1a'); eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    lines.emplace_back(line);
  }
  return lines;
}

// A whole decimal number, or nothing.
std::optional<int64_t> number(const std::string &text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The next code point of UTF-8 text at i, or -1 when the bytes are no UTF-8.
int32_t utf8_next(const std::string &s, size_t &i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = (b >= 0xf0 && b < 0xf5) ? 3 : (b >= 0xe0 && b < 0xf0) ? 2 : (b >= 0xc2 && b < 0xe0) ? 1 : -1;
  if (extra < 0) return -1;
  int32_t cp = b & (0x3f >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return -1;
    cp = cp << 6 | (static_cast<unsigned char>(s[i++]) & 0x3f);
  }
  return cp;
}

// A name written in UTF-8 (a board on a modern system) becomes code page 437,
// as the host keeps names; bytes that are no UTF-8 are code page 437 already.
std::string name_in_cp437(const std::string &name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    int32_t cp = utf8_next(name, i);
    int byte = cp < 0 ? -1 : cp < 0x80 ? cp : cp437_from_unicode(static_cast<char32_t>(cp));
    if (byte < 0) return name;
    out += static_cast<char>(byte);
  }
  return out;
}

// A parse that failed with the reason.
DropFileResult failure(const std::string &why) { return {std::nullopt, why}; }

// "line N (what): " in front of a complaint.
std::string at(size_t line, const char *what) { return "line " + std::to_string(line) + " (" + what + "): "; }

// Read a number of lines[n - 1] within [low, high] into out; an error text otherwise.
std::string read_number(const std::vector<std::string> &lines, size_t n, const char *what, int64_t low, int64_t high,
                        int64_t &out) {
  std::optional<int64_t> value = number(lines[n - 1]);
  if (!value) return at(n, what) + "\"" + lines[n - 1].substr(0, 40) + "\" is not a number";
  if (*value < low || *value > high)
    return at(n, what) + std::to_string(*value) + " is out of range " + std::to_string(low) + "-" + std::to_string(high);
  out = *value;
  return "";
}

// A number the modules never see: what is no number counts as 0.
int lenient_number(const std::string &text) {
  std::optional<int64_t> value = number(text);
  return value && *value < 1000000 ? static_cast<int>(*value) : 0;
}

// The caller's name: present, no control characters, within the host's field.
std::string read_name(const std::string &raw, size_t n, std::string &out) {
  if (raw.empty()) return at(n, "caller's name") + "empty";
  for (unsigned char c : raw)
    if (c < 0x20 || c == 0x7f) return at(n, "caller's name") + "holds control characters";
  out = name_in_cp437(raw);
  if (out.size() > kDropNameLimit)
    return at(n, "caller's name") + "longer than " + std::to_string(kDropNameLimit) + " characters";
  return "";
}

// An alias is only shown, never relied on: one that does not fit is dropped.
std::string read_alias(const std::string &raw) {
  std::string alias;
  return read_name(raw, 0, alias).empty() ? alias : "";
}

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
  d.minutes_left = lenient_number(lines[8]);
  d.ansi = emulation >= 1;  // ANSI, Avatar, RIP and the most a terminal can do all take ANSI
  d.node = static_cast<int>(node);
  return {d, ""};
}

// The port of a DOOR.SYS first line ("COM1:", "COM0:" local), or nothing.
std::optional<int64_t> com_port(const std::string &line) {
  if (line.size() < 4 || std::toupper(static_cast<unsigned char>(line[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(line[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(line[2])) != 'M')
    return std::nullopt;
  std::string digits = line.substr(3);
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  std::optional<int64_t> port = number(digits);
  if (!port || *port > kMaxHandle) return std::nullopt;
  return port;
}

// DOOR.SYS: port, baud, node (4), name (10), level (15), minutes (19), graphics (20), page length (21), alias (36).
DropFileResult parse_door_sys(const std::vector<std::string> &lines) {
  if (lines.size() < kDoorSysLinesRead)
    return failure("DOOR.SYS has " + std::to_string(lines.size()) +
                   " lines; it needs at least 21 (the full form has 52)");
  DropFile d;
  d.kind = DropFile::Kind::DoorSys;
  d.handle = *com_port(lines[0]);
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
  d.minutes_left = lenient_number(lines[18]);
  std::string graphics = lines[19];
  for (char &c : graphics) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  d.ansi = graphics.rfind("GR", 0) == 0 || graphics.rfind("RIP", 0) == 0;
  d.screen_length = static_cast<int>(screen);
  if (lines.size() >= 36) d.alias = read_alias(lines[35]);
  return {d, ""};
}
}  // namespace

// Tell the two forms apart by their first line, then read the one it is.
DropFileResult parse_drop_file(std::string_view text) {
  if (text.size() > kMaxDropFileBytes) return failure("the drop file is too large to be one");
  if (text.find('\0') != std::string_view::npos) return failure("the drop file holds zero bytes: it is no text");
  std::vector<std::string> lines = split_lines(text);
  if (lines.empty()) return failure("the drop file is empty");
  if (com_port(lines[0])) return parse_door_sys(lines);
  if (lines[0].size() == 1 && std::isdigit(static_cast<unsigned char>(lines[0][0]))) return parse_door32(lines);
  return failure("not a drop file this door reads: line 1 is neither a DOOR32.SYS comm type (0, 1 or 2) "
                 "nor a DOOR.SYS port (COM1: or COM0:)");
}

}  // namespace platform
