// The consoles' table and a call's report on the wire: what a board sends
// comes back field for field, a table as boards have always sent it goes out
// again byte for byte, and what a peer leaves out reads as the consoles have
// always read it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/console/console_table.h"

namespace {
using platform::CallReport;
using platform::ConsoleTable;
using platform::Frame;
using platform::FrameKind;
using platform::NodeRow;
using Clock = std::chrono::system_clock;

// A Table frame's payload read as a console reads it.
ConsoleTable read_table(const std::string &payload) {
  std::optional<ConsoleTable> t = platform::table_from_frame(Frame{FrameKind::Table, payload});
  EXPECT_TRUE(t) << payload;
  return t.value_or(ConsoleTable{});
}

// A board's table: a call paging with its page open, a caller logging in, a free node, the last calls.
ConsoleTable board_table() {
  ConsoleTable t;
  t.sysdir = "/srv/board";
  t.dial = "telnet 127.0.0.1 2323";
  t.ssh = "SSH: port 2222 (key SHA256:abc)";
  t.sound = "on";
  t.sysop = "Zoë Sysop";
  t.scroll_lock = true;
  t.messages = 4;
  t.unread = 2;
  t.msg_area = 3;
  NodeRow paging = platform::free_row(1);
  paging.busy = true;
  paging.call.caller = "Carla Caller";
  paging.call.state = platform::CallState::Paging;
  paging.call.reason = "Help with Zmodem";
  paging.call.open_page = "Help with Zmodem";
  paging.call.last_key = Clock::time_point(std::chrono::seconds(1798225200));
  paging.online = 75;
  paging.idle = 12;
  paging.transport = "telnet";
  paging.peer = "127.0.0.1:40000";
  paging.pid = 4242;
  NodeRow login = paging;
  login.node = 2;
  login.call = CallReport{};
  login.call.state = platform::CallState::Login;
  login.call.local = true;
  login.transport = "local";
  login.peer.clear();
  t.nodes = {paging, login, platform::free_row(3)};
  platform::CallRecord on{0, 1, "Carla Caller", "telnet", "", "2026-12-25 19:00:00", "", ""};
  platform::CallRecord over{0, 3, "", "ssh", "", "2026-12-25 18:00:00", "2026-12-25 18:05:00", "hung up"};
  t.last_calls = {on, over};
  return t;
}

// Struct to JSON and back loses nothing a console reads, for a board's table
// and a door's; a call's report does the same through a Status frame.
TEST(ConsoleTable, RoundTripsFieldForField) {
  ConsoleTable door;
  door.sysdir = "/srv/board";
  door.dial = "door";
  door.nodes = {platform::free_row(1), board_table().nodes[0]};
  door.nodes[1].node = 2;
  door.nodes[1].transport = "door";
  for (const ConsoleTable &t : {board_table(), door, ConsoleTable{}}) {
    nlohmann::json wire = t;
    EXPECT_EQ(read_table(wire.dump()), t) << wire.dump();
  }
  for (const NodeRow &row : board_table().nodes) {
    std::string payload = nlohmann::json(row.call).dump();
    EXPECT_EQ(platform::report_from_frame(Frame{FrameKind::Status, payload}), row.call) << payload;
  }
}

// A table as a board sent it before calls told their state (a node free, a
// node busy with every field its call reported and the board's own) goes out
// again as it came, with the state read from it beside; one that tells the
// state goes out byte for byte.
TEST(ConsoleTable, BoardsTableGoesOutByteForByte) {
  const std::string before =
      R"({"dial":"telnet 127.0.0.1 2323","last_calls":[{"caller":"Carla Caller","end":"","how":"","node":1,)"
      R"("start":"2026-12-25 19:00:00","transport":"telnet"}],"messages":3,"msg_area":1,"nodes":[{"busy":true,)"
      R"("caller":"Carla Caller","chat":false,"idle":5,"last_key":1798225200,"local":false,"node":1,"online":60,)"
      R"("open_page":"Help","paging":true,"peer":"127.0.0.1:40000","pid":4242,"reason":"Help",)"
      R"("transport":"telnet","where":"WendaChat: paging"},{"busy":false,"node":2}],"scroll_lock":false,)"
      R"("sound":"on","ssh":"","sysdir":"/b","sysop":"The Sysop","unread":1})";
  nlohmann::json again = read_table(before);
  EXPECT_EQ(again["nodes"][0]["state"], "paging");
  EXPECT_EQ(again["nodes"][0]["place"], "");
  std::string now = again.dump();
  again["nodes"][0].erase("state");
  again["nodes"][0].erase("place");
  EXPECT_EQ(again.dump(), before);
  EXPECT_EQ(nlohmann::json(read_table(now)).dump(), now);

  std::string status = R"({"caller":"Carla","chat":true,"last_key":1798225200,"local":false,"paging":false,)"
                       R"("place":"","reason":"","state":"chat","where":"WendaChat: chat"})";
  EXPECT_EQ(nlohmann::json(*platform::report_from_frame(Frame{FrameKind::Status, status})).dump(), status);
}

// Each state shows as the consoles have always shown it (the table's Where,
// the browser's list, an older console's "where"), pages or chats as it
// says, and comes back from a Status frame as it went.
TEST(ConsoleTable, StatesShowTheirWords) {
  using platform::CallState;
  struct Case {
    CallState state;
    const char *place, *shown;
  } cases[] = {
      {CallState::Login, "", "login"},
      {CallState::HostMenu, "", "host menu"},
      {CallState::Module, "WENDACFG", "WENDACFG"},
      {CallState::Reason, "", "WendaChat: reason"},
      {CallState::Paging, "", "WendaChat: paging"},
      {CallState::Chat, "", "WendaChat: chat"},
      {CallState::Message, "", "WendaChat: message"},
      {CallState::Closing, "", "WendaChat: closing"},
      {CallState::Door, "WENDACHAT", "door: WENDACHAT"},
      {CallState::Unknown, "at the gate", "at the gate"},
  };
  for (const Case &c : cases) {
    CallReport r;
    r.state = c.state;
    r.place = c.place;
    EXPECT_EQ(platform::where_text(r), c.shown);
    nlohmann::json wire = r;
    EXPECT_EQ(wire["where"], c.shown);
    EXPECT_EQ(wire["paging"], c.state == CallState::Paging) << c.shown;
    EXPECT_EQ(wire["chat"], c.state == CallState::Chat) << c.shown;
    EXPECT_EQ(platform::report_from_frame(Frame{FrameKind::Status, wire.dump()}), r) << wire.dump();
  }
}

// A call that tells no state (an older one), or a state this build does not
// know, is read from what it shows: its paging and its chat, else its words.
TEST(ConsoleTable, ReportsWithoutAKnownStateReadFromTheirWords) {
  using platform::CallState;
  struct Case {
    const char *status;
    CallState state;
    const char *shown;
  } cases[] = {
      {R"({"where":"WendaChat: paging","paging":true})", CallState::Paging, "WendaChat: paging"},
      {R"({"where":"WendaChat: chat","chat":true})", CallState::Chat, "WendaChat: chat"},
      {R"({"where":"host menu"})", CallState::Unknown, "host menu"},
      {R"({"state":"away","where":"out for tea","place":"tea"})", CallState::Unknown, "out for tea"},
      {R"({"state":"away","where":"ringing","paging":true})", CallState::Paging, "WendaChat: paging"},
      {R"({"state":"module","place":"WENDACFG","where":"anything"})", CallState::Module, "WENDACFG"},
  };
  for (const Case &c : cases) {
    std::optional<CallReport> r = platform::report_from_frame(Frame{FrameKind::Status, c.status});
    ASSERT_TRUE(r) << c.status;
    EXPECT_EQ(r->state, c.state) << c.status;
    EXPECT_EQ(platform::where_text(*r), c.shown) << c.status;
  }
  for (const char *misshapen : {R"({"state":3})", R"({"place":false})", R"({"where":7})", R"({"chat":"yes"})"})
    EXPECT_FALSE(platform::report_from_frame(Frame{FrameKind::Status, misshapen})) << misshapen;
}

// Whatever a frame leaves out reads as a console read it: no text, off, zero,
// message area 1, a last call without an ending still on line, a call with no
// key yet (or one before 1970) idle since it began.
TEST(ConsoleTable, MissingFieldsReadAsTheyAlwaysDid) {
  ConsoleTable t = read_table(R"({"nodes":[{}, {"node":2,"busy":true,"paging":true}],"last_calls":[{}]})");
  EXPECT_EQ(t.sysdir, "");
  EXPECT_EQ(t.sysop, "");
  EXPECT_FALSE(t.scroll_lock);
  EXPECT_EQ(t.messages, 0);
  EXPECT_EQ(t.msg_area, 1);
  ASSERT_EQ(t.nodes.size(), 2u);
  EXPECT_EQ(t.nodes[0], platform::free_row(0));
  EXPECT_TRUE(t.nodes[1].call.paging());
  EXPECT_EQ(t.nodes[1].call.caller, "");
  EXPECT_EQ(t.nodes[1].online, 0);
  ASSERT_EQ(t.last_calls.size(), 1u);
  EXPECT_EQ(t.last_calls[0].how, "on line");
  EXPECT_EQ(t.last_calls[0].node, 0);
  EXPECT_EQ(read_table("{}"), ConsoleTable{});

  struct Case {
    const char *status;
    int64_t idle;  // of a call that began 100 s ago
  } cases[] = {
      {"{}", 100},
      {R"({"last_key":-5})", 100},
      {R"({"last_key":0})", 100},
      {R"({"last_key":9223372036854775807})", 0},  // a key later than now is no idle time
  };
  for (const Case &c : cases) {
    std::optional<CallReport> r = platform::report_from_frame(Frame{FrameKind::Status, c.status});
    ASSERT_TRUE(r) << c.status;
    EXPECT_FALSE(r->open_page) << c.status;
    NodeRow row = platform::busy_row(5, *r, Clock::now() - std::chrono::seconds(100));
    EXPECT_EQ(row.online, 100) << c.status;
    EXPECT_EQ(row.idle, c.idle) << c.status;
  }
  CallReport typed;
  typed.last_key = Clock::now() - std::chrono::seconds(30);
  EXPECT_NEAR(static_cast<double>(platform::busy_row(1, typed, Clock::now() - std::chrono::seconds(90)).idle), 30, 1);
}

// A frame of another kind, or one misshapen, is no table and no report.
TEST(ConsoleTable, MisshapenFramesAreNone) {
  for (const Frame &f : {Frame{FrameKind::Table, R"({"nodes":[{"busy":"yes"}]})"}, Frame{FrameKind::Table, "{"},
                         Frame{FrameKind::Table, R"({"last_calls":[{"how":7}]})"},
                         Frame{FrameKind::Status, R"({"nodes":[]})"}})
    EXPECT_FALSE(platform::table_from_frame(f)) << f.payload;
  for (const Frame &f : {Frame{FrameKind::Status, R"({"open_page":null})"}, Frame{FrameKind::Table, "{}"}})
    EXPECT_FALSE(platform::report_from_frame(f)) << f.payload;
}
}  // namespace
