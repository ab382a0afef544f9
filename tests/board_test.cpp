// The whole board live: `wendahost board` headless on loopback, dialled by
// several raw telnet callers at once, with a sysop's console of the test's
// own speaking the console protocol over the board's socket.
#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/board/board.h"
#include "platform/board/open_files.h"
#include "platform/console/console_protocol.h"
#include "platform/storage/login_guard.h"
#include "platform/storage/message_base.h"
#include "platform/storage/user_base.h"
#include "tests/full_disk.h"
#include "tests/live_node.h"
#include "tests/test_directory.h"
#include "tests/test_waits.h"
#include "tests/ws_test_client.h"

namespace {
using live::Caller;
using live::NodeProcess;
using Steady = std::chrono::steady_clock;
using nlohmann::json;

const std::vector<live::Account> kAccounts = {
    {"The Sysop", "sysop-secret", 255},
    {"Carla Caller", "carla-pass", 10},
    {"Paul Pager", "paul-pass", 10},
    {"Mia Poster", "mia-pass", 10},
};

// A console of the test's own: orders and keys up, tables and screens down.
class TestConsole {
 public:
  explicit TestConsole(const std::filesystem::path &board) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::string path = platform::console_socket_path(board).string();
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
      ::close(fd);
      fd = -1;
    }
    channel_ = std::make_unique<platform::FrameChannel>(fd);
  }
  bool connected() const { return channel_->open(); }
  void order(const json &o) { channel_->send(platform::json_frame(platform::FrameKind::Order, o)); }
  void view(int node) { order({{"do", "view"}, {"node", node}}); }
  void keys(int node, const std::string &bytes) { channel_->send(platform::keys_frame(node, bytes)); }
  void send(const std::string &frame_bytes) { channel_->send(frame_bytes); }
  // Read frames until the condition holds; false after ms.
  bool wait(const std::function<bool()> &done, int ms = 10000) {
    auto deadline = Steady::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (done()) return true;
      if (!channel_->open() || Steady::now() >= deadline) return false;
      pollfd p{channel_->fd(), POLLIN, 0};
      if (::poll(&p, 1, 50) > 0 && channel_->read_ready())
        while (auto frame = channel_->next()) take(*frame);
    }
  }
  // A node's entry of the last table.
  json node(int n) const {
    for (const auto &entry : table.value("nodes", json::array()))
      if (entry.value("node", 0) == n) return entry;
    return json::object();
  }
  bool wait_node(int n, const std::string &key, const json &value, int ms = 10000) {
    return wait([&] { return node(n).value(key, json()) == value; }, ms);
  }
  // The viewed node's local screen shows text.
  bool wait_screen(const std::string &text, int ms = 10000) {
    return wait([&] { return screen_text().find(text) != std::string::npos; }, ms);
  }
  std::string screen_text() const {
    std::string out;
    for (int r = 0; r < platform::kRows; ++r) out += screen.row_text(r) + "\n";
    return out;
  }

  json table = json::object();
  json hello;
  platform::Screen screen;
  int bells = 0;
  std::vector<json> orders;
  std::vector<json> chats;  // the Chat frames, in order
  // The chat's text as the frames told it: each finished line "side: text", then each side's typing "side> text".
  std::vector<std::string> chat_text() const {
    std::vector<std::string> lines;
    std::map<std::string, std::string> typing;
    for (const json &c : chats) {
      std::string what = c.value("what", ""), side = c.value("side", "");
      if (what == "open") lines.clear(), typing.clear();
      if (what == "line") lines.push_back(side + ": " + c.value("text", "")), typing.erase(side);
      if (what == "typing") typing[side] = c.value("text", "");
    }
    for (const auto &[side, text] : typing) lines.push_back(side + "> " + text);
    return lines;
  }
  bool wait_chat(const std::vector<std::string> &want, int ms = 10000) {
    return wait([&] { return chat_text() == want; }, ms);
  }

 private:
  void take(const platform::Frame &frame) {
    switch (frame.kind) {
      case platform::FrameKind::Hello: hello = platform::frame_json(frame); break;
      case platform::FrameKind::Table: table = platform::frame_json(frame); break;
      case platform::FrameKind::Screen: platform::screen_from_frame(frame, screen); break;
      case platform::FrameKind::Bell: ++bells; break;
      case platform::FrameKind::Order: orders.push_back(platform::frame_json(frame)); break;
      case platform::FrameKind::Chat: chats.push_back(platform::frame_json(frame)); break;
      default: break;
    }
  }
  std::unique_ptr<platform::FrameChannel> channel_;
};

// The process the board forked for a node's latest call.
pid_t call_pid(NodeProcess &board, int node) {
  std::regex line("Node " + std::to_string(node) + ": call from [^\n]* \\(process ([0-9]+)\\)");
  pid_t pid = 0;
  std::string out = board.output();
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) pid = std::stoi((*it)[1]);
  return pid;
}

// The calls log as `wendahost calls` prints it.
std::string calls(const std::filesystem::path &board) {
  return live::run_command(live::wendahost() + " calls --sysdir " + board.string());
}

// Callers paging: the reason, then Yell.
void page(Caller &caller, const std::string &reason) {
  caller.type("w");
  ASSERT_TRUE(caller.wait_for("Enter reason to chat")) << caller.screen();
  caller.type(reason + "\r\n");
  ASSERT_TRUE(caller.wait_for("[Y] Yell")) << caller.screen();
  caller.type("y");
  ASSERT_TRUE(caller.wait_for("Paging the System Operator right now...")) << caller.screen();
}

class WholeBoard : public testing::Test {
 protected:
  void SetUp() override {
    board_ = live::make_board(testing::UnitTest::GetInstance()->current_test_info()->name(), kAccounts);
  }
  void TearDown() override { std::filesystem::remove_all(board_); }
  std::filesystem::path board_;
};

// The board's log in plain words: whose console attached, and an SSH
// client that leaves at the login (OpenSSH with no password to give) is a
// call with no login, as the README lists the endings, not a failure.
TEST_F(WholeBoard, TheLogNamesAConsolesHolderAndAnSshClientLeavingAtTheLogin) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.ssh_port(), 0) << board.output();
  TestConsole console(board_);
  ASSERT_TRUE(console.wait([&] { return !console.hello.is_null(); })) << board.output();
  console.send(platform::session_frame({"The Sysop", "web 127.0.0.1:34988"}));
  EXPECT_TRUE(board.wait_output("The console attached is The Sysop's, from web 127.0.0.1:34988\n", 10000))
      << board.output();
  live::run_command("ssh -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -p " +
                    std::to_string(board.ssh_port()) + " -l 'Carla Caller' 127.0.0.1 true");
  EXPECT_TRUE(board.wait_output("call over (nobody logged in, no login)", 10000)) << board.output();
  std::string log = calls(board_);
  EXPECT_NE(log.find("ssh 127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_TRUE(board.stop()) << board.output();
}

// A second start on a running board's folder (the demo again, `local`,
// `node`) says that a board runs there and how to reach it, not an option
// `board` lacks.
TEST_F(WholeBoard, ASecondStartNamesTheRunningBoardAndItsConsole) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  std::string sysdir = " --sysdir " + board_.string();
  for (std::string again : {"board" + sysdir + " --headless --listen 127.0.0.1:0 --ssh-listen '' --web-listen ''",
                            "local" + sysdir, "node" + sysdir + " --listen 127.0.0.1:0"}) {
    std::string said = live::run_command(live::wendahost() + " " + again + " </dev/null");
    EXPECT_NE(said.find("a board runs on " + board_.string()), std::string::npos) << again << ": " << said;
    EXPECT_NE(said.find(" console --sysdir " + board_.string() + "; L there is a local login"), std::string::npos)
        << again << ": " << said;
    EXPECT_EQ(said.find("--node"), std::string::npos) << again << ": " << said;
  }
  EXPECT_TRUE(board.stop()) << board.output();
}

