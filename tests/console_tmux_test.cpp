// The sysop's console in a real terminal: a node running in a detached
// tmux window, read with capture-pane and typed at with send-keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "host/host.h"
#include "tests/live_node.h"
#include "tests/tmux_window.h"

namespace {
using live::Caller;
using live::Tmux;
using live::quote;

// The port the node's waiting screen names.
int waiting_port(const Tmux &t) {
  // The match keeps iterators into the searched string, so the capture is held in a variable that
  // outlives the use of m[1].
  std::smatch m;
  std::string screen = t.capture();
  // Gives 0 when the screen has no such text, so the tests wait for "waiting for a caller" before
  // they call this. A screen with "caller on port 40123" gives 40123.
  return std::regex_search(screen, m, std::regex("caller on port ([0-9]+)")) ? std::stoi(m[1]) : 0;
}

// The node in a terminal; the pane shows the terminal's settings when it is gone.
std::string node_command(const std::filesystem::path &board) {
  // Port 0 lets the system pick a free port for each of the three listeners, so the tests must
  // read the telnet port off the screen. The commands after the semicolon run once the node has
  // ended. grep -x takes whole words only, so "-echo" does not pass for "echo", and "icanon echo"
  // appears only when both modes are on. The final sleep keeps the pane open long enough to be
  // captured.
  return "env TERM=xterm SHELL=/bin/sh " + live::wendahost() + " node --sysdir " + board.string() +
         " --listen 127.0.0.1:0 --ssh-listen 127.0.0.1:0 --web-listen 127.0.0.1:0; stty -a | tr ' ' '\\n' | grep -x -e echo -e icanon | tr '\\n' ' '; sleep 30";
}

// Gives each test a board of its own with a sysop of level 255 and a caller of level 10. A test's
// Tmux and Caller are locals of its body, so they are destroyed before TearDown removes the
// board's directory.
class Console : public testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs. board_ is then an
    // empty path, for which remove_all does nothing.
    if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    // The running test's name goes into the board, which keeps the boards of different tests
    // apart.
    board_ = live::make_board(testing::UnitTest::GetInstance()->current_test_info()->name(),
                              {{"The Sysop", "sysop-secret", 255}, {"Carla Caller", "carla-pass", 10}});
  }
  void TearDown() override { std::filesystem::remove_all(board_); }
  // A caller at the host menu.
  void log_in(Caller &caller) { ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << caller.screen(); }
  std::filesystem::path board_;
};

