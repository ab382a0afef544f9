// SSH callers of a live `wendahost node`: Debian's OpenSSH client on a
// pseudo-terminal (sshpass types the password), its screen rendered by
// libvterm, the sysop's keys through the node's standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <thread>

#include "tests/live_node.h"
#include "tests/tmux_window.h"
#include "tests/ws_test_client.h"

namespace {
using live::Caller;
using live::NodeProcess;
using live::SshLogin;

const std::vector<live::Account> kAccounts = {
    {"The Sysop", "sysop-secret", 255},
    {"Carla Caller", "carla-pass", 10},
};

class SshCall : public testing::Test {
 protected:
  void SetUp() override {
    board_ = live::make_board(std::string("ssh-") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                              kAccounts);
  }
  void TearDown() override { std::filesystem::remove_all(board_); }
  // A fresh Ed25519 key pair in the board's folder; the private key's path.
  std::string make_key(const std::string &name) {
    std::string path = (board_ / name).string();
    live::run_command("ssh-keygen -q -t ed25519 -N '' -C " + name + " -f '" + path + "'");
    return path;
  }
  std::filesystem::path board_;
};

// A password login skips the board's prompts; a page answered on the
// console opens the two-window chat and both sides type.
TEST_F(SshCall, PasswordLoginPagesAndChatsWithTheSysop) {
  NodeProcess node(board_);
  ASSERT_GT(node.ssh_port(), 0) << node.output();
  Caller caller(node.ssh_port(), SshLogin{"Carla Caller", "carla-pass", ""});
  ASSERT_TRUE(caller.wait_for("Welcome, Carla Caller", 20000)) << caller.screen();
  EXPECT_EQ(caller.screen().find("Your name:"), std::string::npos) << caller.screen();
  EXPECT_EQ(caller.foreground(3, 3), 4 + 8) << "the menu's brackets in colour 2 (light blue): " << caller.screen();
  caller.type("w");
  ASSERT_TRUE(caller.wait_for("Enter reason to chat")) << caller.screen();
  caller.type("Chat over SSH\r");
  ASSERT_TRUE(caller.wait_for("[Y] Yell")) << caller.screen();
  caller.type("y");
  ASSERT_TRUE(caller.wait_for("Paging the System Operator right now...")) << caller.screen();
  node.console_keys("c");
  ASSERT_TRUE(caller.wait_for("Hello, this is your Sysop speaking.")) << caller.screen();
  EXPECT_TRUE(caller.wait_for("Reason: Chat over SSH")) << caller.screen();
  node.console_keys("sysop here");
  ASSERT_TRUE(caller.wait_for("sysop here")) << caller.screen();
  caller.type("caller here");
  ASSERT_TRUE(caller.wait_for("caller here")) << caller.screen();
  EXPECT_EQ(caller.row(4), "sysop here") << caller.screen();
  EXPECT_EQ(caller.row(13), "caller here") << caller.screen();
  EXPECT_EQ(caller.foreground(1, 4), 2 + 8) << "the sysop's text in light green";
  EXPECT_EQ(caller.foreground(1, 13), 4 + 8) << "the caller's text in light blue";
  EXPECT_NE(caller.screen().find("\u2550"), std::string::npos) << "box-drawing lines in UTF-8: " << caller.screen();
  node.console_keys("\x1b");
  ASSERT_TRUE(caller.wait_for("End of")) << caller.screen();
  caller.type("\r");
  ASSERT_TRUE(caller.wait_for("[G] Goodbye")) << caller.screen();
  caller.type("g");
  EXPECT_TRUE(caller.wait_for("Goodbye, Carla!")) << caller.screen();
  EXPECT_EQ(caller.client_status(), 0) << "the shell ends as an ordinary logout";
  EXPECT_TRUE(node.wait_output("Login: Carla Caller", 5000)) << node.output();
}

// The client's window size at the start and when it changes reaches the node.
TEST_F(SshCall, WindowChangesReachTheNode) {
  NodeProcess node(board_);
  Caller caller(node.ssh_port(), SshLogin{"Carla Caller", "carla-pass", ""}, "xterm", 30);
  ASSERT_TRUE(caller.wait_for("[G] Goodbye", 20000)) << caller.screen();
  caller.resize(40);
  EXPECT_TRUE(node.wait_output("The caller's window is now 80x40", 10000)) << node.output();
  caller.type("g");
  EXPECT_EQ(caller.client_status(), 0);
}

// `new` comes in without a password and registers at the board's prompt;
// the account made then logs in by SSH with its password.
TEST_F(SshCall, NewCallerRegistersThenLogsInWithThePassword) {
  NodeProcess node(board_);
  {
    Caller caller(node.ssh_port(), SshLogin{"new", "", ""});
    ASSERT_TRUE(caller.wait_for("Your name:", 20000)) << caller.screen();
    caller.type("Sam Shell\r");
    ASSERT_TRUE(caller.wait_for("Register as a new caller?")) << caller.screen();
    caller.type("y");
    ASSERT_TRUE(caller.wait_for("Choose a password"));
    caller.type("sam-pass\r");
    ASSERT_TRUE(caller.wait_for("same password again"));
    caller.type("sam-pass\r");
    ASSERT_TRUE(caller.wait_for("ANSI colours?"));
    caller.type("\r");
    ASSERT_TRUE(caller.wait_for("Welcome, Sam Shell")) << caller.screen();
    caller.type("g");
    EXPECT_EQ(caller.client_status(), 0);
  }
  Caller again(node.ssh_port(), SshLogin{"Sam Shell", "sam-pass", ""});
  EXPECT_TRUE(again.wait_for("Welcome, Sam Shell", 20000)) << again.screen();
  again.type("g");
  EXPECT_EQ(again.client_status(), 0);
}

// A wrong password and a key nobody added are refused by the server; a key
// the caller added logs in without a password.
TEST_F(SshCall, WrongPasswordAndUnknownKeyAreRefusedAnAddedKeyLogsIn) {
  std::string added = make_key("carla_key"), stranger = make_key("stranger_key");
  std::ifstream pub(added + ".pub");
  std::string line;
  std::getline(pub, line);
  std::string out =
      live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " key 'Carla Caller'", line + "\n");
  ASSERT_NE(out.find("SSH key added for Carla Caller"), std::string::npos) << out;
  NodeProcess node(board_);
  {
    Caller wrong(node.ssh_port(), SshLogin{"Carla Caller", "not-her-password", ""});
    EXPECT_NE(wrong.client_status(20000), 0);
    EXPECT_EQ(wrong.screen().find("Welcome"), std::string::npos) << wrong.screen();
  }
  {
    Caller unknown(node.ssh_port(), SshLogin{"Carla Caller", "", stranger});
    EXPECT_EQ(unknown.client_status(20000), 255);
    EXPECT_NE(unknown.screen().find("Permission denied"), std::string::npos) << unknown.screen();
  }
  {
    Caller nobody(node.ssh_port(), SshLogin{"No Such Caller", "carla-pass", ""});
    EXPECT_NE(nobody.client_status(20000), 0);
  }
  Caller keyed(node.ssh_port(), SshLogin{"Carla Caller", "", added});
  ASSERT_TRUE(keyed.wait_for("Welcome, Carla Caller", 20000)) << keyed.screen();
  keyed.type("g");
  EXPECT_EQ(keyed.client_status(), 0);
}

