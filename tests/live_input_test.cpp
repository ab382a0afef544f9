// The pieces of a live call on their own: the telnet line, the console's
// key parser, the real-time feed's Want rules, and the user base.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/console/console_input.h"
#include "platform/call/live_feed.h"
#include "platform/call/login.h"
#include "platform/console/sysop_keys.h"
#include "platform/transport/telnet_server.h"
#include "platform/storage/user_base.h"

namespace {
using platform::ConsoleKey;
using platform::InputEvent;
using platform::Want;

// Keys of a console byte string, written "L65" local, "A" + letter Alt, "S" Scroll Lock.
std::string console_keys(const std::string &bytes) {
  platform::ConsoleInput in;
  in.feed(bytes);
  in.idle();
  std::string out;
  while (in.has_key()) {
    ConsoleKey k = in.pop_key();
    if (!out.empty()) out += ' ';
    if (k.kind == ConsoleKey::Kind::Local) out += "L" + std::to_string(k.code);
    if (k.kind == ConsoleKey::Kind::Alt) out += std::string("A") + platform::alt_key_letter(k.code);
    if (k.kind == ConsoleKey::Kind::ScrollLock) out += "S";
  }
  return out;
}

// Esc and a key is Alt, F12 is Scroll Lock, other sequences are dropped whole.
TEST(ConsoleInput, EscapesBecomeAltKeysScrollLockOrNothing) {
  struct Case {
    std::string bytes, keys;
  } cases[] = {
      {"\x1bj", "AJ"},
      {"\x1b", "L27"},
      {"\x1b\x1b" "c", "L27 AC"},
      {"\x1b ", "L27 L32"},
      {"\x1b[24~", "S"},
      {"\x1b[A\x1bOP\x1b[15;2~", ""},
      {"\x1b[[A\x1b[[E", ""},
      {"\x1b[" + std::string(40, '1') + "xy", "L121"},
      {"hi\r\x7f", "L104 L105 L13 L8"},
      {"\xc3\xa9", "L130"},
  };
  for (const Case &c : cases) EXPECT_EQ(console_keys(c.bytes), c.keys) << c.bytes;
}

// Names as the board keeps them, listen addresses, and what a terminal type says.
TEST(HostValues, NamesAddressesAndTerminalTypes) {
  EXPECT_EQ(platform::clean_user_name("  Nina   Newcomer "), "Nina Newcomer");
  EXPECT_EQ(platform::clean_user_name("O'Brien-Smith Jr."), "O'Brien-Smith Jr.");
  EXPECT_EQ(platform::clean_user_name("x'; DROP TABLE users;--"), "");
  EXPECT_EQ(platform::clean_user_name("\x1b[2J"), "");
  EXPECT_EQ(platform::clean_user_name(std::string(37, 'a')), "");
  auto a = platform::parse_listen_address("0.0.0.0:23");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "0.0.0.0");
  EXPECT_EQ(a->port, 23);
  EXPECT_EQ(platform::parse_listen_address(":2400")->host, "127.0.0.1");
  for (const char *bad : {"", "host:", "localhost:23", "1.2.3.4:99999", "1.2.3.4:2x", "::1:23", "[::1]", "[::1]23",
                          "[1.2.3.4]:23", "[::g]:23", "[::1:23"})
    EXPECT_FALSE(platform::parse_listen_address(bad)) << bad;
  EXPECT_FALSE(platform::parse_listen_addresses("")) << "no address at all";
  EXPECT_FALSE(platform::parse_listen_addresses("0.0.0.0:23, nonsense")) << "one bad address spoils the setting";
  EXPECT_EQ(platform::charset_of_terminal("ANSI-BBS"), platform::Charset::Cp437);
  EXPECT_EQ(platform::charset_of_terminal("XTERM-256COLOR"), platform::Charset::Utf8);
  EXPECT_FALSE(platform::charset_of_terminal("VT52"));
}

// IPv6 in brackets; several addresses in one setting; "[::]" takes IPv4
// callers too unless the setting names an IPv4 address of its port beside it.
TEST(HostValues, Ipv6AndSeveralListenAddresses) {
  struct Case {
    const char *text;
    std::vector<std::tuple<std::string, int, bool>> addresses;  // host, port, v6_only
  };
  const Case cases[] = {
      {"[::1]:2323", {{"::1", 2323, false}}},
      {"[::]:23", {{"::", 23, false}}},
      {"0.0.0.0:23, [::]:23", {{"0.0.0.0", 23, false}, {"::", 23, true}}},
      {"[::]:23 127.0.0.1:2323", {{"::", 23, false}, {"127.0.0.1", 2323, false}}},
      {"[2001:db8::1]:4711,,10.0.0.1:23", {{"2001:db8::1", 4711, false}, {"10.0.0.1", 23, false}}},
  };
  for (const Case &c : cases) {
    auto list = platform::parse_listen_addresses(c.text);
    ASSERT_TRUE(list) << c.text;
    ASSERT_EQ(list->size(), c.addresses.size()) << c.text;
    for (size_t i = 0; i < list->size(); ++i) {
      const auto &[host, port, v6_only] = c.addresses[i];
      EXPECT_EQ((*list)[i].host, host) << c.text;
      EXPECT_EQ((*list)[i].port, port) << c.text;
      EXPECT_EQ((*list)[i].v6_only, v6_only) << c.text;
    }
  }
  EXPECT_EQ(platform::host_port("2001:db8::1", 4711), "[2001:db8::1]:4711");
  EXPECT_EQ(platform::host_port("10.0.0.1", 23), "10.0.0.1:23");
}