// Callers get the lowest free node, one beyond the last hears the board is
// busy, a freed node is the next caller's, and every call is in the log.
TEST_F(WholeBoard, LowestFreeNodeAndTheBusyLine) {
  live::set_host_setting(board_, "Nodes", "2");
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  auto first = std::make_unique<Caller>(board.port());
  ASSERT_TRUE(first->wait_for("WendaHost node 1")) << first->screen();
  Caller second(board.port());
  ASSERT_TRUE(second.wait_for("WendaHost node 2")) << second.screen();
  Caller third(board.port());
  EXPECT_TRUE(third.wait_for("All nodes are busy. Please call again later.")) << third.screen();
  EXPECT_TRUE(third.wait_closed());
  ASSERT_TRUE(live::to_menu(second, "Carla Caller", "carla-pass")) << second.screen();
  first.reset();
  ASSERT_TRUE(board.wait_output("Node 1: call over", 10000)) << board.output();
  Caller again(board.port());
  EXPECT_TRUE(again.wait_for("WendaHost node 1")) << "the freed node is the lowest: " << again.screen();
  std::string single = live::run_command(live::wendahost() + " node --sysdir " + board_.string() +
                                         " --listen 127.0.0.1:0 </dev/null");
  EXPECT_NE(single.find("a board runs on"), std::string::npos) << "the board's nodes are its own: " << single;
  second.type("g");
  EXPECT_TRUE(second.wait_closed());
  ASSERT_TRUE(board.wait_output("Node 2: call over (Carla Caller, goodbye)", 10000)) << board.output();
  std::string log = calls(board_);
  EXPECT_NE(log.find("node 2  Carla Caller  telnet 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("goodbye"), std::string::npos) << log;
  EXPECT_NE(log.find("node 1  -  telnet"), std::string::npos) << log;
  EXPECT_NE(log.find("(on line)"), std::string::npos) << "the call on node 1 goes on: " << log;
  EXPECT_TRUE(board.stop()) << board.output();
  log = calls(board_);
  EXPECT_EQ(log.find("(on line)"), std::string::npos) << "a stopped board ends its calls: " << log;
}

// Four callers at once: one in chat with the sysop, one paging, one posting
// a message to the sysop, one in WENDACFG; then the chatting caller's
// process is killed and everyone else goes on.
TEST_F(WholeBoard, FourCallersAtOnceAndAKilledCall) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  TestConsole console(board_);
  ASSERT_TRUE(console.connected());
  ASSERT_TRUE(console.wait([&] { return console.table.contains("nodes"); })) << "the table comes on attach";
  EXPECT_EQ(console.table["nodes"].size(), 4u);

  Caller carla(board.port());
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  Caller paul(board.port());
  ASSERT_TRUE(live::to_menu(paul, "Paul Pager", "paul-pass")) << paul.screen();
  Caller mia(board.port());
  ASSERT_TRUE(live::to_menu(mia, "Mia Poster", "mia-pass")) << mia.screen();
  Caller sysop(board.port());
  ASSERT_TRUE(live::to_menu(sysop, "The Sysop", "sysop-secret")) << sysop.screen();
  EXPECT_TRUE(console.wait_node(4, "caller", "The Sysop"));
  EXPECT_TRUE(console.wait_node(1, "where", "host menu")) << console.table.dump();

  // Two pages at once: both on the table, each with its reason.
  page(carla, "Please chat with me");
  page(paul, "Paul needs help too");
  ASSERT_TRUE(console.wait_node(1, "paging", true)) << console.table.dump();
  ASSERT_TRUE(console.wait_node(2, "paging", true)) << console.table.dump();
  EXPECT_EQ(console.node(1).value("reason", ""), "Please chat with me");
  EXPECT_EQ(console.node(2).value("where", ""), "WendaChat: paging");

  // WENDACFG on node 4 meanwhile.
  sysop.type("c");
  ASSERT_TRUE(sysop.wait_for("Set [G]lobal Options or [N]ode Options")) << sysop.screen();
  EXPECT_TRUE(console.wait_node(4, "where", "WENDACFG")) << console.table.dump();
  EXPECT_EQ(console.node(4).value("state", ""), "module");
  EXPECT_EQ(console.node(4).value("place", ""), "WENDACFG");

  // The sysop answers node 1: its local screen has the alert box, C opens the chat.
  console.view(1);
  ASSERT_TRUE(console.wait_screen("Press [C]")) << console.screen_text();
  console.keys(1, "c");
  ASSERT_TRUE(carla.wait_for("Hello, this is your Sysop speaking.")) << carla.screen();
  ASSERT_TRUE(console.wait_node(1, "chat", true)) << console.table.dump();
  console.keys(1, "sysop here");
  ASSERT_TRUE(carla.wait_for("sysop here")) << carla.screen();
  carla.type("carla types");
  ASSERT_TRUE(console.wait_screen("carla types")) << console.screen_text();

  // Node 3 leaves a message for the sysop while node 2 still pages.
  mia.type("w");
  ASSERT_TRUE(mia.wait_for("Enter reason to chat")) << mia.screen();
  mia.type("A question for you\r\n");
  ASSERT_TRUE(mia.wait_for("[Q] Quit")) << mia.screen();
  mia.type("q");
  ASSERT_TRUE(mia.wait_for("Would you like to leave a message")) << mia.screen();
  mia.type("y");
  ASSERT_TRUE(mia.wait_for("Change Subject?")) << mia.screen();
  mia.type("n");
  ASSERT_TRUE(mia.wait_for("Is this a PRIVATE message?")) << mia.screen();
  mia.type("y");
  ASSERT_TRUE(mia.wait_for("Type your lines")) << mia.screen();
  EXPECT_TRUE(console.wait_node(3, "where", "WendaChat: message")) << console.table.dump();
  mia.type("Hello sysop\r\n/S\r\n");
  ASSERT_TRUE(console.wait([&] { return console.table.value("unread", 0) == 1; }, 15000)) << console.table.dump();

  // Carla's call process dies mid-chat: only her node is freed.
  pid_t pid = call_pid(board, 1);
  ASSERT_GT(pid, 0) << board.output();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(carla.wait_closed()) << "her line closes with the process";
  ASSERT_TRUE(board.wait_output("Node 1: call over (Carla Caller, killed)", 10000)) << board.output();
  EXPECT_TRUE(console.wait_node(1, "busy", false)) << console.table.dump();
  EXPECT_TRUE(console.node(2).value("busy", false));
  sysop.type("\x1b");
  EXPECT_TRUE(sysop.wait_for("[G] Goodbye")) << "WENDACFG goes on: " << sysop.screen();
  Caller next(board.port());
  EXPECT_TRUE(next.wait_for("WendaHost node 1")) << next.screen();
  EXPECT_TRUE(paul.pump(100)) << "Paul is still on line";
  std::string log = calls(board_);
  EXPECT_NE(log.find("Carla Caller  telnet 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("killed"), std::string::npos) << log;
  platform::MessageBase base(board_ / "MESSAGES.DB");
  auto messages = base.for_sysop("The Sysop", 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, "Mia Poster");
  EXPECT_NE(messages[0].text.find("Hello sysop"), std::string::npos);
  EXPECT_TRUE(board.stop()) << board.output();
}

// PageAnsweredCommand hears of every page's end once: from the node when its
// caller drops during the page, from the board when the call process is killed;
// the board starts a fenced call's PageCommand too.
TEST_F(WholeBoard, PageEndIsToldOnceAlsoForAKilledCall) {
  live::set_host_setting(board_, "PageAnsweredCommand",
                         "sh -c 'echo \"$WENDA_NODE|$WENDA_CALLER|$WENDA_REASON|$WENDA_OUTCOME\" >> answered.txt'");
  // The fenced call starts no program: the board runs its PageCommand for it.
  live::set_host_setting(board_, "PageCommand", "sh -c 'echo \"$WENDA_NODE|$WENDA_CALLER|$WENDA_REASON\" >> begun.txt'");
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  TestConsole console(board_);
  ASSERT_TRUE(console.connected());
  const auto told = [&] { return slurp(board_ / "answered.txt"); };
  {
    Caller carla(board.port());
    ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
    page(carla, "First page");
    ASSERT_TRUE(console.wait_node(1, "open_page", "First page")) << console.table.dump();
  }  // drops during the page
  ASSERT_TRUE(eventually([&] { return told() == "1|Carla Caller|First page|caller gone\n"; })) << told();
  EXPECT_TRUE(eventually([&] { return slurp(board_ / "begun.txt") == "1|Carla Caller|First page\n"; }))
      << slurp(board_ / "begun.txt");
  ASSERT_TRUE(console.wait_node(1, "busy", false)) << console.table.dump();

  Caller paul(board.port());
  ASSERT_TRUE(live::to_menu(paul, "Paul Pager", "paul-pass")) << paul.screen();
  page(paul, "Second page; $(touch x)");
  ASSERT_TRUE(console.wait_node(1, "open_page", "Second page; $(touch x)")) << console.table.dump();
  ASSERT_EQ(kill(call_pid(board, 1), SIGKILL), 0);
  ASSERT_TRUE(board.wait_output("the call was lost during a page; PageAnsweredCommand runs", 10000)) << board.output();
  EXPECT_TRUE(eventually([&] { return told().find("1|Paul Pager|Second page; $(touch x)|call lost\n") != std::string::npos; }))
      << told();
  EXPECT_TRUE(board.stop()) << board.output();
  EXPECT_EQ(told(), "1|Carla Caller|First page|caller gone\n1|Paul Pager|Second page; $(touch x)|call lost\n");
  EXPECT_FALSE(std::filesystem::exists(board_ / "x")) << "the reason ran nothing";
}

// Pages after a message the caller aborted still reach the console, and
// each page line shows that page's own reason: not the last line typed (a
// hotstring), not the reason of the page before that went unanswered.
TEST_F(WholeBoard, EveryPageOfACallReachesTheConsoleWithItsOwnReason) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  TestConsole console(board_);
  Caller carla(board.port());
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  // Each step: what the caller types, then what her screen shows next.
  auto steps = [&](const std::vector<std::pair<std::string, std::string>> &script) {
    for (const auto &[keys, shows] : script) {
      carla.type(keys);
      if (!carla.wait_for(shows)) return testing::AssertionFailure() << "no " << shows << ":\n" << carla.screen();
    }
    return testing::AssertionSuccess();
  };
  ASSERT_TRUE(steps({{"w", "Enter reason to chat"}, {"A message first\r\n", "[Y] Yell"},
                     {"q", "leave a message"}, {"y", "Change Subject?"}, {"n", "PRIVATE"},
                     {"n", "/A aborts"}, {"/A\r\n", "Press [Enter] to return"}, {"\r\n", "[W] WendaChat"}}));
  ASSERT_TRUE(console.wait_node(1, "where", "host menu")) << "out of the editor: " << console.node(1).dump();
  int bells = console.bells;
  ASSERT_TRUE(steps({{"w", "Enter reason to chat"}, {"Second reason\r\n", "[Y] Yell"}, {"h", "Enter string"},
                     {"my own hotstring\r\n", "hs + Space"}, {"\r\n", "[Y] Yell"},
                     {"y", "Paging the System Operator right now..."}}));
  ASSERT_TRUE(console.wait_node(1, "paging", true)) << console.node(1).dump();
  EXPECT_EQ(console.node(1).value("where", ""), "WendaChat: paging");
  EXPECT_EQ(console.node(1).value("reason", ""), "Second reason");
  EXPECT_TRUE(console.wait([&] { return console.bells > bells; })) << "the page rings";
  console.view(1);
  ASSERT_TRUE(console.wait_screen("Press [C]")) << console.screen_text();
  console.keys(1, "a");  // the sysop turns the page down: it goes unanswered
  ASSERT_TRUE(carla.wait_for("leave a message")) << carla.screen();
  console.view(0);
  ASSERT_TRUE(steps({{"n", "Press [Enter] to return"}, {"\r\n", "[W] WendaChat"}, {"w", "Enter reason to chat"},
                     {"Third reason\r\n", "[Y] Yell"}, {"y", "Paging the System Operator right now..."}}));
  EXPECT_TRUE(console.wait([&] {
    return console.node(1).value("paging", false) && console.node(1).value("reason", "") == "Third reason";
  })) << console.node(1).dump();
}

// A chat the sysop ends at once, within moments of his answer, leaves no
// page behind it: the closing screen is not paging, so the board logs the
// one page and the table (which every console alerts from) never shows it again.
TEST_F(WholeBoard, AChatEndedAtOnceRaisesNoSecondPage) {
  NodeProcess board(board_, "board");
  TestConsole console(board_);
  ASSERT_TRUE(console.connected());
  Caller carla(board.port());
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  page(carla, "A quick word");
  ASSERT_TRUE(console.wait_node(1, "paging", true)) << console.table.dump();
  console.view(1);
  ASSERT_TRUE(console.wait_screen("Press [C]")) << console.screen_text();
  console.keys(1, "c");
  ASSERT_TRUE(console.wait_node(1, "chat", true)) << console.table.dump();
  console.keys(1, "\x1b");
  ASSERT_TRUE(carla.wait_for("End of")) << carla.screen();
  carla.type("\r");
  ASSERT_TRUE(carla.wait_for("[G] Goodbye")) << carla.screen();
  bool paged_again = false;
  ASSERT_TRUE(console.wait([&] {
    paged_again = paged_again || console.node(1).value("paging", false);
    return console.node(1).value("where", "") == "host menu";
  })) << console.node(1).dump();
  EXPECT_FALSE(paged_again) << "the table showed the closing screen as a page";
  ASSERT_TRUE(board.wait_output("Carla Caller pages the sysop: A quick word", 1000)) << board.output();
  std::string out = board.output();
  EXPECT_EQ(out.find("pages the sysop", out.find("pages the sysop") + 1), std::string::npos) << out;
}

// The socket inodes of a process's descriptors.
std::set<std::string> socket_inodes(pid_t pid) {
  std::set<std::string> found;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) found.insert(target.substr(8, target.size() - 9));
  }
  return found;
}