// A caller the sysop locked out is refused after the SSH login, too.
TEST_F(SshCall, LockedOutCallerIsRefused) {
  live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " level 'Carla Caller' --level 0");
  NodeProcess node(board_);
  Caller caller(node.ssh_port(), SshLogin{"Carla Caller", "carla-pass", ""});
  EXPECT_TRUE(caller.wait_for("Your access to this board has been withdrawn.", 20000)) << caller.screen();
  EXPECT_TRUE(caller.wait_closed(10000));
}

// The host key is made once, owner-only; `wendahost keys`, the node and
// OpenSSH's own ssh-keygen agree on its fingerprint.
TEST_F(SshCall, HostKeyIsMadeOnceOwnerOnlyWithOneFingerprint) {
  std::string first = live::run_command(live::wendahost() + " keys --sysdir " + board_.string());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(first, m, std::regex("fingerprint: (SHA256:[A-Za-z0-9+/]+)"))) << first;
  std::string fingerprint = m[1];
  struct stat st{};
  ASSERT_EQ(stat((board_ / "SSH_HOST_ED25519_KEY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  NodeProcess node(board_);
  EXPECT_NE(node.output().find("host key " + fingerprint), std::string::npos) << node.output();
  ASSERT_TRUE(std::regex_search(first, m, std::regex("public key:  (ssh-ed25519 [A-Za-z0-9+/=]+)"))) << first;
  std::ofstream(board_ / "host.pub") << m[1] << "\n";
  std::string theirs = live::run_command("ssh-keygen -lf " + (board_ / "host.pub").string());
  EXPECT_NE(theirs.find(fingerprint), std::string::npos) << theirs;
  EXPECT_EQ(live::run_command(live::wendahost() + " keys --sysdir " + board_.string()), first) << "made only once";
}

// OpenSSH's client in a tmux window, as a caller would run it: the page is
// answered on the console and both sides type into the chat.
TEST_F(SshCall, ClientInATmuxWindowChatsWithTheSysop) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  NodeProcess node(board_);
  live::Tmux t("ssh", "env TERM=xterm-256color sshpass -p carla-pass ssh -F /dev/null -o StrictHostKeyChecking=no "
                      "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o PubkeyAuthentication=no -p " +
                          std::to_string(node.ssh_port()) + " 'Carla Caller@127.0.0.1'; echo ssh ended with $?; sleep 30");
  ASSERT_TRUE(t.wait_for("Welcome, Carla Caller", 20000)) << t.capture();
  t.keys("w");
  ASSERT_TRUE(t.wait_for("Enter reason to chat")) << t.capture();
  t.keys("'Chat from tmux' Enter");
  ASSERT_TRUE(t.wait_for("[Y] Yell")) << t.capture();
  t.keys("y");
  ASSERT_TRUE(t.wait_for("Paging the System Operator right now...")) << t.capture();
  node.console_keys("c");
  ASSERT_TRUE(t.wait_for("Hello, this is your Sysop speaking.")) << t.capture();
  node.console_keys("sysop types");
  EXPECT_TRUE(t.wait_line(4, "sysop types")) << t.capture();
  t.keys("'caller types'");
  EXPECT_TRUE(t.wait_line(13, "caller types")) << t.capture();
  node.console_keys("\x1b");
  ASSERT_TRUE(t.wait_for("End of")) << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("[G] Goodbye")) << t.capture();
  t.keys("g");
  EXPECT_TRUE(t.wait_for("Goodbye, Carla!")) << t.capture();
  EXPECT_TRUE(t.wait_for("ssh ended with 0")) << "the client ends as after a logout: " << t.capture();
  EXPECT_EQ(t.capture().find("closed by remote host"), std::string::npos) << t.capture();
}

