// The consoles' hub in-process, as a board or a door drives it: consoles
// on socket pairs (and one knocking on a listening socket), an owner that
// serves nodes 3 (free) and 5 (busy) and writes down what it was asked.
#include <gtest/gtest.h>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console/console_hub.h"
#include "platform/storage/message_base.h"
#include "tests/test_directory.h"

namespace {
using platform::ConsoleHub;
using platform::Frame;
using platform::FrameKind;
using platform::Order;

struct Owner : platform::HubNodes {
  std::vector<std::string> asked;  // "keys 5", "hangup 5", "stop", "scroll on", "shell over 5: why"...
  int local = -1;
  std::vector<platform::NodeRow> rows() override {
    platform::NodeRow busy = platform::free_row(5);
    busy.busy = true;
    busy.call.caller = "Carla Caller";
    return {platform::free_row(3), busy};
  }
  bool serves(int node) const override { return node == 3 || node == 5; }
  bool busy(int node) const override { return node == 5; }
  void keys(int node, const Frame &frame) override {
    asked.push_back("keys " + std::to_string(node) + " " + std::string(platform::frame_keys(frame)));
  }
  void order(int node, const Order &order) override {
    asked.push_back(std::string(order.kind == Order::Kind::HangUp ? "hangup " : "lockout ") + std::to_string(node));
  }
  void viewing_changed() override {}
  void scroll_lock(bool on) override { asked.push_back(on ? "scroll on" : "scroll off"); }
  void stop() override { asked.push_back("stop"); }
  int local_login() override { return local; }
  void shell_over(int node, const std::string &why) override {
    asked.push_back("shell over " + std::to_string(node) + ": " + why);
  }
  std::string melody() override { return "RIFF"; }
  void watch(int, bool) override {}
};

// One console on a socket pair: what it sends, what it got.
struct TestConsole {
  int hub_end = -1, fd = -1;
  platform::FrameReader reader;
  std::vector<Frame> got;
  TestConsole(ConsoleHub &hub) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    hub_end = pair[0], fd = pair[1];
    hub.attach(hub_end, "the test");
  }
  ~TestConsole() { ::close(fd); }
  void send(ConsoleHub &hub, const std::string &bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    hub.event(hub_end, EPOLLIN);
  }
  void order(ConsoleHub &hub, const Order &o) { send(hub, platform::order_frame(o)); }
  // The frames that came since the last look.
  std::vector<Frame> take() {
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) reader.feed({buffer, size_t(n)});
    std::vector<Frame> frames;
    while (auto f = reader.next()) frames.push_back(*f);
    return frames;
  }
};

class ConsoleHubs : public testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_test_directory("wenda-console-hub"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  platform::HubSetup setup() {
    platform::HubSetup s;
    s.sysdir = dir_;
    s.sysop = "The Sysop";
    s.sound = "bell";
    s.dial = "door";
    s.hello = {{"door", 5}};
    s.served = "door";
    return s;
  }
  std::filesystem::path dir_;
  Owner owner_;
};

