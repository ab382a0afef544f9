// The console protocol's frames: what a peer sends in pieces comes out
// whole, a screen survives the trip, and a stream that lies about a
// frame's length is broken off instead of being waited on.
#include <gtest/gtest.h>

#include "platform/console/console_order.h"
#include "platform/console/console_protocol.h"

namespace {
using platform::Frame;
using platform::FrameKind;
using platform::FrameReader;

// Frames fed one byte at a time come out whole and in order.
TEST(ConsoleProtocol, FramesSplitAnywhereComeOutWhole) {
  std::string stream = platform::json_frame(FrameKind::Order, {{"do", "view"}, {"node", 3}}) +
                       platform::keys_frame(3, std::string("a\x00\xff" "b", 4)) + platform::bell_frame(250);
  FrameReader reader;
  std::vector<Frame> frames;
  for (char c : stream) {
    reader.feed(std::string_view(&c, 1));
    while (auto f = reader.next()) frames.push_back(*f);
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(platform::frame_json(frames[0]).value("node", 0), 3);
  EXPECT_EQ(platform::frame_node(frames[1]), 3);
  EXPECT_EQ(platform::frame_keys(frames[1]), std::string_view("a\x00\xff" "b", 4));
  EXPECT_EQ(frames[2].kind, FrameKind::Bell);
  EXPECT_EQ(platform::frame_node(frames[2]), 250);
}

// A node's local screen, cells, colours and cursor, arrives as it was.
TEST(ConsoleProtocol, ScreenRoundTrip) {
  platform::Screen screen;
  screen.write("\x0c\x04Paging\x07 the \xcd\xcd sysop\x0a\x0a  here");
  FrameReader reader;
  reader.feed(platform::screen_frame(7, screen));
  auto frame = reader.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(platform::frame_node(*frame), 7);
  platform::Screen copy;
  ASSERT_TRUE(platform::screen_from_frame(*frame, copy));
  for (int r = 0; r < platform::kRows; ++r) {
    EXPECT_EQ(copy.row_text(r), screen.row_text(r)) << r;
    EXPECT_EQ(copy.row_attrs(r), screen.row_attrs(r)) << r;
  }
  EXPECT_EQ(copy.cursor_column(), screen.cursor_column());
  EXPECT_EQ(copy.cursor_row(), screen.cursor_row());
  Frame short_frame{FrameKind::Screen, frame->payload.substr(0, 100)};
  EXPECT_FALSE(platform::screen_from_frame(short_frame, copy)) << "a cut screen is refused";
}

// A length of zero or beyond the limit breaks the stream; nothing after it is read.
TEST(ConsoleProtocol, ImpossibleLengthBreaksTheStream) {
  for (std::string head : {std::string("\x00\x00\x00\x00", 4), std::string("\xff\xff\xff\x7f", 4)}) {
    FrameReader reader;
    reader.feed(head + "\x01" + platform::bell_frame(1));
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.broken());
    reader.feed(platform::bell_frame(1));
    EXPECT_FALSE(reader.next());
  }
}
}  // namespace

namespace {
// A control frame reads as JSON only in the shape its kind has, both ways:
// what the board takes from a console or a call, what a console takes from
// the board. Every misshapen one is a discarded value, never a throw later.
TEST(ConsoleProtocol, ControlFramesAreCheckedAgainstTheirKind) {
  struct Case {
    FrameKind kind;
    std::string payload;
    bool readable;
  };
  const Case cases[] = {
      {FrameKind::Order, R"({"do":"view","node":2})", true},
      {FrameKind::Order, R"({"do":"scroll","on":true})", true},
      {FrameKind::Order, R"({"do":"notice","text":"Every node is busy."})", true},
      {FrameKind::Order, R"({"do":5})", false},
      {FrameKind::Order, R"({"do":"view","node":"2"})", false},
      {FrameKind::Order, R"({"do":"view","node":2.5})", false},
      {FrameKind::Order, R"({"do":"scroll","on":1})", false},
      {FrameKind::Order, R"({"node":2})", false},
      {FrameKind::Order, R"("view")", false},
      {FrameKind::Order, "{", false},
      {FrameKind::Status, R"({"caller":"Carla","paging":true,"last_key":5})", true},
      {FrameKind::Status, R"({"caller":7})", false},
      {FrameKind::Status, R"({"last_key":"soon"})", false},
      {FrameKind::End, R"({"how":"goodbye"})", true},
      {FrameKind::End, R"({"how":null})", false},
      {FrameKind::Hello, R"({"version":1,"sysdir":"/b"})", true},
      {FrameKind::Hello, R"({"refused":false})", false},
      {FrameKind::Table, R"({"nodes":[{"node":1,"busy":true,"caller":"Carla"}],"last_calls":[]})", true},
      {FrameKind::Table, R"({"nodes":"four"})", false},
      {FrameKind::Table, R"({"nodes":[1]})", false},
      {FrameKind::Table, R"({"nodes":[{"busy":"yes"}]})", false},
      {FrameKind::Table, R"({"last_calls":[{"start":0}]})", false},
      {FrameKind::Table, R"({"messages":"3"})", false},
      {FrameKind::Keys, R"({"do":"view"})", false},
      {FrameKind::Chat, R"({"what":"typing","side":"caller","text":"hel"})", true},
      {FrameKind::Chat, R"({"what":"line","side":"sysop","text":"hello","node":3})", true},
      {FrameKind::Chat, R"({"what":"open"})", true},
      {FrameKind::Chat, R"({"side":"caller","text":"no what"})", false},
      {FrameKind::Chat, R"({"what":"line","text":7})", false},
      {FrameKind::Chat, R"({"what":"line","side":["caller"]})", false},
      {FrameKind::Chat, R"({"what":"line","node":"1"})", false},
  };
  for (const Case &c : cases) {
    nlohmann::json value = platform::frame_json(Frame{c.kind, c.payload});
    EXPECT_EQ(value.is_object(), c.readable) << c.payload;
    if (!c.readable) {
      EXPECT_TRUE(value.is_discarded()) << c.payload;
    }
  }
}
}  // namespace