// The whole board takes an SSH caller and a browser caller at once, each on
// a node of its own in a call process, and its calls log names how each came.
TEST_F(SshCall, BoardTakesSshAndBrowserCallersAtOnce) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.ssh_port(), 0) << board.output();
  ASSERT_GT(board.web_port(), 0) << board.output();
  Caller ssh(board.ssh_port(), SshLogin{"Carla Caller", "carla-pass", ""});
  ASSERT_TRUE(ssh.wait_for("Welcome, Carla Caller", 20000)) << ssh.screen();
  wstest::Client browser(board.web_port());
  ASSERT_TRUE(browser.ok());
  const std::string &seen = browser.seen();
  ASSERT_TRUE(browser.wait_for("Your name:")) << seen;
  browser.frame(2, "The Sysop\r");
  ASSERT_TRUE(browser.wait_for("Password:")) << seen;
  browser.frame(2, "sysop-secret\r");
  ASSERT_TRUE(browser.wait_for("Welcome, \x1b")) << seen;
  EXPECT_NE(seen.find("node 2"), std::string::npos) << "the second caller gets the next node: " << seen;
  ssh.type("g");
  EXPECT_EQ(ssh.client_status(), 0);
  browser.frame(2, "g");
  EXPECT_TRUE(browser.wait_for("Goodbye")) << seen;
  EXPECT_TRUE(browser.wait_closed(10000));
  std::string calls;
  for (int i = 0; i < 100; ++i) {
    calls = live::run_command(live::wendahost() + " calls --sysdir " + board_.string());
    if (calls.find("Carla Caller  ssh") != std::string::npos && calls.find("The Sysop  web") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(calls.find("Carla Caller  ssh"), std::string::npos) << calls;
  EXPECT_NE(calls.find("The Sysop  web"), std::string::npos) << calls;
}

}  // namespace
