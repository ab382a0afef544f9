// The consoles' table and a call's report, to and from their JSON.
#include "platform/console/console_table.h"

#include <algorithm>

namespace platform {
namespace {
using Json = nlohmann::json;
using Clock = std::chrono::system_clock;

// A moment as whole seconds of the Unix clock, as the wire has it.
int64_t unix_seconds(Clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Whole seconds of the Unix clock as a moment. Before 1970 is no key at all,
// as it always read; beyond the clock's range is its last moment, which still
// reads as a key pressed later than now.
Clock::time_point moment_of(int64_t seconds) {
  constexpr int64_t kLast = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
  return Clock::time_point(std::chrono::seconds(std::clamp<int64_t>(seconds, 0, kLast)));
}

// What a console shows of a logged call.
Json call_json(const CallRecord &r) {
  return {{"node", r.node}, {"caller", r.caller}, {"start", r.start},
          {"end", r.end},   {"how", r.how},       {"transport", r.transport}};
}

// A logged call as a console reads it: one that names no ending is still on.
CallRecord call_of(const Json &j) {
  CallRecord r;
  r.node = j.value("node", 0);
  r.caller = j.value("caller", std::string());
  r.start = j.value("start", std::string());
  r.end = j.value("end", std::string());
  r.how = j.value("how", std::string("on line"));
  r.transport = j.value("transport", std::string());
  return r;
}

// A control frame of one kind, its shape checked, as its type.
template <typename T>
std::optional<T> typed_frame(const Frame &frame, FrameKind kind) {
  if (frame.kind != kind) return std::nullopt;
  Json j = frame_json(frame);
  if (!j.is_object()) return std::nullopt;
  return j.get<T>();
}
}  // namespace

// A node waiting for a caller.
NodeRow free_row(int node) {
  NodeRow row;
  row.node = node;
  return row;
}

// A busy node's row, its clocks in whole seconds as a console shows them.
NodeRow busy_row(int node, const CallReport &call, Clock::time_point started) {
  Clock::time_point now = Clock::now();
  NodeRow row = free_row(node);
  row.busy = true;
  row.call = call;
  row.online = std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
  int64_t last_key = unix_seconds(call.last_key);
  row.idle = last_key > 0 ? std::max<int64_t>(0, unix_seconds(now) - last_key) : row.online;
  return row;
}

// A Table frame's table.
std::optional<ConsoleTable> table_from_frame(const Frame &frame) {
  return typed_frame<ConsoleTable>(frame, FrameKind::Table);
}

// A Status frame's report.
std::optional<CallReport> report_from_frame(const Frame &frame) {
  return typed_frame<CallReport>(frame, FrameKind::Status);
}

// A report's fields; the open page only while there is one.
void to_json(Json &j, const CallReport &r) {
  j = {{"caller", r.caller}, {"where", r.where}, {"reason", r.reason},
       {"paging", r.paging}, {"chat", r.chat},   {"local", r.local},
       {"last_key", unix_seconds(r.last_key)}};
  if (r.open_page) j["open_page"] = *r.open_page;
}

// A report from its fields, each missing one empty, off or never.
void from_json(const Json &j, CallReport &r) {
  r.caller = j.value("caller", std::string());
  r.where = j.value("where", std::string());
  r.reason = j.value("reason", std::string());
  r.paging = j.value("paging", false);
  r.chat = j.value("chat", false);
  r.local = j.value("local", false);
  auto page = j.find("open_page");
  r.open_page = page == j.end() ? std::nullopt : std::optional<std::string>(page->get<std::string>());
  r.last_key = moment_of(j.value("last_key", int64_t{0}));
}

// A busy row is its call's report and the board's own word on it, side by side.
void to_json(Json &j, const NodeRow &row) {
  j = {{"node", row.node}, {"busy", row.busy}};
  if (!row.busy) return;
  j.update(Json(row.call));
  j["online"] = row.online;
  j["idle"] = row.idle;
  j["transport"] = row.transport;
  j["peer"] = row.peer;
  j["pid"] = row.pid;
}

// A row from its fields; the call's are read whether or not the node is busy, as a console always read them.
void from_json(const Json &j, NodeRow &row) {
  row.node = j.value("node", 0);
  row.busy = j.value("busy", false);
  from_json(j, row.call);
  row.online = j.value("online", int64_t{0});
  row.idle = j.value("idle", int64_t{0});
  row.transport = j.value("transport", std::string());
  row.peer = j.value("peer", std::string());
  row.pid = j.value("pid", int64_t{0});
}

// The whole table.
void to_json(Json &j, const ConsoleTable &t) {
  Json calls = Json::array();
  for (const CallRecord &r : t.last_calls) calls.push_back(call_json(r));
  j = {{"sysdir", t.sysdir},      {"dial", t.dial},           {"ssh", t.ssh},           {"nodes", t.nodes},
       {"last_calls", calls},     {"scroll_lock", t.scroll_lock}, {"sound", t.sound},   {"messages", t.messages},
       {"unread", t.unread},      {"sysop", t.sysop},         {"msg_area", t.msg_area}};
}

// The table from its fields, each missing one as a console has always read it.
void from_json(const Json &j, ConsoleTable &t) {
  t.sysdir = j.value("sysdir", std::string());
  t.dial = j.value("dial", std::string());
  t.ssh = j.value("ssh", std::string());
  t.sound = j.value("sound", std::string());
  t.sysop = j.value("sysop", std::string());
  t.nodes = j.value("nodes", std::vector<NodeRow>());
  t.last_calls.clear();
  auto calls = j.find("last_calls");
  if (calls != j.end())
    for (const Json &c : *calls) t.last_calls.push_back(call_of(c));
  t.scroll_lock = j.value("scroll_lock", false);
  t.messages = j.value("messages", 0);
  t.unread = j.value("unread", 0);
  t.msg_area = j.value("msg_area", 1);
}

}  // namespace platform