// The local screen, the status line and the sysop's keys; Ctrl-C gives the terminal back.
TEST_F(Console, ShowsTheCallAndItsStatusAndRestoresTheTerminal) {
  // Written before the node starts, so the status line can show "Sound: bell" during the call.
  live::set_host_setting(board_, "Sound", "bell");
  Tmux t("console", node_command(board_));
  ASSERT_TRUE(t.wait_for("waiting for a caller")) << t.capture();
  // Scroll Lock is switched on while no one is connected, so that the later check can show that
  // the setting carries over into a call.
  t.keys("F12");
  EXPECT_TRUE(t.wait_for("| waiting | Scroll Lock on (F12)")) << t.capture();
  Caller caller(waiting_port(t));
  // A failed ASSERT inside log_in leaves only log_in, not this test. The wait for the welcome on
  // the console below is what stops the test then.
  log_in(caller);
  ASSERT_TRUE(t.wait_for("Welcome, Carla Caller")) << t.capture();
  // The last digit is left open, so a time from 00:00:00 to 00:00:09 matches. The line has to be
  // seen within the first ten seconds of the call.
  EXPECT_TRUE(t.wait_for(" Node 1 | Carla Caller | 00:00:0")) << t.capture();
  EXPECT_TRUE(t.wait_for("| - | Scroll Lock on (F12) | Sound: bell")) << "it lasts into the call: " << t.capture();
  t.keys("F12");
  EXPECT_TRUE(t.wait_for("Scroll Lock off (F12)")) << t.capture();
  // Escape followed by c is what a terminal sends for Alt-C, the key that breaks in with a chat.
  t.keys("Escape c");
  ASSERT_TRUE(caller.wait_for("Hello, this is your Sysop speaking.")) << caller.screen();
  EXPECT_TRUE(t.wait_for("| Chat |")) << t.capture();
  // With -l tmux sends the text as it stands instead of looking it up as key names. The inner
  // quotes keep the two words and their space together.
  t.keys("-l 'Hi Carla'");
  EXPECT_TRUE(caller.wait_for("Hi Carla")) << caller.screen();
  caller.type("hi sysop");
  // The row numbers tell the two halves of the split chat apart: the caller's text belongs on row
  // 13, the sysop's on row 4. A plain search of the screen would also accept text in the wrong
  // half.
  EXPECT_TRUE(t.wait_line(13, "hi sysop")) << "the caller's window: " << t.capture();
  EXPECT_TRUE(t.wait_line(4, "Hi Carla")) << "the sysop's window: " << t.capture();
  // With 26 rows there is room for the status line below the call's screen. Back at 24 rows the
  // chat needs the last row itself, and the status is looked for in the window's title instead.
  t.tmux("resize-window -x 90 -y 26");
  EXPECT_TRUE(t.wait_line(26, " Node 1 | Carla Caller |")) << "the status line moves to the new last row: " << t.capture();
  EXPECT_TRUE(t.wait_for("Hi Carla")) << t.capture();
  t.tmux("resize-window -x 90 -y 24");
  EXPECT_TRUE(t.wait_line(24, "Node: 1")) << "the chat's own last row stays in sight: " << t.capture();
  bool titled = false;
  // The title is not part of the captured screen, so it is polled through tmux, every 100 ms for
  // about ten seconds.
  for (int waited = 0; waited < 10000 && !titled; waited += 100) {
    titled = t.tmux("display-message -p '#{pane_title}'").find("Node 1 | Carla Caller |") != std::string::npos;
    if (!titled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(titled) << "the status went to the window's title: " << t.tmux("display-message -p '#{pane_title}'");
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("Node 1 stopped.")) << t.capture();
  // This text comes from the stty command that follows the node in the pane, so it also proves
  // that the node's process has ended.
  EXPECT_TRUE(t.wait_for("icanon echo")) << "the terminal is cooked again: " << t.capture();
  EXPECT_EQ(t.tmux("display-message -p '#{pane_title}'").find("Carla Caller"), std::string::npos) << "title given back";
  EXPECT_TRUE(caller.wait_closed());
}

// The page's alert box is drawn on the console only; with Scroll Lock on the
// page is quiet: a countdown, no melody.
TEST_F(Console, PageBoxOnTheConsoleAndQuietPageWithScrollLock) {
  // A short page lets the quiet round, in which nobody answers or aborts, run out within the 15
  // seconds allowed for the message offer.
  live::set_host_setting(board_, "PageLength", "2");
  Tmux t("page", node_command(board_));
  ASSERT_TRUE(t.wait_for("waiting for a caller")) << t.capture();
  Caller caller(waiting_port(t));
  log_in(caller);
  // The loud round must come first: Scroll Lock starts off, and the single F12 of the second round
  // turns it on for the rest of the test.
  for (const char *step : {"loud", "quiet"}) {
    bool quiet = std::string(step) == "quiet";
    if (quiet) {
      t.keys("F12");
      ASSERT_TRUE(t.wait_for("Scroll Lock on")) << t.capture();
    }
    caller.type("w");
    ASSERT_TRUE(caller.wait_for("Enter reason to chat")) << caller.screen();
    caller.type("Please chat\r\n");
    ASSERT_TRUE(caller.wait_for("[Y] Yell")) << caller.screen();
    caller.type("y");
    // The same text is used twice: it must appear on the console, and further down it must be
    // missing from the caller's screen.
    const char *line = quiet ? "QUIET MODE - Please wait" : "Press [C] to chat or [A] to abort!";
    ASSERT_TRUE(t.wait_for(line)) << step << ": " << t.capture();
    EXPECT_TRUE(t.wait_for("Please chat")) << t.capture();
    EXPECT_TRUE(t.wait_for("| Paging |")) << step << ": " << t.capture();
    // Only the loud page is aborted by the sysop's key. The quiet one ends by itself, and both
    // must lead to the message offer.
    if (!quiet) t.keys("a");
    // Gives the caller's side time to receive output, since a check for missing text proves
    // nothing if it is made too early.
    caller.pump(200);
    EXPECT_EQ(caller.screen().find(line), std::string::npos) << step << ": " << caller.screen();
    ASSERT_TRUE(caller.wait_for("Would you like to leave a message", 15000)) << step << ": the message offer: " << caller.screen();
    caller.type("n");
    ASSERT_TRUE(caller.wait_for("End of")) << caller.screen();
    caller.type("\r\n");
    // The next round begins with "w" at the menu, so the caller has to be back there first.
    ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
  }
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("Node 1 stopped.")) << t.capture();
}