// The processes a process started and has not reaped.
std::vector<pid_t> children_of(pid_t pid) {
  std::istringstream list(slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  return {std::istream_iterator<pid_t>(list), {}};
}

// The inodes of the TCP sockets listening on this machine.
std::set<std::string> listening_inodes() {
  std::set<std::string> found;
  std::istringstream table(slurp("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() > 9 && f[3] == "0A") found.insert(f[9]);
  }
  return found;
}

// A call process holds none of the board's listening sockets (telnet, SSH,
// the browser's), so the ports come free with the board even while calls go on.
TEST_F(WholeBoard, CallProcessHoldsNoListeningSocket) {
  NodeProcess board(board_, "board");  // telnet, SSH and the browser on loopback
  ASSERT_GT(board.port(), 0) << board.output();
  Caller carla(board.port());
  ASSERT_TRUE(carla.wait_for("Your name:")) << carla.screen();
  pid_t pid = call_pid(board, 1);
  ASSERT_GT(pid, 0) << board.output();
  std::set<std::string> listening = listening_inodes();
  size_t the_boards = 0, its_gateways = 0;
  for (const std::string &inode : socket_inodes(board.pid())) the_boards += listening.count(inode);
  for (pid_t child : children_of(board.pid()))
    if (child != pid)
      for (const std::string &inode : socket_inodes(child)) its_gateways += listening.count(inode);
  EXPECT_EQ(the_boards, 2u) << "the board listens for telnet and SSH";
  EXPECT_EQ(its_gateways, 1u) << "the browser's gateway, a process of its own, listens for the browser";
  for (const std::string &inode : socket_inodes(pid)) EXPECT_EQ(listening.count(inode), 0u) << "socket " << inode;
  EXPECT_TRUE(board.stop()) << board.output();
}

// A board killed mid-call: its call tells the caller the board is closing and
// lets go of the node, and a board started again at once serves that node.
TEST_F(WholeBoard, BoardKilledMidCallStartsAgainAtOnce) {
  auto first = std::make_unique<NodeProcess>(board_, "board");
  ASSERT_GT(first->port(), 0) << first->output();
  Caller carla(first->port());
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  ASSERT_EQ(kill(first->pid(), SIGKILL), 0);
  first.reset();
  NodeProcess second(board_, "board");
  ASSERT_GT(second.port(), 0) << "the left call held every node: " << second.output();
  EXPECT_TRUE(carla.wait_for("The board is closing now.")) << carla.screen();
  EXPECT_TRUE(carla.wait_closed());
  Caller next(second.port());
  EXPECT_TRUE(next.wait_for("WendaHost node 1")) << next.screen();
  EXPECT_TRUE(second.stop()) << second.output();
}

// From the table: hang up one node, lock out another's caller, log in
// locally on a free node and type there.
TEST_F(WholeBoard, HangUpLockOutAndLocalLoginFromTheConsole) {
  live::set_host_setting(board_, "Nodes", "3");
  NodeProcess board(board_, "board");
  TestConsole console(board_);
  ASSERT_TRUE(console.connected());
  Caller carla(board.port());
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  Caller paul(board.port());
  ASSERT_TRUE(live::to_menu(paul, "Paul Pager", "paul-pass")) << paul.screen();
  ASSERT_TRUE(console.wait_node(2, "caller", "Paul Pager"));
  // Viewing node 1 the sysop's Alt keys reach it: Esc and C breaks in with a chat.
  console.view(1);
  ASSERT_TRUE(console.wait_screen("[W] WendaChat")) << console.screen_text();
  console.keys(1, "\x1b" "c");
  ASSERT_TRUE(carla.wait_for("Hello, this is your Sysop speaking.")) << carla.screen();
  console.keys(1, "\x1b");
  ASSERT_TRUE(carla.wait_for("End of")) << carla.screen();
  console.keys(2, "ignored");  // keys for a node this console does not view go nowhere
  paul.pump(300);
  EXPECT_EQ(paul.screen().find("ignored"), std::string::npos) << paul.screen();
  console.order({{"do", "hangup"}, {"node", 1}});
  EXPECT_TRUE(carla.wait_closed());
  ASSERT_TRUE(board.wait_output("Node 1: call over (Carla Caller, hung up by the sysop)", 10000)) << board.output();
  console.order({{"do", "lockout"}, {"node", 2}});
  EXPECT_TRUE(paul.wait_closed());
  ASSERT_TRUE(board.wait_output("Node 2: call over (Paul Pager, locked out by the sysop)", 10000)) << board.output();
  std::string users = live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " list");
  EXPECT_NE(users.find("Paul Pager"), std::string::npos);
  Caller again(board.port());
  ASSERT_TRUE(live::log_in(again, "Paul Pager", "paul-pass"));
  EXPECT_TRUE(again.wait_closed()) << "a locked-out caller is refused: " << again.screen();
  ASSERT_TRUE(board.wait_output("Node 1: call over (nobody logged in, ", 10000)) << board.output();

  console.order({{"do", "local"}});
  ASSERT_TRUE(console.wait([&] { return !console.orders.empty(); })) << "the board says which node";
  int node = console.orders.back().value("node", 0);
  EXPECT_EQ(node, 1) << console.orders.back().dump();
  ASSERT_TRUE(console.wait_screen("Your name:")) << console.screen_text();
  console.keys(node, "The Sysop\r");
  ASSERT_TRUE(console.wait_screen("Password:")) << console.screen_text();
  console.keys(node, "sysop-secret\r");
  ASSERT_TRUE(console.wait_screen("[W] WendaChat")) << console.screen_text();
  EXPECT_TRUE(console.wait_node(node, "local", true)) << console.table.dump();
  EXPECT_TRUE(console.wait_node(node, "caller", "The Sysop")) << console.table.dump();
  console.keys(node, "g");
  ASSERT_TRUE(board.wait_output("Node " + std::to_string(node) + ": call over (The Sysop, goodbye)", 10000))
      << board.output();
}

// A call process that stops answering is killed once its limit is past;
// the node comes free and the record says so.
TEST_F(WholeBoard, HungCallProcessIsKilledAfterItsLimit) {
  // Idle callers go after 5 s, long after the stop below reaches the call on a busy
  // machine (at 1 s the call could drop its idle caller first); the hang limit is then 30 s.
  live::set_host_setting(board_, "IdleSeconds", "5");
  NodeProcess board(board_, "board");
  Caller carla(board.port());
  ASSERT_TRUE(carla.wait_for("Your name:"));
  pid_t pid = call_pid(board, 1);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(board.wait_output("Node 1: the call process gave no sign of life", 60000)) << board.output();
  EXPECT_TRUE(board.wait_output("Node 1: call over (nobody logged in, hung (killed))", 10000)) << board.output();
  EXPECT_TRUE(carla.wait_closed());
  Caller next(board.port());
  EXPECT_TRUE(next.wait_for("WendaHost node 1")) << next.screen();
}

// A flood beyond the nodes, a connect-and-drop storm and callers dropping
// at every prompt: the board keeps serving and loses no record.
TEST_F(WholeBoard, FloodsAndDroppedCallersLeaveTheBoardServing) {
  live::set_host_setting(board_, "Nodes", "3");
  NodeProcess board(board_, "board");
  {
    std::vector<std::unique_ptr<Caller>> flood;
    for (int i = 0; i < 40; ++i) flood.push_back(std::make_unique<Caller>(board.port()));
    for (int i = 0; i < 60; ++i) Caller drop(board.port());
  }
  // The flood's nodes come free as their processes see the lines gone; until then callers hear "busy".
  auto dial_free = [&] {
    for (auto deadline = Steady::now() + std::chrono::seconds(30);;) {
      auto caller = std::make_unique<Caller>(board.port());
      if (caller->wait_for("Your name:", 10000) || Steady::now() > deadline) return caller;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  auto drop_after = [&](const std::function<void(Caller &)> &steps) {
    auto caller = dial_free();
    steps(*caller);
  };
  drop_after([](Caller &) {});
  drop_after([](Caller &c) {
    c.type("Carla Caller\r\n");
    c.wait_for("Password:");
  });
  drop_after([](Caller &c) { live::to_menu(c, "Carla Caller", "carla-pass"); });
  drop_after([](Caller &c) {
    if (!live::to_menu(c, "Carla Caller", "carla-pass")) return;
    c.type("w");
    c.wait_for("Enter reason to chat");
  });
  auto last = dial_free();
  ASSERT_TRUE(live::to_menu(*last, "Carla Caller", "carla-pass")) << last->screen() << board.output();
  EXPECT_TRUE(board.stop()) << board.output();
  std::string log = calls(board_);
  EXPECT_EQ(log.find("(on line)"), std::string::npos) << log;
  platform::CallLog records(board_);
  int with_carla = 0;
  for (const auto &r : records.last(1000)) with_carla += r.caller == "Carla Caller";
  EXPECT_EQ(with_carla, 4) << "each call that named her account is in the log by her name: "
                              "three that logged in, one that left at the password";
  std::string users = live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " list");
  EXPECT_NE(users.find("Carla Caller"), std::string::npos) << users;
}

// A call the calls log cannot record (a full disk) is not passed over in
// silence: the board hears what was lost and why.
TEST(CallsLog, ACallThatCannotBeRecordedIsToldWithTheReason) {
  std::filesystem::path dir = fresh_test_directory("wenda-calls-full");
  std::vector<std::string> notes;
  {
    platform::CallLog log(dir);
    ASSERT_TRUE(log.ok()) << log.error();
    log.on_failure([&notes](const std::string &why) { notes.push_back(why); });
    int64_t kept = log.begin(1, "telnet", "10.0.0.1:4000");
    EXPECT_GT(kept, 0);
    FullDisk full;
    EXPECT_EQ(log.begin(2, "ssh", "10.0.0.2:4000"), 0);
    log.finish(kept, "goodbye");
  }
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("The call on node 2 from ssh 10.0.0.2:4000 could not be recorded in CALLS.DB: "),
            std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("The end of a call (goodbye) could not be recorded"), std::string::npos) << notes[1];
  std::filesystem::remove_all(dir);
}

// A board killed unseen leaves its open calls ending at their last sign of
// life, not at the next start; an end a full disk refused is written once
// the disk takes it again, with the time the call really ended.
TEST(CallsLog, OpenCallsEndAtTheirLastSignOfLifeAndRefusedEndsAreWrittenLater) {
  std::filesystem::path dir = fresh_test_directory("wenda-calls-seen");
  int64_t killed = 0, finished = 0;
  std::string finished_at;
  {
    platform::CallLog log(dir);
    ASSERT_TRUE(log.ok()) << log.error();
    killed = log.begin(1, "telnet", "10.0.0.1:4000");
    finished = log.begin(2, "ssh", "10.0.0.2:4000");
    log.alive({killed, finished}, "2027-01-02 07:54:44");
    {
      FullDisk full;
      log.hold();
      log.finish(finished, "goodbye");
      finished_at = platform::now_stamp();
      log.commit();
    }
    EXPECT_TRUE(log.ends_owed());
    log.alive({killed}, "2027-01-02 07:54:50");
    EXPECT_FALSE(log.ends_owed());
  }  // the board dies here without a word
  platform::CallLog again(dir);
  again.close_unfinished();
  std::map<int64_t, platform::CallRecord> rows;
  for (const auto &r : again.last(10)) rows[r.id] = r;
  EXPECT_EQ(rows[killed].end, "2027-01-02 07:54:50");
  EXPECT_EQ(rows[killed].how, "board stopped");
  EXPECT_EQ(rows[finished].how, "goodbye") << "the end the disk refused is no longer lost";
  EXPECT_LE(rows[finished].end, finished_at);
  EXPECT_NE(rows[finished].end, "");
  std::filesystem::remove_all(dir);
}

// Where a call stands after the reason: the offer of a message is the
// message, the last screen is the closing, neither the reason; each state
// goes out as its value beside the words.
TEST_F(WholeBoard, WhereFollowsTheCallerPastTheReason) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  TestConsole console(board_);
  Caller carla(board.port());
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  carla.type("w");
  ASSERT_TRUE(carla.wait_for("Enter reason to chat")) << carla.screen();
  EXPECT_TRUE(console.wait_node(1, "where", "WendaChat: reason")) << console.table.dump();
  EXPECT_EQ(console.node(1).value("state", ""), "reason");
  carla.type("A question for you\r\n");
  ASSERT_TRUE(carla.wait_for("[Q] Quit")) << carla.screen();
  carla.type("q");
  ASSERT_TRUE(carla.wait_for("Would you like to leave a message")) << carla.screen();
  EXPECT_TRUE(console.wait_node(1, "where", "WendaChat: message")) << console.table.dump();
  EXPECT_EQ(console.node(1).value("state", ""), "message");
  carla.type("n");
  ASSERT_TRUE(carla.wait_for("to return")) << carla.screen();
  EXPECT_TRUE(console.wait_node(1, "where", "WendaChat: closing")) << console.table.dump();
  EXPECT_EQ(console.node(1).value("state", ""), "closing");
  carla.type("\r\n");
  EXPECT_TRUE(console.wait_node(1, "where", "host menu")) << console.table.dump();
  EXPECT_EQ(console.node(1).value("state", ""), "menu");
}