// The peer of a dual-stack socket: an IPv6 caller in brackets, an IPv4 one
// as IPv4 (not ::ffff:...), whichever family the listener has.
TEST(HostValues, PeersOfADualStackListener) {
  std::string error;
  int listener = platform::listen_on(platform::ListenAddress{"::", 0}, error);
  ASSERT_GE(listener, 0) << error;
  int port = platform::bound_port(listener);
  for (const char *host : {"127.0.0.1", "::1"}) {
    int client = platform::connect_to(platform::ListenAddress{host, port}, error);
    ASSERT_GE(client, 0) << error;
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    int served = accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    std::string peer = platform::peer_of_socket(served), own = platform::peer_of_socket(client);
    std::string expected_host = std::string(host) == "::1" ? "[::1]:" : "127.0.0.1:";
    EXPECT_EQ(peer.rfind(expected_host, 0), 0u) << peer;
    EXPECT_EQ(peer, expected_host + std::to_string(platform::bound_port(client))) << "the caller's own port";
    EXPECT_EQ(own, expected_host + std::to_string(port));
    close(served);
    close(client);
  }
  close(listener);
  EXPECT_EQ(platform::charset_of_terminal("ANSI-BBS"), platform::Charset::Cp437);
  EXPECT_EQ(platform::charset_of_terminal("XTERM-256COLOR"), platform::Charset::Utf8);
  EXPECT_FALSE(platform::charset_of_terminal("VT52"));
}

