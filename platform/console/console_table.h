// The table a board (or a door) sends its consoles in Table frames, and the
// report of a call in Status frames that the table's rows repeat: typed on
// both ends, JSON on the wire. A field an incoming frame lacks reads as the
// consoles have always read it (nothing, no, zero, message area 1, a last
// call "on line"), so a peer that sends less is still understood; the shape
// of a frame is checked by frame_json before any of it is read.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/console/call_console.h"
#include "platform/console/console_protocol.h"
#include "platform/storage/call_log.h"

namespace platform {

// One node as the table shows it; on the wire a free node's row says only its number and that it is free.
struct NodeRow {
  int node = 0;
  bool busy = false;
  CallReport call;               // what its call said last
  int64_t online = 0, idle = 0;  // seconds
  std::string transport, peer;
  int64_t pid = 0;
  bool operator==(const NodeRow &) const = default;
};

// The board's state for its consoles. Texts are UTF-8, as on the wire.
struct ConsoleTable {
  std::string sysdir, dial, ssh, sound, sysop;
  std::vector<NodeRow> nodes;
  // Newest first; of a call log's records only what a console shows goes out (no id, no peer).
  std::vector<CallRecord> last_calls;
  bool scroll_lock = false;
  int messages = 0, unread = 0;  // the sysop's, in the area below
  int msg_area = 1;
  bool operator==(const ConsoleTable &) const = default;
};

// The row of a node waiting for a caller, and of one whose call began at started: its clocks run from then and from the call's last key.
NodeRow free_row(int node);
NodeRow busy_row(int node, const CallReport &call, std::chrono::system_clock::time_point started);

// What the consoles show in a node's Where: the words of its call's state,
// with its place where the state has one ("WendaChat: paging", "WENDACFG").
std::string where_text(const CallReport &report);

// What a Table or a Status frame holds; nothing when the frame is not one or is misshapen.
std::optional<ConsoleTable> table_from_frame(const Frame &frame);
std::optional<CallReport> report_from_frame(const Frame &frame);

// Whether a Table's or a Status frame's JSON has the shape its type reads
// (frame_json asks); both come from the one list of each struct's fields.
bool table_json_fits(const nlohmann::json &j);
bool report_json_fits(const nlohmann::json &j);

// The JSON of each, as nlohmann's conversions find them; from_json takes a
// value of the shape frame_json lets through.
void to_json(nlohmann::json &j, const CallReport &report);
void from_json(const nlohmann::json &j, CallReport &report);
void to_json(nlohmann::json &j, const NodeRow &row);
void from_json(const nlohmann::json &j, NodeRow &row);
void to_json(nlohmann::json &j, const ConsoleTable &table);
void from_json(const nlohmann::json &j, ConsoleTable &table);

}  // namespace platform