// A chat still running reads as going on; the board stopped in the middle
// of it, its transcript and the calls log name that end with one word.
TEST_F(WholeBoard, ChatGoesOnThenTheBoardStopsItInOneWord) {
  auto board = std::make_unique<NodeProcess>(board_, "board");
  ASSERT_GT(board->port(), 0) << board->output();
  TestConsole console(board_);
  Caller carla(board->port());
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  page(carla, "Please chat with me");
  console.view(1);
  ASSERT_TRUE(console.wait_screen("Press [C]")) << console.screen_text();
  console.keys(1, "c");
  ASSERT_TRUE(carla.wait_for("Hello, this is your Sysop speaking.")) << carla.screen();
  auto chats = [&](const std::string &action) {
    return live::run_command(live::wendahost() + " chats --sysdir " + board_.string() + " " + action);
  };
  EXPECT_NE(chats("show 1").find("Ended: not yet (the chat goes on)"), std::string::npos) << chats("show 1");
  EXPECT_NE(chats("list").find("going on"), std::string::npos) << chats("list");
  EXPECT_TRUE(board->stop()) << board->output();
  std::string shown = chats("show 1");
  EXPECT_NE(shown.find(", the node stopped\n"), std::string::npos) << shown;
  EXPECT_NE(calls(board_).find("Carla Caller  telnet 127.0.0.1:"), std::string::npos) << calls(board_);
  EXPECT_NE(calls(board_).find("  the node stopped\n"), std::string::npos) << calls(board_);
}