// A telnet line over a socket pair: the far end plays the caller's client.
class Line : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    ASSERT_EQ(pipe(console_), 0);
    line_ = std::make_unique<platform::TelnetConnection>(fds_[0]);
    drain();
  }
  void TearDown() override {
    line_.reset();
    if (fds_[1] >= 0) close(fds_[1]);
    close(console_[0]);
    close(console_[1]);
  }
  // What the server sent, read and forgotten.
  std::string drain() {
    std::string out;
    char buffer[4096];
    for (;;) {
      timeval t{0, 100000};
      setsockopt(fds_[1], SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      ssize_t n = recv(fds_[1], buffer, sizeof buffer, 0);
      if (n <= 0) return out;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  void caller(const std::string &bytes) { ASSERT_EQ(send(fds_[1], bytes.data(), bytes.size(), 0), (ssize_t)bytes.size()); }
  void sysop(const std::string &bytes) { ASSERT_EQ(write(console_[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  // The keys a feed gives for a wait, as "C97" caller, "L98" local, "A" Alt letter; "-" for none.
  std::string take(platform::LiveFeed &feed, Want want, int ms) {
    auto e = feed.next(want, ms);
    if (!e) return "-";
    if (e->kind == InputEvent::Kind::Alt) return std::string("A") + platform::alt_key_letter(e->code);
    return (e->kind == InputEvent::Kind::Caller ? "C" : "L") + std::to_string(e->code);
  }
  int fds_[2] = {-1, -1}, console_[2] = {-1, -1};
  std::unique_ptr<platform::TelnetConnection> line_;
};

// 0xFF is doubled going out and undoubled coming in; NAWS gives the window size.
TEST_F(Line, DataIsEscapedBothWaysAndWindowSizeIsHeard) {
  line_->send("a\xff" "b");
  EXPECT_EQ(drain(), "a\xff\xff" "b");
  caller(std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0x\xff\xffy", 16));
  line_->read_ready();
  EXPECT_EQ(line_->take_data(), "x\xffy");
  EXPECT_EQ(line_->width(), 132);
  EXPECT_EQ(line_->height(), 50);
}

// A pause takes only Alt keys, a melody local keys too, a key wait everything.
TEST_F(Line, EachWaitTakesOnlyItsKindOfKey) {
  platform::LiveFeed feed(line_.get(), console_[0], {});
  caller("a");
  sysop("b");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(take(feed, Want::Pause, 100), "-") << "a pause leaves keys queued";
  EXPECT_EQ(take(feed, Want::Melody, 100), "L98") << "a melody takes the local key";
  EXPECT_EQ(take(feed, Want::Melody, 100), "-") << "the caller's key waits its turn";
  sysop("\x1bh");
  EXPECT_EQ(take(feed, Want::Pause, 1000), "AH") << "Alt keys reach a pause";
  EXPECT_EQ(take(feed, Want::Key, 100), "C97");
}

// Esc, a cursor key and CR NUL keep their meaning when split across reads.
TEST_F(Line, EscAndEnterAreToldApartAcrossReads) {
  platform::LiveFeed feed(line_.get(), -1, {});
  caller("\x1b");
  EXPECT_EQ(take(feed, Want::Key, 2000), "C27") << "a lone Esc after the quiet time";
  caller("\x1b");
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    caller("[A");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    caller("\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    caller(std::string("\0x", 2));
  });
  EXPECT_EQ(take(feed, Want::Key, 2000), "C13") << "the cursor key split in two reads is dropped";
  EXPECT_EQ(take(feed, Want::Key, 2000), "C120") << "CR and its NUL in two reads are one Enter";
  later.join();
}

// The type-ahead is bounded, and a closed line ends the call.
TEST_F(Line, FloodIsCutAndADroppedLineEndsTheWait) {
  platform::LiveFeedSettings settings;
  settings.type_ahead = 10;
  platform::LiveFeed feed(line_.get(), -1, settings);
  caller(std::string(5000, 'z'));
  EXPECT_EQ(take(feed, Want::Key, 1000), "C122");
  int more = 0;
  while (take(feed, Want::Key, 50) != "-") ++more;
  EXPECT_LT(more, 5000) << "the type-ahead is bounded";
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_THROW(feed.next(Want::Key, 1000), platform::CallEnded);
}

// An idle time shorter than the warning (IdleSeconds=2 with the default 60)
// warns once halfway, not at the start of every key wait.
TEST_F(Line, ShortIdleTimeWarnsHalfwayNotAtOnce) {
  platform::LiveFeedSettings settings;
  settings.idle_seconds = 2;
  platform::LiveFeed feed(line_.get(), -1, settings);
  int warnings = 0;
  feed.on_idle_warning = [&](int) { ++warnings; };
  for (int prompt = 0; prompt < 3; ++prompt) EXPECT_EQ(take(feed, Want::Key, 200), "-");
  EXPECT_EQ(warnings, 0) << "three quick prompts, no warning";
  EXPECT_EQ(take(feed, Want::Key, 1500), "-");
  EXPECT_EQ(warnings, 1);
}

// Accounts survive a reopen; passwords only as hashes; names unique, case ignored.
TEST(UserBase, AccountsPasswordsAndRecords) {
  auto dir = std::filesystem::temp_directory_path() / ("wenda-users-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string error;
  {
    auto users = platform::UserBase::open(dir, error);
    ASSERT_TRUE(users) << error;
    auto nina = users->create("Nina O'Neil", "open sesame", 10, HOST_FLAG_ANSI, "utf8");
    ASSERT_TRUE(nina);
    EXPECT_FALSE(users->create("NINA o'neil", "another one", 10, HOST_FLAG_ANSI, ""))
        << "names are unique, case ignored";
    EXPECT_FALSE(users->create("Short Pass", "abc", 10, HOST_FLAG_ANSI, ""));
    auto found = users->find("nina o'NEIL");
    ASSERT_TRUE(found);
    EXPECT_TRUE(users->password_matches(*found, "open sesame"));
    EXPECT_FALSE(users->password_matches(*found, "open sesam"));
    EXPECT_FALSE(users->password_matches(*found, ""));
    found->level = 0;
    found->flags = HOST_FLAG_ANSI | HOST_FLAG_HOT_KEYS;
    found->screen_length = 40;
    EXPECT_TRUE(users->save_record(*found));
    EXPECT_TRUE(users->set_password(found->name, "new secret"));
  }
  auto users = platform::UserBase::open(dir, error);
  auto again = users->find("Nina O'Neil");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->level, 0);
  EXPECT_EQ(again->flags, HOST_FLAG_ANSI | HOST_FLAG_HOT_KEYS);
  EXPECT_EQ(again->screen_length, 40);
  EXPECT_TRUE(users->password_matches(*again, "new secret"));
  EXPECT_FALSE(users->password_matches(*again, "open sesame"));
  EXPECT_EQ(users->count(), 1);
  std::ifstream db(dir / "USERS.DB", std::ios::binary);
  std::stringstream bytes;
  bytes << db.rdbuf();
  EXPECT_EQ(bytes.str().find("new secret"), std::string::npos);
  EXPECT_NE(platform::generate_password(), platform::generate_password());
  std::filesystem::remove_all(dir);
}
}  // namespace
