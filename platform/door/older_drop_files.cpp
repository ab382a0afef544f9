// Reading CHAIN.TXT, DORINFOn.DEF, SFDOORS.DAT and CALLINFO.BBS.
#include "platform/door/older_drop_files.h"

#include "platform/base/node_folders.h"
#include "platform/door/drop_file_fields.h"

namespace platform {
using namespace drop_fields;
namespace {
// A remote caller is on the board's line; these forms name it by a COM port at most.
void set_line(DropFile &d, bool local, int64_t port) {
  d.comm = local ? DropFile::Comm::Local : DropFile::Comm::Serial;
  d.handle = port;
  if (local) d.baud = 0;
}

// A complaint under the form's name.
DropFileResult failed(const char *form, const std::string &error) { return failure(std::string(form) + " " + error); }

// CALLINFO.BBS's line speeds by their code on line 2 (5 is a local call).
constexpr int64_t kCallInfoBauds[] = {2400, 300, 1200, 9600, 19200, 0};
constexpr int64_t kCallInfoLocal = 5;
}  // namespace

int dorinfo_node(std::string_view file_name) {
  std::string name = upper(std::string(file_name));
  if (name.size() == 12 && name.rfind("DORINFO", 0) == 0 && name.substr(8) == ".DEF") {
    char n = name[7];
    if (n >= '1' && n <= '9') return n - '0';
    if (n == '0') return 10;
    if (n >= 'A' && n <= 'Z') return 11 + (n - 'A');
    return 0;
  }
  if (name.rfind("DORINFO.", 0) == 0) {
    std::optional<int64_t> n = number(name.substr(8));
    if (n && *n >= 1 && *n <= kHighestNode) return static_cast<int>(*n);
  }
  return 0;
}

// CHAIN.TXT: handle (2), real name (3), rows (10), level (11), ANSI (14),
// seconds allowed (16), baud or "KB" for a local call (21), COM port (22).
DropFileResult parse_chain_txt(const std::vector<std::string> &lines) {
  if (std::string e = too_short("CHAIN.TXT", lines, 22); !e.empty()) return failure(e + " (the full form has 31)");
  DropFile d;
  d.kind = DropFile::Kind::ChainTxt;
  d.node_given = false;
  int64_t rows = 0, level = 0;
  // A board that keeps no real name leaves line 3 empty: the handle is the name then.
  bool real = !lines[2].empty();
  std::string error = read_name(real ? lines[2] : lines[1], real ? 3 : 2, d.name);
  if (error.empty()) error = read_number(lines, 10, "screen rows", 0, kMaxScreenLength, rows);
  if (error.empty()) error = read_number(lines, 11, "security level", 0, 65535, level);
  bool local = upper(lines[20]) == "KB";
  if (error.empty() && !local) error = read_number(lines, 21, "baud rate, or KB for a local call", 0, kMaxBaud, d.baud);
  if (!error.empty()) return failed("CHAIN.TXT", error);
  if (real) d.alias = read_alias(lines[1]);
  d.level = static_cast<uint16_t>(level);
  d.screen_length = static_cast<int>(rows);
  d.ansi = lines[13] == "1";
  d.seconds_left = seconds_left(lines[15], 1);
  set_line(d, local, lenient_number(lines[21]));
  return {d, ""};
}

// DORINFOn.DEF: COM port (4), "BAUD,N,8,1" (5), first and last name (7, 8),
// graphics (10), level (11), minutes left (12).
DropFileResult parse_dorinfo(const std::vector<std::string> &lines, std::string_view file_name) {
  if (std::string e = too_short("DORINFOn.DEF", lines, 12); !e.empty()) return failure(e + " (the full form has 13)");
  DropFile d;
  d.kind = DropFile::Kind::DorInfo;
  std::optional<int64_t> port = com_port(lines[3]);
  if (!port) port = number(lines[3]);
  if (!port) return failed("DORINFOn.DEF", at(4, "comm port") + "\"" + lines[3].substr(0, 40) + "\" is no COM port");
  std::optional<int64_t> baud = leading_number(lines[4]);
  if (!baud || *baud > kMaxBaud)
    return failed("DORINFOn.DEF", at(5, "baud rate") + "\"" + lines[4].substr(0, 40) + "\" starts with no baud rate");
  d.baud = *baud;
  std::string name = lines[6] + (lines[7].empty() ? "" : " " + lines[7]);
  int64_t graphics = 0, level = 0;
  std::string error = read_name(name, 7, d.name);
  if (error.empty()) error = read_number(lines, 10, "graphics", 0, 9, graphics);
  if (error.empty()) error = read_number(lines, 11, "security level", 0, 65535, level);
  if (!error.empty()) return failed("DORINFOn.DEF", error);
  d.ansi = graphics >= 1;  // ANSI, Avatar and what comes after all take ANSI
  d.level = static_cast<uint16_t>(level);
  d.seconds_left = seconds_left(lines[11], 60);
  set_line(d, *port == 0 || d.baud == 0, *port);
  // Boards that write DORINFO1.DEF on every node leave the node to the folder.
  int node = dorinfo_node(file_name);
  d.node = node > 0 ? node : 1;
  d.node_given = node > 1;
  return {d, ""};
}

// SFDOORS.DAT: name (2), baud, 0 local (5), COM port (6), minutes left (7),
// ANSI TRUE or FALSE (10), level (11), node (24).
DropFileResult parse_sfdoors(const std::vector<std::string> &lines) {
  if (std::string e = too_short("SFDOORS.DAT", lines, 11); !e.empty()) return failure(e);
  DropFile d;
  d.kind = DropFile::Kind::SfDoors;
  int64_t level = 0, node = 1;
  std::string error = read_name(lines[1], 2, d.name);
  if (error.empty()) error = read_number(lines, 5, "baud rate", 0, kMaxBaud, d.baud);
  if (error.empty()) error = read_number(lines, 11, "security level", 0, 65535, level);
  d.node_given = lines.size() >= 24;
  if (error.empty() && d.node_given) error = read_number(lines, 24, "node number", 1, kHighestNode, node);
  if (!error.empty()) return failed("SFDOORS.DAT", error);
  d.ansi = upper(lines[9]) == "TRUE";
  d.level = static_cast<uint16_t>(level);
  d.seconds_left = seconds_left(lines[6], 60);
  d.node = static_cast<int>(node);
  set_line(d, d.baud == 0, lenient_number(lines[5]));
  return {d, ""};
}

// CALLINFO.BBS: name (1), baud code (2), level (4), minutes left (5), COLOR
// or MONO (6), lines per page (23), LOCAL or REMOTE (28), COM port (29),
// line speed (31), node (35).
DropFileResult parse_callinfo(const std::vector<std::string> &lines) {
  if (std::string e = too_short("CALLINFO.BBS", lines, 29); !e.empty()) return failure(e + " (the full form has 36)");
  DropFile d;
  d.kind = DropFile::Kind::CallInfo;
  int64_t code = 0, level = 0, node = 1;
  std::string error = read_name(lines[0], 1, d.name);
  if (error.empty()) error = read_number(lines, 2, "baud code", 0, kCallInfoLocal, code);
  if (error.empty()) error = read_number(lines, 4, "security level", 0, 65535, level);
  if (error.empty() && !is_one_of(lines[27], {"LOCAL", "REMOTE"}))
    error = at(28, "LOCAL or REMOTE") + "\"" + lines[27].substr(0, 40) + "\" is neither";
  d.node_given = lines.size() >= 35;
  if (error.empty() && d.node_given) error = read_number(lines, 35, "node number", 1, kHighestNode, node);
  if (!error.empty()) return failed("CALLINFO.BBS", error);
  d.baud = kCallInfoBauds[code];
  if (lines.size() >= 31)
    if (std::optional<int64_t> speed = number(lines[30]); speed && *speed <= kMaxBaud) d.baud = *speed;
  d.level = static_cast<uint16_t>(level);
  d.seconds_left = seconds_left(lines[4], 60);
  d.ansi = upper(lines[5]) == "COLOR";
  int rows = lenient_number(lines[22]);
  d.screen_length = rows <= kMaxScreenLength ? rows : 0;
  d.node = static_cast<int>(node);
  std::optional<int64_t> port = com_port(lines[28]);
  set_line(d, code == kCallInfoLocal || upper(lines[27]) == "LOCAL", port ? *port : 0);
  return {d, ""};
}

}  // namespace platform