// Alt-J runs the sysop's shell on the plain terminal, then the screen comes back.
TEST_F(Console, ShellRunsOnTheRestoredTerminal) {
  Tmux t("shell", node_command(board_));
  ASSERT_TRUE(t.wait_for("waiting for a caller")) << t.capture();
  Caller caller(waiting_port(t));
  log_in(caller);
  caller.type("W");
  ASSERT_TRUE(t.wait_for("Enter reason to chat")) << t.capture();
  t.keys("Escape j");
  ASSERT_TRUE(t.wait_for("Type exit to return to the node.")) << t.capture();
  // The shell works out the sum, and the quotes stop it from being worked out before it is sent.
  // The typed line shows "shell-$((6*7))", so "shell-42" can only come from a shell that really
  // ran it.
  t.keys("-l 'echo shell-$((6*7))'");
  t.keys("Enter");
  EXPECT_TRUE(t.wait_for("shell-42")) << t.capture();
  t.keys("-l exit");
  t.keys("Enter");
  // Nobody has typed at the prompt in the meantime, so the node has to redraw it from what it
  // knows of the call's screen.
  EXPECT_TRUE(t.wait_for("Enter reason to chat")) << "the screen is drawn again: " << t.capture();
  EXPECT_TRUE(t.wait_for("| Carla Caller |")) << t.capture();
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("Node 1 stopped.")) << t.capture();
}

// On a terminal that cannot place the cursor the console prints the call's
// events as lines, and the sysop's keys still work.
TEST_F(Console, DumbTerminalGetsLinesAndKeepsTheKeys) {
  std::string command = node_command(board_);
  // The 10 is the length of "TERM=xterm". The text must stay in node_command as it is, because
  // replace throws when find does not locate it.
  command.replace(command.find("TERM=xterm"), 10, "TERM=dumb");
  Tmux t("dumb", command);
  ASSERT_TRUE(t.wait_for("call it with: telnet 127.0.0.1")) << t.capture();
  std::smatch m;
  std::string screen = t.capture();
  // This console words its waiting message differently, so waiting_port does not fit and the port
  // is taken from the telnet command it prints.
  ASSERT_TRUE(std::regex_search(screen, m, std::regex("telnet 127\\.0\\.0\\.1 ([0-9]+)"))) << screen;
  Caller caller(std::stoi(m[1]));
  log_in(caller);
  EXPECT_TRUE(t.wait_for("log: Login: Carla Caller")) << t.capture();
  t.keys("Escape c");
  ASSERT_TRUE(caller.wait_for("Hello, this is your Sysop speaking.")) << caller.screen();
  EXPECT_TRUE(t.wait_for("log: The sysop breaks in with a chat")) << t.capture();
  t.keys("-l 'typed blind'");
  EXPECT_TRUE(caller.wait_for("typed blind")) << caller.screen();
  // Checked only after the caller has received the text, so the keys are known to have been
  // handled by then.
  EXPECT_EQ(t.capture().find("typed blind"), std::string::npos) << "no echo on the sysop's terminal";
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("Node 1 stopped.")) << t.capture();
  EXPECT_TRUE(t.wait_for("icanon echo")) << t.capture();
}

// The first start on a terminal asks for the sysop's name and a password
// typed twice without echo; the sysop then logs in with it.
TEST(FirstStart, SysopChoosesNameAndPasswordOnTheTerminal) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  // The board has no accounts, which is what makes the node ask for a sysop.
  auto board = live::make_board("first-start-tty", {});
  Tmux t("first", node_command(board));
  ASSERT_TRUE(t.wait_for("Sysop's name [The Sysop]:")) << t.capture();
  t.keys("-l 'Sam Sysop'");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Password for Sam Sysop (at least 4 characters; Enter: make one up):")) << t.capture();
  // Three characters, one below the minimum of four.
  t.keys("-l abc");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("That is too short: a password has at least 4 characters.")) << t.capture();
  // True once the prompt is on the screen twice. The second search starts one character after the
  // first hit, so it cannot find the same one again. A plain wait_for would be satisfied at once
  // by the first prompt, which is still in sight.
  auto asked_twice = [&t] {
    std::string screen = t.capture();
    size_t first = screen.find("Password for Sam Sysop");
    return first != std::string::npos && screen.find("Password for Sam Sysop", first + 1) != std::string::npos;
  };
  for (int waited = 0; waited < 10000 && !asked_twice(); waited += 100)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Asked once more because the loop also ends when its time has run out.
  ASSERT_TRUE(asked_twice()) << "asked again: " << t.capture();
  t.keys("-l chosen-secret");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("The same password again:")) << t.capture();
  t.keys("-l chosen-secret");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("waiting for a caller")) << t.capture();
  Caller caller(waiting_port(t));
  // Logging in proves that the account was stored with the name and password as typed.
  ASSERT_TRUE(live::to_menu(caller, "Sam Sysop", "chosen-secret")) << caller.screen();
  caller.type("g");
  t.keys("C-c");
  ASSERT_TRUE(t.wait_for("Node 1 stopped.")) << t.capture();
  // Captured after the node has stopped, when the first start's prompts are in view again, so an
  // echoed password would show here.
  EXPECT_EQ(t.capture().find("chosen-secret"), std::string::npos) << t.capture();
  EXPECT_NE(t.capture().find("The sysop's account \"Sam Sysop\" is ready."), std::string::npos) << t.capture();
  std::filesystem::remove_all(board);
}