namespace {
using platform::Order;
// Each order reads as its kind from the JSON a console, the board or a call
// sends (the browser's console and older consoles among them), and goes out
// as that JSON again. Scroll Lock's toggle and set are told apart by "on".
TEST(ConsoleProtocol, OrdersAreTypedBothWays) {
  struct Case {
    const char *payload;
    std::optional<Order> order;
  };
  const Case cases[] = {
      {R"({"do":"view","node":2})", Order{Order::Kind::View, 2}},
      {R"({"do":"view","node":0})", Order{Order::Kind::View, 0}},
      {R"({"do":"hangup","node":3})", Order{Order::Kind::HangUp, 3}},
      {R"({"do":"hangup"})", Order{Order::Kind::HangUp}},
      {R"({"do":"lockout","node":1})", Order{Order::Kind::LockOut, 1}},
      {R"({"do":"local"})", Order{Order::Kind::Local}},
      {R"({"do":"scroll"})", Order{Order::Kind::ScrollToggle}},
      {R"({"do":"scroll","on":false})", Order{Order::Kind::ScrollSet, 0, false}},
      {R"({"do":"scroll","on":true})", Order{Order::Kind::ScrollSet, 0, true}},
      {R"({"do":"stop"})", Order{Order::Kind::Stop}},
      {R"({"do":"watch","on":true})", Order{Order::Kind::Watch, 0, true}},
      {R"({"do":"notice","text":"Every node is busy."})", Order{Order::Kind::Notice, 0, false, "Every node is busy."}},
      {R"({"do":"shell done","node":2,"text":""})", Order{Order::Kind::ShellDone, 2}},
      {R"({"do":"alert","setting":"PageCommand","caller":"Carla","text":"Help"})", [] {
         Order alert{Order::Kind::Alert, 0, false, "Help"};
         alert.setting = "PageCommand", alert.caller = "Carla";
         return alert;
       }()},
      {R"({"do":"dance"})", std::nullopt},
      {R"({"do":"view","node":"2"})", std::nullopt},
      {R"({"node":2})", std::nullopt},
  };
  for (const Case &c : cases) {
    std::optional<Order> got = platform::order_from_frame(Frame{FrameKind::Order, c.payload});
    EXPECT_EQ(got, c.order) << c.payload;
    if (!got) continue;
    std::string bytes = platform::order_frame(*got);
    EXPECT_EQ(nlohmann::json::parse(bytes.substr(5)), nlohmann::json::parse(c.payload)) << c.payload;
  }
  EXPECT_FALSE(platform::order_from_frame(Frame{FrameKind::Keys, R"({"do":"stop"})"}));
  // A field its kind does not have is none of the order's, and does not go out again.
  for (const char *extra : {R"({"do":"stop","node":1})", R"({"do":"local","text":"x","on":true})",
                            R"({"do":"view","node":1,"outcome":"x"})"}) {
    std::optional<Order> got = platform::order_from_frame(Frame{FrameKind::Order, extra});
    ASSERT_TRUE(got) << extra;
    EXPECT_EQ(platform::order_from_frame(Frame{FrameKind::Order, platform::order_frame(*got).substr(5)}), got) << extra;
  }
}
}  // namespace
