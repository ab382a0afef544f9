// The board's console in a real terminal: `wendahost board` in a detached
// tmux window is the first console; `wendahost console` attaches another.
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>

#include "tests/live_node.h"
#include "tests/tmux_window.h"

namespace {
using live::Caller;
using live::quote;
using live::Tmux;

// A command that shows the terminal's settings once the console is gone.
std::string then_show_terminal(const std::string &command) {
  // stty -a prints a setting that is off with a minus, such as -echo, and grep -x keeps whole
  // words only, so just settings that are on come through. icanon is printed before echo, hence
  // the "icanon echo" the tests wait for. The sleep keeps the window open long enough to be read.
  return "env TERM=xterm SHELL=/bin/sh " + command +
         "; stty -a | tr ' ' '\\n' | grep -x -e echo -e icanon | tr '\\n' ' '; echo terminal-shown; sleep 30";
}

// The port the table names.
int dial_port(const Tmux &t) {
  std::smatch m;
  // The match holds iterators into this string, so the text must have a name and outlive the use
  // of m[1].
  std::string screen = t.capture();
  // Looks at the screen once, without waiting: call it when the table is already drawn. 0 means
  // the line was not there.
  return std::regex_search(screen, m, std::regex("Callers dial: telnet 127\\.0\\.0\\.1 ([0-9]+)")) ? std::stoi(m[1]) : 0;
}

class BoardConsole : public testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before a board is made, and the test body does not run.
    if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    board_ = live::make_board(testing::UnitTest::GetInstance()->current_test_info()->name(),
                              {{"The Sysop", "sysop-secret", 255}, {"Carla Caller", "carla-pass", 10}});
  }
  void TearDown() override {
    // The board outlives a detached console: stop it by its pid.
    std::string log = live::run_command("cat " + quote((board_ / "BOARD.LOG").string()));
    std::smatch m;
    // The board was started by tmux, not by this test, so its pid comes from the log it wrote.
    // Without that line there is nothing to stop.
    if (std::regex_search(log, m, std::regex("runs as process ([0-9]+)"))) {
      pid_t pid = std::stoi(m[1]);
      kill(pid, SIGTERM);
      // Signal 0 sends nothing and only asks whether the process is there; waitpid would not do,
      // as it is no child of the test. At most 200 waits of 50 ms, 10 seconds, so that the board
      // is gone before its directory is.
      for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // With an error code a failed removal does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(board_, ec);
  }
  std::string board_command() const {
    // Port 0 lets the system pick free ports, so a test never meets a port in use; dial_port reads
    // the telnet one off the table.
    return live::wendahost() + " board --sysdir " + board_.string() + " --listen 127.0.0.1:0 --ssh-listen 127.0.0.1:0 --web-listen 127.0.0.1:0";
  }
  std::string console_command() const { return live::wendahost() + " console --sysdir " + board_.string(); }
  std::filesystem::path board_;
};