// A made-up password stays on the screen until the sysop has noted it, and it logs in.
TEST(FirstStart, MadeUpPasswordWaitsUntilNoted) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  auto board = live::make_board("first-start-made-up", {});
  Tmux t("made-up", node_command(board));
  ASSERT_TRUE(t.wait_for("Sysop's name [The Sysop]:")) << t.capture();
  // An empty answer takes the name offered in brackets, "The Sysop", which the login below uses.
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter: make one up):")) << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Note it down, then press Enter to go on.")) << t.capture();
  // A console that did not wait for Enter would have moved on to its waiting screen by then, and
  // the check below would catch it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::smatch password;
  std::string screen = t.capture();
  // The password is recognised by its layout: a line of four spaces and one unbroken word. The
  // match points into screen, which therefore must stay unchanged until the last use of
  // password[1].
  ASSERT_TRUE(std::regex_search(screen, password, std::regex("\n    (\\S+)\n"))) << screen;
  EXPECT_EQ(screen.find("waiting for a caller"), std::string::npos) << "the console waited";
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("waiting for a caller")) << t.capture();
  Caller caller(waiting_port(t));
  EXPECT_TRUE(live::to_menu(caller, "The Sysop", password[1].str())) << caller.screen();
  caller.type("g");
  t.keys("C-c");
  ASSERT_TRUE(t.wait_for("Node 1 stopped.")) << t.capture();
  // "-S -" starts at the beginning of the scrollback and -J joins wrapped lines, so a password
  // that had merely scrolled away or been split would still be found.
  std::string left = t.tmux("capture-pane -p -J -S -");
  EXPECT_EQ(left.find(password[1].str()), std::string::npos) << "wiped once noted: " << left;
  EXPECT_NE(left.find("(noted; it is not shown again)"), std::string::npos) << left;
  std::filesystem::remove_all(board);
}

// Ctrl-C at the hidden password prompt of the first start gives the echo back.
TEST(FirstStart, InterruptedPasswordPromptRestoresTheEcho) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  auto board = live::make_board("first-start-int", {});
  std::string command = node_command(board);  // bash survives the node's death by SIGINT
  // Ctrl-C reaches the whole foreground group, bash included. The trap lets bash live on and run
  // the stty part, while the node gets the default action back because caught signals are reset in
  // a started program. The command holds single quotes of its own, hence quote().
  Tmux t("first-int", "bash -c " + quote("trap 'echo interrupted' INT; " + command));
  ASSERT_TRUE(t.wait_for("Sysop's name [The Sysop]:")) << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Enter: make one up):")) << t.capture();
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("icanon echo")) << "the terminal echoes again: " << t.capture();
  std::filesystem::remove_all(board);
}

// A crash signal still gives the terminal back.
TEST_F(Console, CrashRestoresTheTerminal) {
  Tmux t("crash", node_command(board_));
  ASSERT_TRUE(t.wait_for("waiting for a caller")) << t.capture();
  // pgrep -f compares whole command lines. The anchor leaves out shells that merely contain this
  // text further along, and the board's path leaves out nodes of other tests.
  std::string pid = live::run_command("pgrep -f " + quote("^" + live::wendahost() + " node --sysdir " + board_.string()));
  ASSERT_FALSE(pid.empty());
  // pgrep prints one number per line, and the first is used.
  live::run_command("kill -SEGV " + pid.substr(0, pid.find('\n')));
  EXPECT_TRUE(t.wait_for("icanon echo")) << t.capture();
  EXPECT_EQ(t.capture().find("waiting for a caller"), std::string::npos) << "the alternate screen is left";
}
}  // namespace