// A caller the login refuses after he named his account is listed by that
// name in the calls log and the console's last callers, not as "-".
TEST_F(WholeBoard, CallerRefusedAtThePasswordIsListedByTheNameHeGave) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  TestConsole console(board_);
  Caller carla(board.port());
  ASSERT_TRUE(live::log_in(carla, "Carla Caller", "wrong-1"));
  for (const char *wrong : {"wrong-2", "wrong-3"}) {
    ASSERT_TRUE(carla.wait_for("Wrong password.")) << carla.screen();
    carla.type(std::string(wrong) + "\r\n");
  }
  ASSERT_TRUE(carla.wait_for("Three wrong passwords: goodbye.")) << carla.screen();
  EXPECT_TRUE(carla.wait_closed());
  ASSERT_TRUE(board.wait_output("Node 1: call over (nobody logged in, no login)", 10000)) << board.output();
  EXPECT_TRUE(console.wait([&] {
    const json calls = console.table.value("last_calls", json::array());
    return !calls.empty() && calls[0].value("caller", "") == "Carla Caller" && calls[0].value("how", "") == "no login";
  })) << console.table.dump();
  EXPECT_NE(calls(board_).find("  node 1  Carla Caller  telnet"), std::string::npos) << calls(board_);
}

// A board started anew shows the last callers of its earlier runs from its
// first table on, not only once a call of its own has come.
TEST_F(WholeBoard, LastCallersOfEarlierRunsShowFromTheFirstTable) {
  {
    platform::CallLog log(board_);
    int64_t id = log.begin(1, "telnet", "10.0.0.1:4000");
    log.set_caller(id, "Carla Caller");
    log.finish(id, "goodbye");
  }
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  TestConsole console(board_);
  ASSERT_TRUE(console.wait([&] { return console.table.contains("last_calls"); })) << board.output();
  ASSERT_EQ(console.table["last_calls"].size(), 1u) << console.table.dump();
  EXPECT_EQ(console.table["last_calls"][0].value("caller", ""), "Carla Caller");
  EXPECT_EQ(console.table["last_calls"][0].value("how", ""), "goodbye");
}