// Attach, see a page, answer it, chat, detach, attach again, stop the board.
TEST_F(BoardConsole, PageAnsweredDetachAndAttachAgain) {
  Tmux first("board", then_show_terminal(board_command()));
  ASSERT_TRUE(first.wait_for("WendaHost board")) << first.capture();
  // All four nodes are free and share one line. Waiting for it also makes sure the table is drawn
  // before dial_port looks.
  ASSERT_TRUE(first.wait_for("1-4   waiting for a caller")) << first.capture();
  int port = dial_port(first);
  ASSERT_GT(port, 0) << first.capture();
  // The other ways in: the page's address, and the host key a caller compares.
  std::string keys = live::run_command(live::wendahost() + " keys --sysdir " + quote(board_.string()));
  std::smatch key;
  ASSERT_TRUE(std::regex_search(keys, key, std::regex("fingerprint: (SHA256:[A-Za-z0-9+/]+)"))) << keys;
  // The table must show the same fingerprint as the keys command, a separate process reading the
  // same board; group 1 includes the SHA256: prefix.
  EXPECT_TRUE(first.wait_for(std::string(", host key ") + key[1].str())) << first.capture();
  EXPECT_TRUE(std::regex_search(first.capture(), std::regex("or http://127\\.0\\.0\\.1:[0-9]+/"))) << first.capture();

  Caller carla(port);
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  ASSERT_TRUE(first.wait_for("Carla Caller               host menu")) << first.capture();
  carla.type("w");
  ASSERT_TRUE(carla.wait_for("Enter reason to chat")) << carla.screen();
  carla.type("Please chat with me\r\n");
  ASSERT_TRUE(carla.wait_for("[Y] Yell")) << carla.screen();
  carla.type("y");
  ASSERT_TRUE(first.wait_for("PAGE from node 1, Carla Caller: Please chat with me")) << first.capture();
  EXPECT_TRUE(first.wait_for("PAGE from node 1!")) << first.capture();

  first.keys("Enter");  // the oldest page
  // Wait for the box before typing: a c sent too early could reach the table instead of the node.
  ASSERT_TRUE(first.wait_for("Press [C]")) << "the alert box as the module drew it: " << first.capture();
  EXPECT_TRUE(first.wait_for("Ctrl-] back")) << first.capture();
  first.keys("c");
  ASSERT_TRUE(carla.wait_for("Hello, this is your Sysop speaking.")) << carla.screen();
  // -l makes tmux send the text literally instead of looking for key names in it; the inner quotes
  // keep the blank.
  first.keys("-l 'sysop here'");
  ASSERT_TRUE(carla.wait_for("sysop here")) << carla.screen();
  carla.type("carla types");
  ASSERT_TRUE(first.wait_for("carla types")) << first.capture();

  // Leaves the view of the node, not the chat. It has to come before d, which inside the chat
  // would be typed to the caller.
  first.keys("C-]");
  ASSERT_TRUE(first.wait_for("WendaChat: chat")) << "back on the table: " << first.capture();
  first.keys("d");
  ASSERT_TRUE(first.wait_for("Console detached; the board goes on.")) << first.capture();
  EXPECT_TRUE(first.wait_for("Attach again with: " + live::wendahost() + " console --sysdir"))
      << "the program by its full path, which a shell finds whatever its PATH: " << first.capture();
  // Printed by then_show_terminal after the console ended; a terminal left in raw mode would show
  // neither word.
  EXPECT_TRUE(first.wait_for("icanon echo")) << "the terminal is given back: " << first.capture();

  Tmux second("again", then_show_terminal(console_command()));
  ASSERT_TRUE(second.wait_for("WendaChat: chat")) << "the chat went on meanwhile: " << second.capture();
  second.keys("1");
  second.keys("Enter");
  // Typed before this console attached, so it proves that a new console gets the node's screen as
  // it stands.
  ASSERT_TRUE(second.wait_for("carla types")) << second.capture();
  // The leading blank joins this to the line the first console typed: "sysop here" becomes "sysop
  // here again" on the caller's screen.
  second.keys("-l ' again'");
  ASSERT_TRUE(carla.wait_for("sysop here again")) << carla.screen();
  second.keys("C-]");
  ASSERT_TRUE(second.wait_for("Node+Enter view")) << second.capture();
  second.keys("s");
  ASSERT_TRUE(second.wait_for("Stop the board and every call? (y/n)")) << second.capture();
  second.keys("y");
  ASSERT_TRUE(second.wait_for("The board stops.")) << second.capture();
  EXPECT_TRUE(second.wait_for("icanon echo")) << second.capture();
  EXPECT_TRUE(carla.wait_closed()) << "the stopped board ends the call";
}

// The sysop's messages: counted on the table, listed, read (and then no longer unread);
// F12 turns Scroll Lock on for the board.
TEST_F(BoardConsole, MessagesAndScrollLock) {
  ASSERT_TRUE(live::post_for_sysop(board_, "Where are the new files?\n"));
  Tmux t("messages", then_show_terminal(board_command()));
  ASSERT_TRUE(t.wait_for("Messages for the sysop: 1 (1 unread)")) << t.capture();
  t.keys("m");
  ASSERT_TRUE(t.wait_for("Carla Caller")) << t.capture();
  EXPECT_TRUE(t.wait_for("About the files")) << t.capture();
  t.keys("1");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Where are the new files?")) << t.capture();
  t.keys("Space");
  ASSERT_TRUE(t.wait_for("Number+Enter reads")) << t.capture();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Messages for the sysop: 1 (0 unread)", 15000)) << t.capture();
  EXPECT_TRUE(t.wait_for("Scroll Lock off (F12)")) << t.capture();
  t.keys("F12");
  EXPECT_TRUE(t.wait_for("Scroll Lock on (F12)")) << t.capture();
  t.keys("d");
  ASSERT_TRUE(t.wait_for("Console detached")) << t.capture();
}

