// The consoles' table and a call's report, to and from their JSON.
#include "platform/console/console_table.h"

#include <algorithm>

#include "platform/console/json_fields.h"

namespace platform {
using json_fields::field;
using json_fields::Json;
using json_fields::ObjectWire;
using json_fields::Wire;

namespace {
// Each state: its name on the wire, the words a console shows for it, and
// whether the report's place follows them.
struct StateWords {
  CallState state;
  const char *name, *text;
  bool placed;
};
constexpr StateWords kStateWords[] = {
    {CallState::Unknown, "unknown", "", true},
    {CallState::Login, "login", "login", false},
    {CallState::HostMenu, "menu", "host menu", false},
    {CallState::Module, "module", "", true},
    {CallState::Reason, "reason", "WendaChat: reason", false},
    {CallState::Paging, "paging", "WendaChat: paging", false},
    {CallState::Chat, "chat", "WendaChat: chat", false},
    {CallState::Message, "message", "WendaChat: message", false},
    {CallState::Closing, "closing", "WendaChat: closing", false},
    {CallState::Door, "door", "door: ", true},
};

// The words of a state (an unknown one's are those of Unknown).
const StateWords &words_of(CallState state) {
  for (const StateWords &w : kStateWords)
    if (w.state == state) return w;
  return kStateWords[0];
}

}  // namespace

namespace json_fields {
// What a console shows of a logged call (no id, no peer); one that names no ending is still on.
struct CallRecordFields {
  static constexpr std::tuple fields{field("node", &CallRecord::node),   field("caller", &CallRecord::caller),
                                     field("start", &CallRecord::start), field("end", &CallRecord::end),
                                     field("how", &CallRecord::how),     field("transport", &CallRecord::transport)};
  static CallRecord missing() {
    CallRecord r;
    r.how = "on line";
    return r;
  }
};
template <>
struct Wire<CallRecord> : ObjectWire<CallRecord, CallRecordFields> {};

// A state by its name; one this build does not know is Unknown.
template <>
struct Wire<CallState> {
  static bool fits(const Json &j) { return j.is_string(); }
  static Json to(CallState state) { return words_of(state).name; }
  static void from(const Json &j, CallState &state) {
    state = CallState::Unknown;
    for (const StateWords &w : kStateWords)
      if (j.get_ref<const std::string &>() == w.name) state = w.state;
  }
};

// A call's report; the open page only while there is one.
struct CallReportFields {
  static constexpr std::tuple fields{field("caller", &CallReport::caller), field("state", &CallReport::state),
                                     field("place", &CallReport::place),   field("reason", &CallReport::reason),
                                     field("local", &CallReport::local),   field("open_page", &CallReport::open_page),
                                     field("last_key", &CallReport::last_key)};
  static CallReport missing() { return {}; }
};

// What older consoles (and the browser's, through the web console) show of
// a call, made from its state: the words, and whether it pages or chats.
struct Shown {
  std::string where;
  bool paging = false, chat = false;
};
struct ShownFields {
  static constexpr std::tuple fields{field("where", &Shown::where), field("paging", &Shown::paging),
                                     field("chat", &Shown::chat)};
  static Shown missing() { return {}; }
};

// A report goes out with what it shows beside its state; one from a peer
// that tells no state (or one this build does not know) is read from what
// it shows.
template <>
struct Wire<CallReport> {
  using Typed = ObjectWire<CallReport, CallReportFields>;
  using Words = ObjectWire<Shown, ShownFields>;
  static bool fits(const Json &j) { return Typed::fits(j) && Words::fits(j); }
  static Json to(const CallReport &r) {
    Json j = Typed::to(r);
    j.update(Words::to(Shown{where_text(r), r.paging(), r.chat()}));
    return j;
  }
  static void from(const Json &j, CallReport &r) {
    Typed::from(j, r);
    if (r.state != CallState::Unknown) return;
    Shown shown;
    Words::from(j, shown);
    if (shown.paging) r.state = CallState::Paging;
    else if (shown.chat) r.state = CallState::Chat;
    else r.place = shown.where;
  }
};

// A row's own fields: which node and whether busy, then the board's word on a busy one's call.
struct RowFields {
  static constexpr std::tuple fields{field("node", &NodeRow::node), field("busy", &NodeRow::busy)};
  static NodeRow missing() { return {}; }
};
struct BusyRowFields {
  static constexpr std::tuple fields{field("online", &NodeRow::online), field("idle", &NodeRow::idle),
                                     field("transport", &NodeRow::transport), field("peer", &NodeRow::peer),
                                     field("pid", &NodeRow::pid)};
  static NodeRow missing() { return {}; }
};
// A busy row is its call's report and the board's own word on it, side by
// side in one object; a free row says only its number and that it is free.
// The call's fields are read whether or not the node is busy, as a console always read them.
template <>
struct Wire<NodeRow> {
  static bool fits(const Json &j) {
    return ObjectWire<NodeRow, RowFields>::fits(j) && ObjectWire<NodeRow, BusyRowFields>::fits(j) &&
           Wire<CallReport>::fits(j);
  }
  static Json to(const NodeRow &row) {
    Json j = ObjectWire<NodeRow, RowFields>::to(row);
    if (!row.busy) return j;
    j.update(Wire<CallReport>::to(row.call));
    j.update(ObjectWire<NodeRow, BusyRowFields>::to(row));
    return j;
  }
  static void from(const Json &j, NodeRow &row) {
    ObjectWire<NodeRow, RowFields>::from(j, row);
    ObjectWire<NodeRow, BusyRowFields>::read(j, row);
    Wire<CallReport>::from(j, row.call);
  }
};

// The whole table; each field it lacks reads as a console has always read it.
struct TableFields {
  static constexpr std::tuple fields{
      field("sysdir", &ConsoleTable::sysdir),     field("dial", &ConsoleTable::dial),
      field("ssh", &ConsoleTable::ssh),           field("sound", &ConsoleTable::sound),
      field("sysop", &ConsoleTable::sysop),       field("nodes", &ConsoleTable::nodes),
      field("last_calls", &ConsoleTable::last_calls), field("scroll_lock", &ConsoleTable::scroll_lock),
      field("messages", &ConsoleTable::messages), field("unread", &ConsoleTable::unread),
      field("msg_area", &ConsoleTable::msg_area)};
  static ConsoleTable missing() { return {}; }
};
template <>
struct Wire<ConsoleTable> : ObjectWire<ConsoleTable, TableFields> {};
}  // namespace json_fields

namespace {
using Clock = std::chrono::system_clock;

// A moment as whole seconds of the Unix clock, as the wire has it.
int64_t unix_seconds(Clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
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

// The words of the state, and the place after them where it has one.
std::string where_text(const CallReport &report) {
  const StateWords &w = words_of(report.state);
  return w.placed ? w.text + report.place : std::string(w.text);
}

// Whether a Table's or a Status frame's JSON has the shape its type reads.
bool table_json_fits(const Json &j) { return Wire<ConsoleTable>::fits(j); }
bool report_json_fits(const Json &j) { return Wire<CallReport>::fits(j); }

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

// The JSON of each, from its field list.
void to_json(Json &j, const CallReport &report) { j = Wire<CallReport>::to(report); }
void from_json(const Json &j, CallReport &report) { Wire<CallReport>::from(j, report); }
void to_json(Json &j, const NodeRow &row) { j = Wire<NodeRow>::to(row); }
void from_json(const Json &j, NodeRow &row) { Wire<NodeRow>::from(j, row); }
void to_json(Json &j, const ConsoleTable &table) { j = Wire<ConsoleTable>::to(table); }
void from_json(const Json &j, ConsoleTable &table) { Wire<ConsoleTable>::from(j, table); }

}  // namespace platform