namespace {
// The Debian telnet client dials the node: our negotiation must make it
// stop echoing locally, so that a password never shows in clear.
TEST(RealTelnet, ClientLogsInWithoutEchoingThePassword) {
  if (live::run_command("command -v tmux").empty() || live::run_command("command -v telnet").empty())
    GTEST_SKIP() << "tmux or telnet is not installed";
  auto board = live::make_board("real-telnet", {{"The Sysop", "sysop-secret", 255}, {"Carla Caller", "carla-pass", 10}});
  // Here the node runs outside tmux, and the pane holds the telnet client instead.
  live::NodeProcess node(board);
  ASSERT_GT(node.port(), 0) << node.output();
  Tmux t("telnet", "env TERM=xterm telnet 127.0.0.1 " + std::to_string(node.port()) + "; sleep 30");
  ASSERT_TRUE(t.wait_for("Your name:")) << t.capture();
  t.keys("-l 'Carla Caller'");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Password:")) << t.capture();
  t.keys("-l carla-pass");
  // Ten asterisks for the ten characters of "carla-pass". Waiting for them first makes sure the
  // whole password has been handled before the screen is searched for it.
  EXPECT_TRUE(t.wait_for("Password: **********")) << t.capture();
  EXPECT_EQ(t.capture().find("carla-pass"), std::string::npos) << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("[W] WendaChat")) << t.capture();
  t.keys("g");
  EXPECT_TRUE(t.wait_for("Connection closed by foreign host.")) << t.capture();
  std::filesystem::remove_all(board);
}

// tintin++, a line-oriented client, answers each one-key question with its
// letter and Enter, which it writes one after the other: the Enter goes with
// the letter, so every question gets the answer the caller gave it.
TEST(RealTintin, LetterAndEnterAnswerOneQuestionEach) {
  // The second path serves systems where the games directory is not in PATH.
  std::string tt = live::run_command("command -v tt++ || command -v /usr/games/tt++");
  if (live::run_command("command -v tmux").empty() || tt.empty()) GTEST_SKIP() << "tmux or tintin++ is not installed";
  // Cuts off the line end, which would otherwise split the command built below.
  tt = tt.substr(0, tt.find('\n'));
  auto board = live::make_board("real-tintin", {{"The Sysop", "sysop-secret", 255}});
  live::NodeProcess node(board);
  ASSERT_GT(node.port(), 0) << node.output();
  // The session command is one argument with spaces and a leading #, so it has to be quoted for
  // the shell.
  Tmux t("tintin", "env TERM=xterm " + tt + " -e " + quote("#session bbs 127.0.0.1 " + std::to_string(node.port())) +
                       "; sleep 30");
  ASSERT_TRUE(t.wait_for("Your name:")) << t.capture();
  t.keys("-l 'Tina Tintin'");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Register as a new caller?")) << t.capture();
  t.keys("y Enter");
  ASSERT_TRUE(t.wait_for("Choose a password")) << t.capture();
  t.keys("-l tina-pass");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("same password again")) << t.capture();
  // If the Enter after "y" had counted as an answer of its own, the password question would have
  // received an empty password and complained.
  EXPECT_EQ(t.capture().find("too short"), std::string::npos) << t.capture();
  t.keys("-l tina-pass");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("ANSI colours?")) << t.capture();
  t.keys("n Enter");
  // The question about characters is answered only if it appears, so the loop watches for it and
  // for the menu at once. "Your choice: U" shows that the answer has arrived and keeps a second
  // "u" from being sent to a later question.
  for (int waited = 0; waited < 10000 && t.capture().find("[W] WendaChat") == std::string::npos; waited += 100) {
    if (t.capture().find("Which characters") != std::string::npos && t.capture().find("Your choice: U") == std::string::npos)
      t.keys("u Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(t.wait_for("[W] WendaChat")) << t.capture();
  t.keys("w Enter");
  ASSERT_TRUE(t.wait_for("Do you want to enable ANSI?")) << t.capture();
  t.keys("n Enter");
  ASSERT_TRUE(t.wait_for("Reason must be at least")) << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("to return")) << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Welcome, Tina Tintin")) << t.capture();
  t.keys("g Enter");
  // The account is read only after the node has finished the call, so what the call saved is
  // there.
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  long flags = live::account_flags(board, "Tina Tintin");
  // A negative result has to be ruled out first: -1, for example, has all its bits set and would
  // look like ANSI switched on.
  ASSERT_GE(flags, 0) << node.output();
  // The caller said no twice, at registration and again on entering WendaChat, and neither answer
  // may leave the flag set.
  EXPECT_EQ(flags & HOST_FLAG_ANSI, 0) << "ANSI stays off for a caller who said no";
  std::filesystem::remove_all(board);
}
}  // namespace