// Alt-J on a viewed node runs the sysop's shell on the console that pressed
// it while the call waits; after exit the node's screen is back and the call goes on.
TEST_F(BoardConsole, AltJRunsTheShellOnTheConsoleThatPressedIt) {
  Tmux t("shell", then_show_terminal(board_command()));
  ASSERT_TRUE(t.wait_for("1-4   waiting for a caller")) << t.capture();
  int port = dial_port(t);
  ASSERT_GT(port, 0) << t.capture();
  Caller carla(port);
  ASSERT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
  ASSERT_TRUE(t.wait_for("Carla Caller               host menu")) << t.capture();
  t.keys("1");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("[W] WendaChat")) << t.capture();
  t.keys("Escape j");
  ASSERT_TRUE(t.wait_for("The caller waits. Type exit to return to the node.")) << t.capture();
  t.keys("-l 'echo shell-ran-$((6*7))'");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("shell-ran-42")) << t.capture();
  t.keys("-l exit");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Ctrl-] back | Node 1")) << "the node's view again: " << t.capture();
  EXPECT_TRUE(t.wait_for("[W] WendaChat")) << t.capture();
  carla.type("w");
  EXPECT_TRUE(carla.wait_for("Enter reason to chat")) << "the call went on: " << carla.screen();
  std::string log = live::run_command("cat " + quote((board_ / "BOARD.LOG").string()));
  EXPECT_NE(log.find("Node 1: the sysop's shell runs on his console"), std::string::npos) << log;
}

// Each start begins its own BOARD.LOG, whose first line names the process
// that runs now; the start before keeps its log as BOARD.OLD.
TEST_F(BoardConsole, EachStartsLogBeginsWithItsOwnProcess) {
  auto first_line = [this](const char *file) {
    std::string text = live::run_command("head -n 1 " + quote((board_ / file).string()));
    std::smatch m;
    return std::regex_search(text, m, std::regex("runs as process ([0-9]+)")) ? std::stoi(m[1]) : 0;
  };
  int pids[2] = {0, 0};
  for (int start = 0; start < 2; ++start) {
    Tmux t("log-" + std::to_string(start), then_show_terminal(board_command()));
    ASSERT_TRUE(t.wait_for("1-4   waiting for a caller")) << t.capture();
    pids[start] = first_line("BOARD.LOG");
    EXPECT_GT(pids[start], 0) << live::run_command("cat " + quote((board_ / "BOARD.LOG").string()));
    EXPECT_EQ(kill(pids[start], 0), 0) << "the first line names the board that runs now";
    t.keys("S");
    ASSERT_TRUE(t.wait_for("(y/n)")) << t.capture();
    t.keys("y");
    ASSERT_TRUE(t.wait_for("The board stops.")) << t.capture();
    // The next start comes once the shell is back, as a sysop's would: the
    // words come while the board still lets go of its calls and nodes.
    ASSERT_TRUE(t.wait_for("terminal-shown", 15000)) << t.capture();
  }
  EXPECT_NE(pids[0], pids[1]);
  EXPECT_EQ(first_line("BOARD.OLD"), pids[0]);
}

// A resize redraws the table; Ctrl-C on the terminal that started the board
// is a viewed node's key, and on the table asks before the board stops.
TEST_F(BoardConsole, ResizeAndCtrlCAsksBeforeTheBoardStops) {
  Tmux t("resize", then_show_terminal(board_command()));
  ASSERT_TRUE(t.wait_for("1-4   waiting for a caller")) << t.capture();
  t.tmux("resize-window -x 90 -y 27");
  ASSERT_TRUE(t.wait_for("WendaHost board |")) << t.capture();
  EXPECT_TRUE(t.wait_for("1-4   waiting for a caller")) << t.capture();
  // A terminal of 24 rows, most terminals' own size, still shows the whole table.
  t.tmux("resize-window -x 80 -y 24");
  EXPECT_TRUE(t.wait_line(1, " WendaHost board  ")) << t.capture();
  EXPECT_TRUE(t.wait_line(2, " Callers dial: telnet 127.0.0.1 ")) << t.capture();
  EXPECT_TRUE(t.wait_for("D detach S stop")) << t.capture();
  t.keys("l");
  ASSERT_TRUE(t.wait_for("Your name:")) << t.capture();
  t.keys("C-c");
  t.keys("-l 'still here'");
  EXPECT_TRUE(t.wait_for("Your name: still here")) << "Ctrl-C went to the node, the board goes on: " << t.capture();
  t.keys("C-]");
  ASSERT_TRUE(t.wait_for("D detach S stop")) << t.capture();
  t.keys("C-c");
  ASSERT_TRUE(t.wait_for("Stop the board and every call? (y/n)")) << t.capture();
  t.keys("y");
  ASSERT_TRUE(t.wait_for("The board stops.")) << t.capture();
  EXPECT_TRUE(t.wait_for("icanon echo")) << t.capture();
  std::string log = live::run_command("cat " + quote((board_ / "BOARD.LOG").string()));
  EXPECT_NE(log.find("The board stops"), std::string::npos) << log;
}

}  // namespace