// A console that sends what the board cannot read (an order of the wrong
// shape, a frame only the board sends) loses its own connection; the board,
// its calls and its other consoles go on.
TEST_F(WholeBoard, MalformedConsoleFrameEndsThatConsoleOnly) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  TestConsole sysop(board_);
  Caller carla(board.port());
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  ASSERT_TRUE(sysop.wait_node(1, "caller", "Carla Caller")) << sysop.table.dump();
  using Kind = platform::FrameKind;
  const std::pair<Kind, std::string> bad[] = {
      {Kind::Order, R"({"do":5})"},           {Kind::Order, R"({"do":"view","node":"1"})"},
      {Kind::Order, R"({"do":"hangup","node":1.5})"}, {Kind::Order, R"({"do":"scroll","on":"yes"})"},
      {Kind::Order, R"({"node":1})"},         {Kind::Order, R"(["view",1])"},
      {Kind::Order, "not json"},              {Kind::Keys, "\x01"},
      {Kind::Status, R"({"caller":"x"})"},    {static_cast<Kind>(99), "?"}};
  for (const auto &[kind, payload] : bad) {
    SCOPED_TRACE(payload);
    TestConsole console(board_);
    ASSERT_TRUE(console.wait([&] { return console.table.contains("nodes"); }));
    console.view(1);  // a good frame first: the console is served until its bad one
    ASSERT_TRUE(console.wait_screen("Goodbye")) << console.screen_text();
    console.send(platform::frame_bytes(kind, payload));
    EXPECT_FALSE(console.wait([] { return false; }, 3000)) << "still connected";
    EXPECT_FALSE(console.connected()) << "the bad console is cut off";
  }
  EXPECT_TRUE(board.wait_output("A console sent a frame the board cannot read", 1000)) << board.output();
  EXPECT_EQ(board.output().find("The board stops"), std::string::npos) << board.output();
  sysop.table = json::object();
  EXPECT_TRUE(sysop.wait([&] { return sysop.node(1).value("caller", "") == "Carla Caller"; }))
      << "the other console still gets the table";
  carla.type("g");
  EXPECT_TRUE(carla.wait_closed()) << "the call went on to its own end";
  EXPECT_TRUE(board.stop()) << board.output();
}