// Greeted with what the owner adds, then the table: the owner's rows, the
// sysop's messages, the sound; keys, hang-ups and views only where they may go.
TEST_F(ConsoleHubs, GreetsSendsTheTableAndPassesOnlyWhatMayGo) {
  {
    platform::MessageBase base(dir_ / "MESSAGES.DB");
    platform::StoredMessage m;
    m.area = 1, m.from = "Carla Caller", m.to = "The Sysop", m.subject = "Hi", m.date = "2026-12-24 10:00:00";
    m.text = "Hello\n";
    ASSERT_GT(base.post(m), 0);
  }
  ConsoleHub hub(setup(), owner_);
  TestConsole c(hub);
  hub.send_tables();
  std::vector<Frame> frames = c.take();
  ASSERT_EQ(frames.size(), 2u);
  nlohmann::json hello = platform::frame_json(frames[0]);
  EXPECT_EQ(hello.value("door", 0), 5);
  EXPECT_EQ(hello.value("sysdir", ""), dir_.string());
  std::optional<platform::ConsoleTable> table = platform::table_from_frame(frames[1]);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->nodes.size(), 2u);
  EXPECT_EQ(table->nodes[0].node, 3);
  EXPECT_EQ(table->nodes[1].call.caller, "Carla Caller");
  EXPECT_EQ(table->messages, 1);
  EXPECT_EQ(table->unread, 1);
  EXPECT_EQ(table->sound, "bell");

  struct Step {
    std::string frame;
    std::vector<std::string> asked;  // what the owner was asked of, in order
  };
  const Step steps[] = {
      {platform::keys_frame(5, "x"), {}},                         // not viewing: no keys
      {platform::order_frame({Order::Kind::View, 4}), {}},        // a node not served: the table
      {platform::keys_frame(4, "x"), {}},
      {platform::order_frame({Order::Kind::View, 5}), {}},
      {platform::keys_frame(3, "x"), {}},                          // served, but not the one viewed
      {platform::keys_frame(5, "ab"), {"keys 5 ab"}},
      {platform::order_frame({Order::Kind::HangUp, 3}), {}},      // no call on node 3
      {platform::order_frame({Order::Kind::LockOut, 5}), {"lockout 5"}},
      {platform::order_frame({Order::Kind::ScrollToggle}), {"scroll on"}},
      {platform::order_frame({Order::Kind::ScrollSet, 0, true}), {}},  // on already
      {platform::order_frame({Order::Kind::Local}), {}},          // the owner offers none
      {platform::order_frame({Order::Kind::Stop}), {"stop"}},
  };
  for (const Step &s : steps) {
    owner_.asked.clear();
    c.send(hub, s.frame);
    EXPECT_EQ(owner_.asked, s.asked) << nlohmann::json(s.asked).dump();
  }
  EXPECT_TRUE(hub.viewed(5));
  EXPECT_FALSE(hub.viewed(0));
  EXPECT_TRUE(hub.scroll_lock());
  // The local login the owner does not offer is told as a notice, not passed over in silence.
  bool told = false;
  for (const Frame &f : c.take())
    if (std::optional<Order> o = platform::order_from_frame(f); o && o->kind == Order::Kind::Notice)
      told = told || o->text == "No local login here.";
  EXPECT_TRUE(told);
}

// A node's screen and open chat reach a console that starts viewing it
// later; Alt-J's shell runs on the console that keyed the node, and is
// over for the call when that console goes; a frame that cannot be read
// cuts off only its console.
TEST_F(ConsoleHubs, ALateViewerGetsTheScreenAndChatAndAShellEndsWithItsConsole) {
  ConsoleHub hub(setup(), owner_);
  TestConsole first(hub), second(hub);
  first.order(hub, {Order::Kind::View, 5});
  std::string screen = platform::frame_bytes(FrameKind::Screen, std::string("\x05\x00\x00\x00", 4));
  hub.screen(5, screen);
  hub.chat(5, {{"what", "open"}, {"side", ""}, {"text", ""}});
  hub.chat(5, {{"what", "line"}, {"side", "caller"}, {"text", "hello"}});
  (void)second.take();
  second.order(hub, {Order::Kind::View, 5});
  std::vector<Frame> frames = second.take();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(platform::frame_bytes(frames[0].kind, frames[0].payload), screen);
  EXPECT_EQ(platform::frame_json(frames[2]).value("text", ""), "hello");
  EXPECT_EQ(platform::frame_json(frames[2]).value("node", 0), 5);

  EXPECT_FALSE(hub.start_shell(5)) << "no console has keyed the node";
  second.send(hub, platform::keys_frame(5, "\x1bj"));
  ASSERT_TRUE(hub.start_shell(5));
  owner_.asked.clear();
  first.send(hub, platform::frame_bytes(FrameKind::Status, "not json"));  // cut off
  ::close(second.fd);
  second.fd = -1;
  hub.event(second.hub_end, EPOLLIN);
  hub.drop_closed();
  EXPECT_TRUE(hub.empty());
  EXPECT_EQ(owner_.asked, std::vector<std::string>{"shell over 5: the console detached"});
}

// A console the gate keeps out hears why in its greeting, in the words of what it knocked at.
TEST_F(ConsoleHubs, AConsoleTheGateKeepsOutIsToldWhy) {
  platform::HubSetup s = setup();
  s.gate = platform::ConsoleGate{geteuid() + 1, std::nullopt};
  ConsoleHub hub(s, owner_);
  std::string path = (dir_ / "T.SOCK").string();
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  EXPECT_TRUE(hub.accept(listener));
  EXPECT_TRUE(hub.empty());
  char buffer[512];
  ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
  ASSERT_GT(n, 0);
  platform::FrameReader reader;
  reader.feed({buffer, size_t(n)});
  std::optional<Frame> hello = reader.next();
  ASSERT_TRUE(hello);
  EXPECT_EQ(platform::frame_json(*hello).value("refused", ""), "this door belongs to another user");
  ::close(client);
  ::close(listener);
}

}  // namespace
