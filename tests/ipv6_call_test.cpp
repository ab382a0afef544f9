// Callers over IPv6 and over a dual-stack listener on a live board: the
// Debian telnet client and OpenSSH's client on pseudo-terminals, a
// WebSocket caller, each dialling [::1] and 127.0.0.1 of one "[::]" port;
// the calls log names each as it came ([::1]:PORT, 127.0.0.1:PORT). And a
// setting of several addresses, each of them answering.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <thread>

#include "platform/base/net_address.h"
#include "tests/live_node.h"
#include "tests/ws_test_client.h"

namespace {
using live::Caller;
using live::NodeProcess;

const std::vector<live::Account> kAccounts = {
    {"The Sysop", "sysop-secret", 255},
    {"Carla Caller", "carla-pass", 10},
};

class Ipv6Call : public testing::Test {
 protected:
  void SetUp() override {
    board_ = live::make_board(std::string("ipv6-") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                              kAccounts);
  }
  void TearDown() override { std::filesystem::remove_all(board_); }
  // The calls log as `wendahost calls` shows it.
  std::string calls() { return live::run_command(live::wendahost() + " calls --sysdir " + live::quote(board_.string())); }
  // Wait until the calls log holds n ended calls of the transport from the host.
  bool wait_call_logged(const std::string &transport, const std::string &host, int ms = 15000) {
    std::regex line(transport + " " + std::regex_replace(host, std::regex(R"([\[\].])"), R"(\$&)") + ":[0-9]+ ");
    for (int waited = 0; waited < ms; waited += 200) {
      if (std::regex_search(calls(), line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  std::filesystem::path board_;
};

// From the host menu to the board's goodbye.
void say_goodbye(Caller &caller) {
  caller.type("g");
  EXPECT_TRUE(caller.wait_for("Goodbye, Carla!")) << caller.screen();
}

const std::vector<std::string> kDualStack = {"--listen", "[::]:0", "--ssh-listen", "[::]:0", "--web-listen", "[::]:0"};

// The Debian telnet client dials the board's "[::]" port over IPv6 and over IPv4.
TEST_F(Ipv6Call, TelnetCallersOverIpv6AndIpv4OfOneDualStackPort) {
  if (live::run_command("command -v telnet").empty()) GTEST_SKIP() << "no telnet client";
  NodeProcess board(board_, "board", kDualStack);
  ASSERT_GT(board.port(), 0) << board.output();
  EXPECT_NE(board.output().find("listens on [::]:" + std::to_string(board.port())), std::string::npos)
      << "the address in its usual form: " << board.output();
  for (const char *host : {"::1", "127.0.0.1"}) {
    Caller caller({"telnet", host, std::to_string(board.port())}, "xterm");
    ASSERT_TRUE(live::log_in(caller, "Carla Caller", "carla-pass", "\r")) << host << "\n" << caller.screen();
    ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
    say_goodbye(caller);
  }
  EXPECT_TRUE(wait_call_logged("telnet", "[::1]")) << calls();
  EXPECT_TRUE(wait_call_logged("telnet", "127.0.0.1")) << "an IPv4 caller as IPv4, not ::ffff:\n" << calls();
}

// OpenSSH's client over IPv6 and IPv4 to one "[::]" port.
TEST_F(Ipv6Call, SshCallersOverIpv6AndIpv4OfOneDualStackPort) {
  NodeProcess board(board_, "board", kDualStack);
  ASSERT_GT(board.ssh_port(), 0) << board.output();
  for (const char *host : {"::1", "127.0.0.1"}) {
    live::SshLogin login{"Carla Caller", "carla-pass", ""};
    login.host = host;
    Caller caller(board.ssh_port(), login);
    ASSERT_TRUE(caller.wait_for("Welcome, Carla Caller", 20000)) << host << "\n" << caller.screen();
    ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
    say_goodbye(caller);
  }
  EXPECT_TRUE(wait_call_logged("ssh", "[::1]")) << calls();
  EXPECT_TRUE(wait_call_logged("ssh", "127.0.0.1")) << calls();
}

// A WebSocket caller over IPv6 and IPv4 to one "[::]" page; the page
// itself is served on both.
TEST_F(Ipv6Call, WebSocketCallersOverIpv6AndIpv4OfOneDualStackPort) {
  NodeProcess board(board_, "board", kDualStack);
  ASSERT_GT(board.web_port(), 0) << board.output();
  EXPECT_NE(board.output().find("http://[::]:" + std::to_string(board.web_port()) + "/"), std::string::npos)
      << board.output();
  for (const char *host : {"::1", "127.0.0.1"}) {
    EXPECT_NE(wstest::http_get(board.web_port(), "/", host).find("200 OK"), std::string::npos) << host;
    wstest::Client client(board.web_port(), "wenda-caller", "", host);
    ASSERT_TRUE(client.ok()) << host;
    ASSERT_TRUE(client.wait_for("Your name:")) << client.seen();
    client.frame(2, "Carla Caller\r");
    ASSERT_TRUE(client.wait_for("Password:")) << client.seen();
    client.frame(2, "carla-pass\r");
    ASSERT_TRUE(client.wait_for("WendaChat")) << client.seen();
    client.frame(2, "g");
    ASSERT_TRUE(client.wait_for("Goodbye, ")) << client.seen();
    EXPECT_TRUE(client.wait_closed(10000));
  }
  EXPECT_TRUE(wait_call_logged("web", "[::1]")) << calls();
  EXPECT_TRUE(wait_call_logged("web", "127.0.0.1")) << calls();
}

// One setting of several addresses: each answers, on its own port, and
// the board tells them all; an IPv4 address beside "[::]" of its port
// keeps "[::]" to IPv6.
TEST_F(Ipv6Call, SeveralAddressesInOneSettingEachAnswer) {
  live::set_host_setting(board_, "Listen", "127.0.0.1:0, [::1]:0");
  NodeProcess board(board_, "board", std::vector<std::string>{"--ssh-listen", "", "--web-listen", "127.0.0.1:0"});
  std::smatch m;
  std::string out = board.output();
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(listens on 127\.0\.0\.1:([0-9]+), \[::1\]:([0-9]+);)"))) << out;
  const std::pair<std::string, int> ways[] = {{"127.0.0.1", std::stoi(m[1])}, {"::1", std::stoi(m[2])}};
  for (const auto &[host, port] : ways) {
    Caller caller(port, "xterm", 25, host);
    ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << host << "\n" << caller.screen();
    say_goodbye(caller);
  }
  EXPECT_TRUE(wait_call_logged("telnet", "[::1]")) << calls();
}

// The same port on IPv4 and "[::]" in one setting binds both, not the
// second refused as taken.
TEST_F(Ipv6Call, Ipv4AndDualStackOfOnePortTogether) {
  std::string error;
  int probe = platform::listen_on(platform::ListenAddress{"127.0.0.1", 0}, error);
  ASSERT_GE(probe, 0) << error;
  int port = platform::bound_port(probe);
  close(probe);
  std::string p = std::to_string(port);
  NodeProcess board(board_, "board",
                    std::vector<std::string>{"--listen", "0.0.0.0:" + p + ", [::]:" + p, "--ssh-listen", "",
                                             "--web-listen", "127.0.0.1:0"});
  ASSERT_NE(board.output().find("listens on 0.0.0.0:" + p + ", [::]:" + p), std::string::npos) << board.output();
  for (const char *host : {"127.0.0.1", "::1"}) {
    Caller caller(port, "xterm", 25, host);
    ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << host << "\n" << caller.screen();
    say_goodbye(caller);
  }
}

}  // namespace