// Another OS user can neither attach nor, through a socket opened to all, pass the peer check.
TEST_F(WholeBoard, ConsoleOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user needs root";
  std::string user = "wenda" + std::to_string(getpid() % 100000);
  live::run_command("useradd -M -s /usr/sbin/nologin " + user);
  passwd *pw = getpwnam(user.c_str());
  if (!pw) GTEST_SKIP() << "useradd is not available";
  uid_t uid = pw->pw_uid;
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0);
  chmod(board_.c_str(), 0755);
  struct stat st {};
  ASSERT_EQ(stat(platform::console_socket_path(board_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the socket is the owner's";
  // What the other user gets: 0 refused at the door, 1 refused by the peer check, 2 let in.
  auto attempt = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(pw->pw_gid) != 0 || setuid(uid) != 0) _exit(3);
      TestConsole console(board_);
      if (!console.connected()) _exit(0);
      console.wait([&] { return !console.hello.is_null(); }, 5000);
      _exit(console.hello.is_object() && console.hello.contains("refused") ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(attempt(), 0);
  chmod(platform::console_socket_path(board_).c_str(), 0666);
  EXPECT_EQ(attempt(), 1);
  EXPECT_TRUE(board.wait_output("A console of user " + std::to_string(uid) + " was refused", 5000)) << board.output();
  TestConsole mine(board_);
  EXPECT_TRUE(mine.wait([&] { return mine.table.contains("nodes"); })) << "the owner still gets in";
  live::run_command("userdel " + user);
}

}  // namespace

namespace {
// An SSH caller on the board pages; the sysop answers on a console and both type.
TEST_F(WholeBoard, SshCallerPagesAndChatsWithTheConsole) {
  NodeProcess board(board_, "board");
  TestConsole console(board_);
  ASSERT_TRUE(console.connected());
  Caller carla(board.ssh_port(), live::SshLogin{"Carla Caller", "carla-pass", ""});
  ASSERT_TRUE(carla.wait_for("Welcome, Carla Caller", 20000)) << carla.screen();
  EXPECT_TRUE(console.wait_node(1, "caller", "Carla Caller")) << console.table.dump();
  page(carla, "Chat over SSH");
  ASSERT_TRUE(console.wait_node(1, "paging", true)) << console.table.dump();
  console.view(1);
  ASSERT_TRUE(console.wait_screen("Press [C]")) << console.screen_text();
  console.keys(1, "c");
  ASSERT_TRUE(carla.wait_for("Hello, this is your Sysop speaking.")) << carla.screen();
  console.keys(1, "sysop here");
  ASSERT_TRUE(carla.wait_for("sysop here")) << carla.screen();
  EXPECT_EQ(carla.row(4), "sysop here") << carla.screen();
  carla.type("carla types");
  ASSERT_TRUE(console.wait_screen("carla types")) << console.screen_text();
  ASSERT_TRUE(carla.wait_for("carla types")) << carla.screen();
  EXPECT_EQ(carla.row(13), "carla types") << carla.screen();
  console.keys(1, "\x1b");
  ASSERT_TRUE(carla.wait_for("End of")) << carla.screen();
  carla.type("\r");
  ASSERT_TRUE(carla.wait_for("[G] Goodbye")) << carla.screen();
  carla.type("g");
  EXPECT_EQ(carla.client_status(), 0);
}

// A chat's text goes to the consoles viewing its node as data: each side's
// line as it is typed, each finished line as the transcript records it
// (a word wrap too), Backspace and all; a console that starts viewing
// mid-chat is told the chat so far, one that views another node nothing.
TEST_F(WholeBoard, ChatTextReachesTheConsolesViewingTheNode) {
  NodeProcess board(board_, "board");
  TestConsole sysop(board_), late(board_), elsewhere(board_);
  ASSERT_TRUE(sysop.connected() && late.connected() && elsewhere.connected());
  Caller carla(board.port());
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  page(carla, "Text, please");
  ASSERT_TRUE(sysop.wait_node(1, "paging", true)) << sysop.table.dump();
  sysop.view(1);
  elsewhere.view(2);
  ASSERT_TRUE(sysop.wait_screen("Press [C]")) << sysop.screen_text();
  sysop.keys(1, "c");
  ASSERT_TRUE(carla.wait_for("Hello, this is your Sysop speaking.")) << carla.screen();
  const std::string hello = "sysop: Hello, this is your Sysop speaking.";
  carla.type("helo");
  ASSERT_TRUE(sysop.wait_chat({hello, "caller> helo"})) << json(sysop.chats).dump();
  carla.type("\x7f" "lo there\r\n");
  ASSERT_TRUE(sysop.wait_chat({hello, "caller: hello there"})) << json(sysop.chats).dump();
  sysop.keys(1, "hi");
  ASSERT_TRUE(sysop.wait_chat({hello, "caller: hello there", "sysop> hi"})) << json(sysop.chats).dump();
  // A line too long for the window wraps: the transcript's line, and the word carried on is typed on the next.
  std::string words;
  while (words.size() < 84) words += "wrap ";
  carla.type(words.substr(0, 84));
  ASSERT_TRUE(sysop.wait([&] {
    std::vector<std::string> t = sysop.chat_text();
    return t.size() == 5 && t[2].rfind("caller: wrap wrap", 0) == 0 && t[3] == "caller> wrap";
  })) << json(sysop.chat_text()).dump();
  late.view(1);
  ASSERT_TRUE(late.wait([&] { return late.chat_text() == sysop.chat_text(); })) << json(late.chats).dump();
  EXPECT_EQ(late.chats.front().value("what", ""), "open");
  EXPECT_EQ(late.chats.front().value("node", 0), 1);
  sysop.keys(1, "\x1b");
  ASSERT_TRUE(carla.wait_for("End of")) << carla.screen();
  ASSERT_TRUE(sysop.wait([&] { return sysop.chats.back().value("what", "") == "close"; })) << json(sysop.chats).dump();
  EXPECT_TRUE(elsewhere.chats.empty()) << json(elsewhere.chats).dump();
}
}  // namespace

namespace {
// A browser that closes in the middle of a call ends that call on the board,
// also while other browser callers came after it.
TEST_F(WholeBoard, BrowserClosingMidCallEndsTheCall) {
  NodeProcess board(board_, "board");
  auto log_in = [](wstest::Client &browser, const std::string &name, const std::string &password) {
    if (!browser.wait_for("Your name:")) return false;
    browser.frame(2, name + "\r");
    if (!browser.wait_for("Password:")) return false;
    browser.frame(2, password + "\r");
    return browser.wait_for("Goodbye");
  };
  wstest::Client first(board.web_port());
  ASSERT_TRUE(log_in(first, "Carla Caller", "carla-pass"));
  wstest::Client second(board.web_port());
  ASSERT_TRUE(log_in(second, "Paul Pager", "paul-pass"));
  first.hang_up();
  second.hang_up();
  std::string calls;
  for (int i = 0; i < 150; ++i) {
    calls = live::run_command(live::wendahost() + " calls --sysdir " + board_.string());
    if (calls.find("(on line)") == std::string::npos && calls.find("Paul Pager") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(calls.find("(on line)"), std::string::npos) << "both calls are over: " << calls;
}
}  // namespace

namespace {
// The threads of a process, as the kernel counts them.
int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

// The board forks its calls and busy lines from a process of one thread
// (the browser's gateway runs in a process of its own), and a caller who
// leaves at the name prompt frees the node at once, whichever way they came,
// not when the login's time runs out.
TEST_F(WholeBoard, ForksFromOneThreadAndFreesANodeWhenItsCallerLeaves) {
  live::set_host_setting(board_, "Nodes", "1");
  NodeProcess board(board_, "board");
  ASSERT_GT(board.web_port(), 0) << board.output();
  // Waits up to five seconds (the login's own time is three minutes) for the nth call's end.
  auto freed = [&](int n) { return board.wait_output_times("Node 1: call over", n, 5000); };
  int calls_over = 0;
  for (int round = 0; round < 2; ++round) {
    auto browser = std::make_unique<wstest::Client>(board.web_port());
    ASSERT_TRUE(browser->wait_for("Your name:", 10000)) << board.output();
    EXPECT_EQ(thread_count(board.pid()), 1) << "the board forks; it must have one thread";
    wstest::Client second(board.web_port());
    EXPECT_TRUE(second.wait_for("All nodes are busy", 10000)) << board.output();
    EXPECT_TRUE(second.wait_closed(5000));
    browser->hang_up();
    EXPECT_TRUE(freed(++calls_over)) << "a browser that left frees its node: " << board.output();
    auto telnet = std::make_unique<Caller>(board.port());
    ASSERT_TRUE(telnet->wait_for("Your name:")) << telnet->screen();
    telnet.reset();
    EXPECT_TRUE(freed(++calls_over)) << "a telnet caller that left frees it: " << board.output();
  }
  EXPECT_TRUE(board.stop()) << board.output();
}
}  // namespace

namespace {
// The descriptor numbers a process has open.
std::set<int> open_descriptors(pid_t pid) {
  std::set<int> open;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    open.insert(std::atoi(entry.path().filename().c_str()));
  return open;
}

// A board whose nodes cannot all have their descriptors under the hard limit
// does not start, and says the limit and how many nodes fit; under a soft
// limit too low but a hard one high enough it raises its own and starts.
TEST_F(WholeBoard, OpenFilesLimitIsRaisedOrTheStartRefused) {
  live::set_host_setting(board_, "Nodes", "999");
  std::string refused = live::run_command("ulimit -Sn 300; ulimit -Hn 300; " + live::wendahost() +
                                          " board --headless --sysdir " + live::quote(board_.string()) +
                                          " --listen 127.0.0.1:0 --ssh-listen '' --web-listen '' 2>&1; echo status $?");
  EXPECT_NE(refused.find("only 300"), std::string::npos) << refused;
  EXPECT_NE(refused.find(std::to_string(platform::board_nodes_that_fit(300)) + " nodes fit"), std::string::npos)
      << refused;
  EXPECT_NE(refused.find("status 1"), std::string::npos) << refused;

  live::set_host_setting(board_, "Nodes", "200");  // more than a soft limit of 256 holds
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  if (saved.rlim_max != RLIM_INFINITY && static_cast<long>(saved.rlim_max) < platform::board_open_files_needed(200))
    GTEST_SKIP() << "this machine's hard limit holds no board of 200 nodes";
  rlimit low = saved;
  low.rlim_cur = 256;
  setrlimit(RLIMIT_NOFILE, &low);  // the board inherits it
  NodeProcess board(board_, "board");
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_GT(board.port(), 0) << board.output();
  rlimit its{};
  ASSERT_EQ(prlimit(board.pid(), RLIMIT_NOFILE, nullptr, &its), 0);
  EXPECT_EQ(its.rlim_cur, saved.rlim_max) << "the soft limit is raised to the hard one";
  Caller carla(board.port());
  EXPECT_TRUE(carla.wait_for("WendaHost node 1")) << carla.screen();
  EXPECT_TRUE(board.stop()) << board.output();
}

// A caller who comes when the board has no descriptor left for a call's link
// hears so in a line; the call already on a node goes on.
TEST_F(WholeBoard, CallerBeyondTheOpenFilesHearsALine) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  // Room for one caller and the link to their call, and no more: new
  // descriptors take the lowest free numbers, and the limit bars the rest.
  std::set<int> open = open_descriptors(board.pid());
  int lowest_free = 0;
  while (open.count(lowest_free)) ++lowest_free;
  ASSERT_FALSE(open.count(lowest_free + 1) || open.count(lowest_free + 2)) << "three free numbers in a row";
  rlimit tight{static_cast<rlim_t>(lowest_free + 3), static_cast<rlim_t>(lowest_free + 3)};
  ASSERT_EQ(prlimit(board.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  Caller carla(board.port());
  ASSERT_TRUE(carla.wait_for("Your name:")) << carla.screen() << board.output();
  for (int i = 0; i < 3; ++i) {
    Caller late(board.port());
    EXPECT_TRUE(late.wait_for("The board cannot take another call just now.")) << late.screen() << board.output();
    EXPECT_TRUE(late.wait_closed());
  }
  EXPECT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  EXPECT_TRUE(board.stop()) << board.output();
}

// The lowest descriptor number a process has free.
int lowest_free_descriptor(pid_t pid) {
  std::set<int> open = open_descriptors(pid);
  int lowest = 0;
  while (open.count(lowest)) ++lowest;
  return lowest;
}

// Every descriptor under the limit taken, and taken again once the spare
// has served a caller: each caller still hears the board has no room. A
// limit below what is open holds the next caller in the queue, not untold,
// until descriptors come back; then the console and the caller get in.
TEST_F(WholeBoard, FullDescriptorTableFilledTwiceStillTellsEachCaller) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  rlimit saved{};
  ASSERT_EQ(prlimit(board.pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
  int full = lowest_free_descriptor(board.pid());
  rlimit none_left{static_cast<rlim_t>(full), saved.rlim_max};
  ASSERT_EQ(prlimit(board.pid(), RLIMIT_NOFILE, &none_left, nullptr), 0);
  Caller first(board.port());
  EXPECT_TRUE(first.wait_for("The board cannot take another call just now.")) << first.screen() << board.output();
  // A console takes whatever number the first caller left free.
  TestConsole console(board_);
  ASSERT_TRUE(console.connected());
  console.wait([&] { return !console.hello.is_null(); }, 2000);
  for (int i = 0; i < 2; ++i) {
    Caller next(board.port());
    EXPECT_TRUE(next.wait_for("The board cannot take another call just now.")) << next.screen() << board.output();
  }
  rlimit below_open{3, saved.rlim_max};
  ASSERT_EQ(prlimit(board.pid(), RLIMIT_NOFILE, &below_open, nullptr), 0);
  Caller waiting(board.port());
  EXPECT_FALSE(waiting.wait_for("call", 500)) << waiting.screen();
  ASSERT_EQ(prlimit(board.pid(), RLIMIT_NOFILE, &saved, nullptr), 0);
  EXPECT_TRUE(waiting.wait_for("Your name:")) << waiting.screen() << board.output();
  EXPECT_TRUE(console.wait([&] { return !console.hello.is_null(); })) << board.output();
  EXPECT_TRUE(board.stop()) << board.output();
}

// A burst beyond the busy lines and their waiting room, on a board of one
// node under a small limit: every caller hears one line, none is closed on
// untold, and the log says each was told.
TEST_F(WholeBoard, EveryCallerOfABurstBeyondTheWaitingRoomHearsALine) {
  live::set_host_setting(board_, "Nodes", "1");
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  rlimit small{static_cast<rlim_t>(lowest_free_descriptor(board.pid()) + 80),
               static_cast<rlim_t>(lowest_free_descriptor(board.pid()) + 80)};
  ASSERT_EQ(prlimit(board.pid(), RLIMIT_NOFILE, &small, nullptr), 0);
  // The whole burst waits in the listener's queue, and the board meets it in one turn.
  constexpr int kBurst = 120;
  ASSERT_EQ(kill(board.pid(), SIGSTOP), 0);
  std::vector<std::unique_ptr<Caller>> burst;
  for (int i = 0; i < kBurst; ++i) burst.push_back(std::make_unique<Caller>(board.port()));
  ASSERT_EQ(kill(board.pid(), SIGCONT), 0);
  int served = 0, told = 0;
  for (auto &caller : burst) {
    bool heard = false, open = true;
    for (int waited = 0; waited < 20000 && !heard && open; waited += 50) {
      open = caller->pump(50);
      std::string screen = caller->screen();
      if (screen.find("Your name:") != std::string::npos) heard = ++served;
      else if (screen.find("All nodes are busy. Please call again later.") != std::string::npos) heard = ++told;
    }
    EXPECT_TRUE(heard) << "caller " << served + told << " of the burst heard nothing: bytes "
                       << caller->bytes_received() << "\n" << caller->screen();
  }
  EXPECT_EQ(served, 1);
  EXPECT_EQ(told, kBurst - 1);
  burst.clear();
  EXPECT_TRUE(board.wait_output_times("told so", kBurst - 1, 10000)) << board.output();
  EXPECT_EQ(board.output().find("untold"), std::string::npos) << board.output();
  EXPECT_TRUE(board.stop()) << board.output();
}
}  // namespace

namespace {
// More busy callers at once than the board runs busy lines for: each still
// hears that every node is busy, in turn, before the line closes.
TEST_F(WholeBoard, EveryBusyCallerOfABurstHearsSo) {
  live::set_host_setting(board_, "Nodes", "1");
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  Caller carla(board.port());
  ASSERT_TRUE(carla.wait_for("Your name:")) << carla.screen();
  std::vector<std::unique_ptr<Caller>> burst;
  for (int i = 0; i < 40; ++i) burst.push_back(std::make_unique<Caller>(board.port()));
  int told = 0;
  for (auto &caller : burst) {
    bool heard = caller->wait_for("All nodes are busy. Please call again later.");
    told += heard;
    EXPECT_TRUE(heard && caller->wait_closed()) << "caller " << told << ": " << caller->screen();
  }
  EXPECT_EQ(told, 40);
  EXPECT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  EXPECT_TRUE(board.stop()) << board.output();
}
}  // namespace

namespace {
// The process that started a process, as /proc tells it; 0 when it is gone.
pid_t parent_of(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  int ppid = 0;
  char state = 0;
  if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

// Calls are forked by the board's spawners, not by the board. A spawner
// killed mid-call leaves its call running as the board's own child: the
// caller goes on, the node comes free when they leave, and later callers
// are served by the other spawners.
TEST_F(WholeBoard, CallsGoOnWhenTheirSpawnerIsKilled) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  auto carla = std::make_unique<Caller>(board.port());
  ASSERT_TRUE(carla->wait_for("Your name:")) << carla->screen();
  pid_t call = call_pid(board, 1);
  ASSERT_GT(call, 0) << board.output();
  pid_t spawner = parent_of(call);
  ASSERT_GT(spawner, 0);
  ASSERT_NE(spawner, board.pid()) << "a spawner forks the call";
  ASSERT_EQ(parent_of(spawner), board.pid());
  ASSERT_EQ(kill(spawner, SIGKILL), 0);
  EXPECT_TRUE(board.wait_output("A spawner of calls ended", 10000)) << board.output();
  for (int waited = 0; waited < 5000 && parent_of(call) != board.pid(); waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(parent_of(call), board.pid()) << "the board reaps the orphaned call";
  EXPECT_TRUE(live::to_menu(*carla, "Carla Caller", "carla-pass")) << carla->screen();
  carla.reset();
  EXPECT_TRUE(board.wait_output("Node 1: call over", 10000)) << board.output();
  std::vector<std::unique_ptr<Caller>> later;
  for (int i = 0; i < 4; ++i) {
    later.push_back(std::make_unique<Caller>(board.port()));
    EXPECT_TRUE(later.back()->wait_for("Your name:")) << later.back()->screen() << board.output();
  }
  EXPECT_TRUE(board.stop()) << board.output();
}
}  // namespace

namespace {
// Ten callers from one address register at once: all are at the question
// before any has finished, and only the hour's three are let begin.
TEST_F(WholeBoard, TenRegistrationsAtOnceMakeTheHoursThree) {
  live::set_host_setting(board_, "Nodes", "10");
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  std::vector<std::unique_ptr<Caller>> callers;
  for (int i = 0; i < 10; ++i) {
    callers.push_back(std::make_unique<Caller>(board.port()));
    ASSERT_TRUE(callers.back()->wait_for("Your name:")) << callers.back()->screen();
  }
  for (int i = 0; i < 10; ++i) callers[i]->type("New Caller " + std::string(1, static_cast<char>('A' + i)) + "\r");
  int asked = 0, refused = 0;
  for (auto &c : callers) {
    for (int waited = 0; waited < 10000; waited += 50) {
      if (c->screen().find("Register as a new caller?") != std::string::npos) {
        ++asked;
        break;
      }
      if (c->screen().find("No more new accounts from your address") != std::string::npos) {
        ++refused;
        break;
      }
      c->pump(50);
    }
  }
  EXPECT_EQ(asked, platform::kRegistrationsPerAddress);
  EXPECT_EQ(refused, 10 - platform::kRegistrationsPerAddress);
  for (auto &c : callers)
    if (c->screen().find("Register as a new caller?") != std::string::npos) c->type("ypass-word\rpass-word\ry");
  for (auto &c : callers)
    if (c->screen().find("Register as a new caller?") != std::string::npos) {
      EXPECT_TRUE(c->wait_for("[G] Goodbye")) << c->screen();
    }
  std::string error;
  auto users = platform::UserBase::open(board_, error);
  ASSERT_TRUE(users) << error;
  int made = 0;
  for (const auto &account : users->list()) made += account.name.rfind("New Caller", 0) == 0;
  EXPECT_EQ(made, platform::kRegistrationsPerAddress);
}
}  // namespace

namespace {
// A local login started from a console and left there (the console goes)
// ends at LoginSeconds like any login, and its node is free again.
TEST_F(WholeBoard, ALocalLoginLeftAtThePromptEndsAtItsLimit) {
  live::set_host_setting(board_, "Nodes", "1");
  live::set_host_setting(board_, "LoginSeconds", "2");
  NodeProcess board(board_, "board");
  {
    TestConsole console(board_);
    ASSERT_TRUE(console.connected());
    console.order({{"do", "local"}});
    ASSERT_TRUE(console.wait_screen("Your name:")) << console.screen_text();
  }  // the sysop leaves it
  EXPECT_TRUE(board.wait_output("Node 1: call over", 20000)) << board.output();
  Caller carla(board.port());
  EXPECT_TRUE(carla.wait_for("Your name:")) << "the node is free: " << carla.screen();
}
}  // namespace
