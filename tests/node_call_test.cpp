// Live calls: a `wendahost node` on loopback, dialled by a raw telnet
// caller whose screen libvterm renders, the sysop's keys through the
// node's standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "host/host.h"
#include "tests/live_node.h"
#include "tests/test_waits.h"

namespace {
using live::Caller;
using live::NodeProcess;

const std::vector<live::Account> kAccounts = {
    {"The Sysop", "sysop-secret", 255},
    {"Carla Caller", "carla-pass", 10},
};

// Name and password at the login prompts, with the line end given.
void login(Caller &caller, const std::string &name, const std::string &password, const std::string &enter = "\r\n") {
  ASSERT_TRUE(live::log_in(caller, name, password, enter)) << caller.screen();
}

// Carla at the host menu.
void carla_at_menu(Caller &caller) { ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << caller.screen(); }

class NodeCall : public testing::Test {
 protected:
  void SetUp() override {
    board_ = live::make_board(testing::UnitTest::GetInstance()->current_test_info()->name(), kAccounts);
  }
  void TearDown() override { std::filesystem::remove_all(board_); }
  std::string users() { return live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " list"); }
  std::filesystem::path board_;
};

// Every telnet line end is one Enter, also when its halves come apart.
TEST_F(NodeCall, LoginWithEachLineEndReachesTheColouredMenu) {
  NodeProcess node(board_);
  ASSERT_GT(node.port(), 0) << node.output();
  for (std::string enter : {std::string("\r\n"), std::string("\r\0", 2), std::string("\r"), std::string("\n")}) {
    Caller caller(node.port());
    login(caller, "carla caller", "carla-pass", enter);
    ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
    EXPECT_NE(caller.screen().find("Welcome, Carla Caller"), std::string::npos) << caller.screen();
    EXPECT_EQ(caller.foreground(4, 3), 6 + 8) << "the key letter in light cyan";
    EXPECT_EQ(caller.foreground(3, 3), 4 + 8) << "the bracket in light blue";
    caller.type("g");
    EXPECT_TRUE(caller.wait_for("Goodbye, Carla!")) << caller.screen();
    EXPECT_TRUE(caller.wait_closed());
  }
  EXPECT_NE(users().find("Carla Caller"), std::string::npos);
  EXPECT_TRUE(node.stop()) << node.output();
}

// The split Enter: CR in one packet, NUL in the next, is still one key.
TEST_F(NodeCall, EnterSplitAcrossPacketsIsOneKey) {
  NodeProcess node(board_);
  Caller caller(node.port());
  ASSERT_TRUE(caller.wait_for("Your name:"));
  caller.type("Carla Caller\r");
  caller.pump(300);
  caller.type(std::string("\0", 1));
  ASSERT_TRUE(caller.wait_for("Password:"));
  caller.type("carla-pass\r");
  caller.pump(300);
  caller.type("\n");
  ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
  EXPECT_EQ(caller.screen().find("Wrong password"), std::string::npos) << caller.screen();
}

// A new caller registers; the first name is taken from the name.
TEST_F(NodeCall, NewCallerRegistersAndIsGreetedByFirstName) {
  NodeProcess node(board_);
  Caller caller(node.port(), "ANSI");  // a BBS terminal: code page 437 without asking
  ASSERT_TRUE(caller.wait_for("Your name:"));
  caller.type("Nina  Newcomer\r\n");
  ASSERT_TRUE(caller.wait_for("Register as a new caller?")) << caller.screen();
  caller.type("y");
  ASSERT_TRUE(caller.wait_for("Choose a password"));
  caller.type("abc\r\n");
  ASSERT_TRUE(caller.wait_for("too short"));
  caller.type("nina-pass\r\n");
  ASSERT_TRUE(caller.wait_for("same password again"));
  caller.type("nina-pass\r\n");
  ASSERT_TRUE(caller.wait_for("ANSI colours?"));
  caller.type("\r\n");
  ASSERT_TRUE(caller.wait_for("Welcome, Nina Newcomer")) << caller.screen();
  EXPECT_EQ(caller.screen().find("Which characters"), std::string::npos);
  caller.type("G");
  ASSERT_TRUE(caller.wait_for("Goodbye, Nina!")) << caller.screen();
  std::string list = users();
  EXPECT_NE(list.find("Nina Newcomer"), std::string::npos) << list;
  EXPECT_NE(list.find("cp437"), std::string::npos) << list;
  EXPECT_EQ(slurp(board_ / "USERS.DB").find("nina-pass"), std::string::npos) << "the password is stored hashed";
}

// A client in line mode sends each answer with its Enter: the Enter goes with
// a one-key answer and never answers the question after it.
TEST_F(NodeCall, LineModeClientAnswersEachQuestionWithItsOwnLine) {
  NodeProcess node(board_);
  Caller caller(node.port(), "ANSI");
  ASSERT_TRUE(caller.wait_for("Your name:"));
  caller.type("Lena Linemode\r\n");
  ASSERT_TRUE(caller.wait_for("Register as a new caller?")) << caller.screen();
  caller.type("y\r\n");
  ASSERT_TRUE(caller.wait_for("Choose a password")) << caller.screen();
  caller.type("lena-pass\r\n");
  ASSERT_TRUE(caller.wait_for("same password again")) << caller.screen();
  EXPECT_EQ(caller.screen().find("too short"), std::string::npos) << caller.screen();
  caller.type("lena-pass\r\n");
  ASSERT_TRUE(caller.wait_for("ANSI colours?")) << caller.screen();
  caller.type("n\r\n");
  ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
  caller.type("w\r\n");
  ASSERT_TRUE(caller.wait_for("Do you want to enable ANSI?")) << caller.screen();
  caller.type("n\r\n");
  ASSERT_TRUE(caller.wait_for("Reason must be at least")) << caller.screen();
  caller.type("\r\n");
  ASSERT_TRUE(caller.wait_for("Press [Enter]")) << caller.screen();
  caller.type("\r\n");
  ASSERT_TRUE(caller.wait_for("Your choice:")) << caller.screen();
  caller.type("g\r\n");
  ASSERT_TRUE(caller.wait_for("Goodbye, Lena!")) << caller.screen();
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  long flags = live::account_flags(board_, "Lena Linemode");
  ASSERT_GE(flags, 0) << users();
  EXPECT_EQ(flags & HOST_FLAG_ANSI, 0) << "ANSI stays off for a caller who said no";
}

// The names that carry rights by name alone cannot be registered by a caller.
TEST_F(NodeCall, SysopAndCoSysopNamesCannotBeRegistered) {
  std::filesystem::remove(board_ / "USERS.DB");
  live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " add 'Some Caller'", "some-pass\n");
  live::run_command("printf 'User2 = Cora Cosysop\\n' >> " + board_.string() + "/WENDACFG.INI");
  NodeProcess node(board_);  // the sysop's account is made at the start
  for (const char *name : {"cora COSYSOP", "The Sysop"}) {
    // The node may still be closing the last call and tell us it is busy: dial again.
    std::unique_ptr<Caller> line;
    for (int attempt = 0; attempt < 50 && !line; ++attempt) {
      line = std::make_unique<Caller>(node.port());
      if (!line->wait_for("Your name:", 2000)) {
        line.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    ASSERT_TRUE(line) << "the node never answered";
    Caller &caller = *line;
    caller.type(std::string(name) + "\r\n");
    if (std::string(name) == "The Sysop") {
      EXPECT_TRUE(caller.wait_for("Password:")) << "the sysop exists already: " << caller.screen();
      continue;
    }
    EXPECT_TRUE(caller.wait_for("is kept for the sysop's own accounts.")) << caller.screen();
    EXPECT_EQ(caller.screen().find("Register"), std::string::npos) << caller.screen();
  }
  EXPECT_EQ(users().find("cora"), std::string::npos) << users();
}

// WENDACFG from the host menu: the module's own check lets the sysop and a
// co-sysop in and keeps a caller out; its Esc (the caller's, told apart from
// a cursor key by the quiet after it) leads back to the menu.
TEST_F(NodeCall, WendacfgFromTheMenuDecidesWhoMayConfigure) {
  live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " add 'Cora Cosysop'", "cora-pass\n");
  live::run_command("printf 'User1 = Cora Cosysop\\n' >> " + board_.string() + "/WENDACFG.INI");
  NodeProcess node(board_);
  struct Case {
    const char *name, *password;
    bool allowed;
  } cases[] = {{"The Sysop", "sysop-secret", true}, {"Cora Cosysop", "cora-pass", true}, {"Carla Caller", "carla-pass", false}};
  for (const Case &c : cases) {
    Caller caller(node.port());
    ASSERT_TRUE(live::to_menu(caller, c.name, c.password)) << c.name << ": " << caller.screen();
    caller.type("c");
    if (c.allowed) {
      ASSERT_TRUE(caller.wait_for("Set [G]lobal Options or [N]ode Options")) << c.name << ": " << caller.screen();
      caller.type("\x1b");
    } else {
      ASSERT_TRUE(caller.wait_for("You are not allowed to run this program.")) << caller.screen();
      caller.type("\r\n");
    }
    ASSERT_TRUE(caller.wait_for("[G] Goodbye")) << c.name << ": back at the menu: " << caller.screen();
    caller.type("g");
    EXPECT_TRUE(caller.wait_closed());
    ASSERT_TRUE(node.wait_calls_over(static_cast<int>(&c - cases) + 1));
  }
}

// An account the sysop adds in the shell with letters beyond ASCII is the
// one a caller reaches by typing the same name and password, in UTF-8 or
// in code page 437, and the login echoes the name in the terminal's characters.
TEST_F(NodeCall, AccountAddedInTheShellWithUmlautsLogsIn) {
  live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " add 'Jörg Müller'", "grüße-pw\n");
  EXPECT_NE(users().find("Jörg Müller                         "), std::string::npos) << users();
  NodeProcess node(board_);
  struct Case {
    const char *terminal;
    std::string name, password;
  } cases[] = {{"xterm", "Jörg Müller", "grüße-pw"}, {"ANSI", "J\x94rg M\x81ller", "gr\x81\xe1" "e-pw"}};
  for (const Case &c : cases) {
    Caller caller(node.port(), c.terminal);
    login(caller, c.name, c.password);
    if (std::string(c.terminal) == "xterm") {
      EXPECT_NE(caller.screen().find("Your name: Jörg Müller"), std::string::npos) << caller.screen();
    }
    ASSERT_TRUE(caller.wait_for("Welcome, J")) << c.terminal << ": " << caller.screen();
    EXPECT_EQ(caller.screen().find("Register"), std::string::npos) << caller.screen();
    caller.type("g");
    EXPECT_TRUE(caller.wait_closed());
  }
  std::string list = users();
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 4) << "no second account: " << list;
}

// A terminal type that says nothing: the caller is asked for the character set.
TEST_F(NodeCall, UnknownTerminalIsAskedForItsCharacters) {
  NodeProcess node(board_);
  Caller caller(node.port(), "VT52");
  login(caller, "Carla Caller", "carla-pass");
  ASSERT_TRUE(caller.wait_for("Which characters does your terminal use?")) << caller.screen();
  caller.type("u");
  ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
}

// Three wrong passwords end the call; the fourth is never asked for.
TEST_F(NodeCall, ThreeWrongPasswordsEndTheCall) {
  NodeProcess node(board_);
  Caller caller(node.port());
  ASSERT_TRUE(caller.wait_for("Your name:"));
  caller.type("Carla Caller\r\n");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(caller.wait_for("Password:"));
    caller.type("wrong" + std::to_string(i) + "\r\n");
    caller.pump(200);
  }
  EXPECT_TRUE(caller.wait_for("Three wrong passwords: goodbye."));
  EXPECT_TRUE(caller.wait_closed());
  std::string log = slurp(board_ / "SYSTEM.LOG");
  EXPECT_NE(log.find("Three wrong passwords for Carla Caller"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong0"), std::string::npos) << "no password in the log";
}

// Alt-L throws the caller out: the level word is 0 when the call ends and
// the next login is refused.
TEST_F(NodeCall, ThrownOutCallerIsRefusedNextTime) {
  NodeProcess node(board_);
  {
    Caller caller(node.port());
    carla_at_menu(caller);
    caller.type("w");
    ASSERT_TRUE(caller.wait_for("Enter reason to chat")) << caller.screen();
    node.console_keys("\x1bl");  // WendaChat's session keys are installed at its prompts
    EXPECT_TRUE(caller.wait_closed()) << caller.screen();
  }
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  EXPECT_NE(users().find("Carla Caller                             0"), std::string::npos) << users();
  Caller again(node.port());
  login(again, "Carla Caller", "carla-pass");
  EXPECT_TRUE(again.wait_for("Your access to this board has been withdrawn.")) << again.screen();
  EXPECT_TRUE(again.wait_closed());
  EXPECT_TRUE(node.stop()) << node.output();
}

// The sysop locks a caller out from the shell while the caller is online:
// the end of that call does not write the old level back.
TEST_F(NodeCall, LevelSetInTheShellDuringTheCallStays) {
  NodeProcess node(board_);
  {
    Caller caller(node.port());
    carla_at_menu(caller);
    live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " level 'Carla Caller' --level 0");
    caller.type("g");
    EXPECT_TRUE(caller.wait_closed());
  }
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  EXPECT_NE(users().find("Carla Caller                             0"), std::string::npos) << users();
}

// The host's own Alt-H and Alt-J work where no module is running, as the
// waiting screen says: the shell (none on this console) and the hang-up.
TEST_F(NodeCall, AltKeysAtTheHostMenu) {
  NodeProcess node(board_);
  Caller caller(node.port());
  carla_at_menu(caller);
  node.console_keys("\x1bj");
  EXPECT_TRUE(node.wait_output("No console for a shell.", 5000)) << node.output();
  node.console_keys("\x1bh");
  EXPECT_TRUE(caller.wait_closed(5000)) << caller.screen();
  EXPECT_TRUE(node.wait_calls_over(1)) << node.output();
}

// The sysop breaks in from the console with a forced chat; both sides type
// into their own windows, the sysop's Esc ends it and the caller is back at
// the menu.
TEST_F(NodeCall, SysopBreaksInWithForcedChat) {
  NodeProcess node(board_);
  Caller caller(node.port());
  carla_at_menu(caller);
  node.console_keys("\x1b" "c");
  ASSERT_TRUE(caller.wait_for("Hello, this is your Sysop speaking.")) << caller.screen();
  EXPECT_TRUE(caller.wait_for("Reason: Forced WendaChat")) << caller.screen();
  caller.type("hi there");
  ASSERT_TRUE(caller.wait_for("hi there")) << caller.screen();
  node.console_keys("hello from the sysop");
  ASSERT_TRUE(caller.wait_for("hello from the sysop")) << caller.screen();
  EXPECT_EQ(caller.row(4), "hello from the sysop") << caller.screen();
  EXPECT_EQ(caller.row(13), "hi there") << caller.screen();
  node.console_keys("\x1b");
  ASSERT_TRUE(caller.wait_for("End of")) << caller.screen();
  ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
  caller.type("g");
  EXPECT_TRUE(caller.wait_closed());
}

// The two-window chat end to end: a page, the sysop's C on the console,
// both sides typing in their windows and colours, the sysop's Esc. The alert
// box is the sysop's alone; keys the caller typed during the melody wait
// for the chat.
TEST_F(NodeCall, PageAnsweredOnTheConsoleOpensTheChat) {
  NodeProcess node(board_);
  Caller caller(node.port());
  carla_at_menu(caller);
  caller.type("w");
  ASSERT_TRUE(caller.wait_for("Enter reason to chat")) << caller.screen();
  caller.type("Please chat with me\r\n");
  ASSERT_TRUE(caller.wait_for("[Y] Yell")) << caller.screen();
  caller.type("y");
  ASSERT_TRUE(caller.wait_for("Paging the System Operator right now...")) << caller.screen();
  caller.type("early keys ");
  caller.pump(300);
  EXPECT_EQ(caller.screen().find("Press [C]"), std::string::npos) << caller.screen();
  node.console_keys("c");
  ASSERT_TRUE(caller.wait_for("Hello, this is your Sysop speaking.")) << caller.screen();
  EXPECT_TRUE(caller.wait_for("Reason: Please chat with me")) << caller.screen();
  node.console_keys("sysop here");
  ASSERT_TRUE(caller.wait_for("sysop here")) << caller.screen();
  caller.type("and the caller");
  ASSERT_TRUE(caller.wait_for("early keys and the caller")) << caller.screen();
  EXPECT_EQ(caller.row(4), "sysop here") << caller.screen();
  EXPECT_EQ(caller.row(13), "early keys and the caller") << caller.screen();
  EXPECT_EQ(caller.foreground(1, 4), 2 + 8) << "the sysop's text in light green";
  EXPECT_EQ(caller.foreground(1, 13), 4 + 8) << "the caller's text in light blue";
  node.console_keys("\x1b");
  ASSERT_TRUE(caller.wait_for("End of")) << caller.screen();
  caller.type("\r\n");
  ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << "back at the host menu: " << caller.screen();
  EXPECT_TRUE(node.wait_output("Chat ends.", 5000)) << node.output();
}

// An idle caller is warned and then disconnected.
TEST_F(NodeCall, IdleCallerIsWarnedThenDisconnected) {
  live::set_host_setting(board_, "IdleSeconds", "3");
  live::set_host_setting(board_, "IdleWarningSeconds", "2");
  NodeProcess node(board_);
  Caller caller(node.port());
  carla_at_menu(caller);
  EXPECT_TRUE(caller.wait_for("Are you still there? The line closes in 2 seconds.", 5000)) << caller.screen();
  EXPECT_TRUE(caller.wait_for("No key for too long", 5000)) << caller.screen();
  EXPECT_TRUE(caller.wait_closed(5000));
  EXPECT_EQ(caller.cursor().first, 1) << "the notice ends with its line end: " << caller.screen();
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  EXPECT_NE(slurp(board_ / "SYSTEM.LOG").find("Call ended (idle caller disconnected)"), std::string::npos);
  Caller next(node.port());
  EXPECT_TRUE(next.wait_for("Your name:")) << "the node serves the next caller";
}

// Every call's end is logged with how it ended, and the last words end with
// their line end, so the client's own notice starts on a line of its own.
TEST_F(NodeCall, EveryEndOfACallIsLoggedAndEndsItsLine) {
  NodeProcess node(board_);
  struct {
    const char *how, *logged;
  } cases[] = {
      {"goodbye", "Call ended (goodbye)"},
      {"alt-h", "Call ended (hung up by the sysop)"},
      {"alt-h in the chat", "Call ended (hung up by the sysop)"},
      {"drop", "Call ended (the line dropped)"},
  };
  for (const auto &c : cases) {
    Caller caller(node.port());
    carla_at_menu(caller);
    std::string how = c.how;
    if (how == "goodbye") caller.type("g");
    if (how == "alt-h") node.console_keys("\x1bh");
    if (how == "alt-h in the chat") {
      caller.type("w");
      ASSERT_TRUE(caller.wait_for("Enter reason to chat")) << caller.screen();
      node.console_keys("\x1bh");  // WendaChat's own Alt-H
    }
    if (how == "drop") caller.hang_up();
    if (how != "drop") {
      EXPECT_TRUE(caller.wait_closed()) << how;
      EXPECT_EQ(caller.cursor().first, 1) << how << ": " << caller.screen();
    }
    ASSERT_TRUE(node.wait_calls_over(static_cast<int>(&c - cases) + 1)) << node.output();
    EXPECT_NE(slurp(board_ / "SYSTEM.LOG").find(c.logged), std::string::npos) << how << ": " << slurp(board_ / "SYSTEM.LOG");
  }
  Caller caller(node.port());
  carla_at_menu(caller);
  EXPECT_TRUE(node.stop()) << node.output();
  EXPECT_TRUE(caller.wait_for("The board is closing now. Please call again later.")) << caller.screen();
  EXPECT_TRUE(caller.wait_closed());
  EXPECT_EQ(caller.cursor().first, 1) << caller.screen();
  EXPECT_NE(slurp(board_ / "SYSTEM.LOG").find("Call ended (the node stopped)"), std::string::npos);
}

// The log is UTF-8, whatever the characters of the caller's terminal.
TEST_F(NodeCall, SystemLogIsUtf8) {
  live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " add 'Jörg Müller'", "grüße-pw\n");
  NodeProcess node(board_);
  Caller caller(node.port(), "ANSI");
  login(caller, "J\x94rg M\x81ller", "gr\x81\xe1" "e-pw");
  ASSERT_TRUE(caller.wait_for("Welcome, J")) << caller.screen();
  caller.type("g");
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  std::string log = slurp(board_ / "SYSTEM.LOG");
  EXPECT_NE(log.find("Login: Jörg Müller"), std::string::npos) << log;
}

// One account is in one call at a time across the board's processes: a
// second login is refused with a line while the first call goes on, and
// taken once it is over; MultipleLogins=Y lets the sysop allow it.
TEST_F(NodeCall, SecondLoginOfOneAccountIsRefused) {
  NodeProcess one(board_), two(board_, "node", 2);
  ASSERT_GT(two.port(), 0) << two.output();
  {
    Caller first(one.port());
    carla_at_menu(first);
    Caller second(two.port());
    login(second, "Carla Caller", "carla-pass");
    EXPECT_TRUE(second.wait_for("You are logged in on node 1 already; one call at a time, please.")) << second.screen();
    EXPECT_TRUE(second.wait_closed());
    EXPECT_EQ(second.screen().find("[W] WendaChat"), std::string::npos) << second.screen();
    first.type("w");
    EXPECT_TRUE(first.wait_for("Enter reason to chat")) << "the first call goes on: " << first.screen();
  }
  ASSERT_TRUE(one.wait_calls_over(1)) << one.output();
  EXPECT_NE(slurp(board_ / "SYSTEM.LOG").find("Second login refused: Carla Caller is in a call on node 1"),
            std::string::npos);
  {
    Caller again(two.port());
    EXPECT_TRUE(live::to_menu(again, "Carla Caller", "carla-pass")) << "free again: " << again.screen();
  }
  live::set_host_setting(board_, "MultipleLogins", "Y");
  NodeProcess three(board_, "node", 3), four(board_, "node", 4);
  Caller first(three.port());
  carla_at_menu(first);
  Caller second(four.port());
  EXPECT_TRUE(live::to_menu(second, "Carla Caller", "carla-pass")) << "allowed: " << second.screen();
}

// A caller whose terminal type misleads the node (ANSI means code page 437)
// sets his characters, ANSI and screen length in the host menu's settings;
// they are kept in his record and his choice of characters wins next time.
TEST_F(NodeCall, CallerSettingsChangeTheTerminalAndAreKept) {
  live::run_command(live::wendahost() + " user --sysdir " + board_.string() + " add 'Jörg Müller'", "grüße-pw\n");
  NodeProcess node(board_);
  {
    Caller caller(node.port(), "ANSI");
    login(caller, "J\x94rg M\x81ller", "gr\x81\xe1" "e-pw");
    ASSERT_TRUE(caller.wait_for("[S] Settings")) << caller.screen();
    caller.type("s");
    ASSERT_TRUE(caller.wait_for("PC code page 437 (BBS terminals)")) << caller.screen();
    caller.type("c");
    EXPECT_TRUE(caller.wait_for("settings for Jörg Müller")) << "now in UTF-8: " << caller.screen();
    EXPECT_TRUE(caller.wait_for("Characters:     UTF-8")) << caller.screen();
    caller.type("l");
    ASSERT_TRUE(caller.wait_for("Rows your screen shows (10-25):")) << caller.screen();
    caller.type("20\r\n");
    EXPECT_TRUE(caller.wait_for("Screen length:  20 rows")) << caller.screen();
    caller.type("q");
    ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
    caller.type("w");
    EXPECT_TRUE(caller.wait_for("Your screen shows 20 rows, and the chat needs 23 or more:")) << caller.screen();
    caller.type("n");
    ASSERT_TRUE(caller.wait_for("Your choice:")) << "back at the menu: " << caller.screen();
    caller.type("s");
    ASSERT_TRUE(caller.wait_for("ANSI colours:   on")) << caller.screen();
    caller.type("a");
    EXPECT_TRUE(caller.wait_for("ANSI colours:   off")) << caller.screen();
    caller.type("q");
    caller.type("g");
    EXPECT_TRUE(caller.wait_closed());
  }
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  std::string list = users();
  EXPECT_NE(list.find("utf8-set"), std::string::npos) << list;
  Caller again(node.port(), "ANSI");
  login(again, "J\x94rg M\x81ller", "gr\x81\xe1" "e-pw");
  EXPECT_TRUE(again.wait_for("Welcome, Jörg Müller")) << "his choice wins over the terminal type: " << again.screen();
  EXPECT_EQ(again.foreground(4, 3), 7) << "and no colours: " << again.screen();
}

// A caller whose window is too short for the chat is told so before it starts.
TEST_F(NodeCall, ShortWindowIsToldBeforeTheChat) {
  NodeProcess node(board_);
  Caller caller(node.port(), "xterm", 20);
  carla_at_menu(caller);
  caller.type("w");
  EXPECT_TRUE(caller.wait_for("Your screen shows 20 rows")) << caller.screen();
  caller.type("n");
  ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
  caller.send_raw(std::string("\xff\xfa\x1f\x00\x50\x00\x15\xff\xf0", 9));  // the window is 21 rows now
  caller.pump(300);
  caller.type("w");
  EXPECT_TRUE(caller.wait_for("Your screen shows 21 rows")) << "the new size counts: " << caller.screen();
  caller.type("y");
  EXPECT_TRUE(caller.wait_for("Enter reason to chat")) << "he may start it anyway: " << caller.screen();
}

// A window narrower than the chat is told so, in rows broken at word ends
// for that window: each row of the notice as the terminal shows it is a
// whole run of words of the notice.
TEST_F(NodeCall, NarrowWindowIsToldInRowsOfWholeWords) {
  NodeProcess node(board_);
  for (int columns : {60, 40}) {
    Caller caller(node.port(), "xterm", 20);
    caller.set_columns(columns);
    carla_at_menu(caller);
    caller.type("w");
    ASSERT_TRUE(caller.wait_for("anyway?")) << caller.screen();
    std::string words;
    bool in_notice = false;
    for (int r = 1; r <= 20; ++r) {
      std::string row = caller.row(r);
      if (row.rfind("Your screen shows", 0) == 0) in_notice = true;
      if (!in_notice) continue;
      EXPECT_LT(row.size(), static_cast<size_t>(columns)) << "row " << r << ": " << caller.screen();
      words += (words.empty() ? "" : " ") + row;
      if (row.find("anyway?") != std::string::npos) break;
    }
    EXPECT_EQ(words,
              "Your screen shows 20 rows, and the chat needs 23 or more: some of its lines would not show. Make your "
              "window taller, or set the rows in [S] Settings. Your window is " +
                  std::to_string(columns) +
                  " columns wide, and the chat needs 80: its lines would break. Make your window wider. Start "
                  "WendaChat anyway? (y/N)")
        << caller.screen();
    caller.type("n");
    ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
    caller.type("g");
    EXPECT_TRUE(caller.wait_closed());
  }
}

// A window that grows mid-chat (60x20 to 80x24) gets the chat whole: the
// terminal is drawn anew at once, ^R draws the chat for the new size (its
// status line below the bottom frame line), and so does the next chat.
TEST_F(NodeCall, WindowGrownMidChatGetsTheWholeChat) {
  NodeProcess node(board_);
  Caller caller(node.port(), "xterm", 20);
  caller.set_columns(60);
  carla_at_menu(caller);
  const std::string frame_line(79 * 3, ' ');  // 79 double lines, three UTF-8 bytes each
  // The chat as 24 rows draw it: the bottom frame line on row 23, the status line below it.
  const auto drawn_for_24_rows = [&] {
    for (int waited = 0; waited < 10000; waited += 50) {
      std::string row = caller.row(23);
      if (row.size() == frame_line.size() && row.find_first_not_of("\xe2\x95\x90") == std::string::npos &&
          caller.row(24).rfind("Node: 1", 0) == 0)
        return true;
      if (!caller.pump(50)) return false;
    }
    return false;
  };
  const auto chat = [&](const char *reason, bool told_small) {
    caller.type("w");
    if (told_small) {
      ASSERT_TRUE(caller.wait_for("anyway?")) << caller.screen();
      caller.type("y");
    }
    ASSERT_TRUE(caller.wait_for("Enter reason to chat")) << caller.screen();
    caller.type(std::string(reason) + "\r\n");
    ASSERT_TRUE(caller.wait_for("[Y] Yell")) << caller.screen();
    caller.type("y");
    ASSERT_TRUE(caller.wait_for("Paging the System Operator right now...")) << caller.screen();
    node.console_keys("c");
    ASSERT_TRUE(caller.wait_for("Hello, this is your Sysop speaking.")) << caller.screen();
  };
  chat("The first chat", true);
  caller.resize(24, 80);
  ASSERT_TRUE(node.wait_output("The caller's window is now 80x24", 5000)) << node.output();
  EXPECT_TRUE(caller.wait_for("WendaChat v2.02")) << "drawn anew at once: " << caller.screen();
  EXPECT_NE(caller.row(1).find("WendaChat v2.02"), std::string::npos) << caller.screen();
  EXPECT_NE(caller.row(12).find("Carla Caller"), std::string::npos) << caller.screen();
  caller.type("\x12");
  EXPECT_TRUE(drawn_for_24_rows()) << "^R draws for 24 rows: " << caller.screen();
  node.console_keys("\x1b");
  ASSERT_TRUE(caller.wait_for("End of")) << caller.screen();
  caller.type("\r\n");
  ASSERT_TRUE(caller.wait_for("[W] WendaChat")) << caller.screen();
  chat("The second chat", false);
  EXPECT_TRUE(caller.wait_for("Reason: The second chat")) << caller.screen();
  EXPECT_TRUE(drawn_for_24_rows()) << "the next chat is drawn for 24 rows: " << caller.screen();
}

// A caller's window of 60 columns gets the host's own lines in whole words
// within it: its notices and questions, and the message editor's lines,
// which wrap their words a column short of his window. No row of his
// terminal fills its last column, where the terminal would break it mid-word.
TEST_F(NodeCall, SixtyColumnCallerReadsHostLinesInWholeWords) {
  NodeProcess node(board_);
  Caller caller(node.port());
  caller.set_columns(60);
  const auto full_row = [&]() -> std::string {
    for (int r = 1; r <= 25; ++r) {
      std::string row = caller.row(r);
      size_t glyphs = 0;
      for (unsigned char c : row) glyphs += (c & 0xc0) != 0x80;
      if (glyphs >= 60) return "row " + std::to_string(r) + ":\n" + caller.screen();
    }
    return "";
  };
  ASSERT_TRUE(caller.wait_for("Your name:")) << caller.screen();
  caller.type("Nicolas Newcomer-Longname\r\n");
  ASSERT_TRUE(caller.wait_for("caller?")) << caller.screen();
  EXPECT_EQ(full_row(), "");
  caller.type("n");
  carla_at_menu(caller);
  caller.type("w");
  ASSERT_TRUE(caller.wait_for("anyway?")) << caller.screen();
  caller.type("y");
  ASSERT_TRUE(caller.wait_for("Enter reason to chat")) << caller.screen();
  caller.type("A question\r\n");
  ASSERT_TRUE(caller.wait_for("[Q] Quit")) << caller.screen();
  caller.type("q");
  ASSERT_TRUE(caller.wait_for("Would you like to leave a message")) << caller.screen();
  caller.type("y");
  ASSERT_TRUE(caller.wait_for("Change Subject?")) << caller.screen();
  caller.type("n");
  ASSERT_TRUE(caller.wait_for("PRIVATE")) << caller.screen();
  caller.type("y");
  ASSERT_TRUE(caller.wait_for("/S saves")) << caller.screen();
  std::string words;
  for (int i = 1; i <= 12; ++i) words += "word" + std::to_string(i) + "-of-the-message ";
  caller.type(words + "\r/S\r");
  ASSERT_TRUE(caller.wait_for("is saved.")) << caller.screen();
  EXPECT_EQ(full_row(), "");
}

// Garbage, floods, endless lines and a dropped line end that call only.
TEST_F(NodeCall, BadInputEndsOnlyThatCall) {
  NodeProcess node(board_);
  {
    Caller garbage(node.port());
    ASSERT_TRUE(garbage.wait_for("Your name:"));
    garbage.send_raw(std::string("\xff\xfa\x18\x00", 4) + std::string(5000, 'x'));  // a subnegotiation never ended
    garbage.send_raw(std::string("\xff\xf0\xff\xff\xff\xfb\xff\xfe\x01\xff", 10));
    garbage.send_raw(std::string(1 << 20, 'A'));  // a flood and an endless line
    garbage.pump(500);
  }  // dropped mid-prompt
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  {
    Caller lost(node.port());
    carla_at_menu(lost);
    lost.type("W");
    lost.pump(200);
  }  // dropped inside WendaChat
  ASSERT_TRUE(node.wait_calls_over(2)) << node.output();
  {
    Caller chatting(node.port());
    carla_at_menu(chatting);
    node.console_keys("\x1b" "c");
    ASSERT_TRUE(chatting.wait_for("Hello, this is your Sysop speaking."));
    chatting.type("bye");
    chatting.pump(200);
  }  // dropped mid-chat
  ASSERT_TRUE(node.wait_calls_over(3)) << node.output();
  Caller next(node.port());
  login(next, "The Sysop", "sysop-secret");
  EXPECT_TRUE(next.wait_for("Welcome, The Sysop")) << next.screen();
  std::string list = users();
  EXPECT_NE(list.find("Carla Caller"), std::string::npos) << list;
  EXPECT_TRUE(node.stop()) << node.output();
}

// A second caller while the node is busy hears so and is let go.
TEST_F(NodeCall, SecondCallerHearsTheNodeIsBusy) {
  NodeProcess node(board_);
  Caller first(node.port());
  ASSERT_TRUE(first.wait_for("Your name:"));
  Caller second(node.port());
  EXPECT_TRUE(second.wait_for("This node is busy")) << second.screen();
  EXPECT_TRUE(second.wait_closed());
  first.type("Carla Caller\r\n");
  EXPECT_TRUE(first.wait_for("Password:"));
}

// The first start makes the sysop's account with a password shown once and
// stored only as a hash.
TEST(NodeFirstStart, SysopAccountWithGeneratedPassword) {
  auto board = live::make_board("first-start", {});
  std::string password;
  {
    NodeProcess node(board);
    ASSERT_GT(node.port(), 0) << node.output();
    std::string out = node.output();
    const std::string shown = "passwd 'The Sysop'):\n\n    ";
    size_t at = out.find(shown);
    ASSERT_NE(at, std::string::npos) << out;
    password = out.substr(at + shown.size(), out.find('\n', at + shown.size()) - at - shown.size());
    ASSERT_EQ(password.size(), 12u) << out;
    Caller caller(node.port());
    login(caller, "The Sysop", password);
    EXPECT_TRUE(caller.wait_for("Welcome, The Sysop")) << caller.screen();
  }
  EXPECT_EQ(slurp(board / "USERS.DB").find(password), std::string::npos);
  EXPECT_EQ(slurp(board / "SYSTEM.LOG").find(password), std::string::npos);
  {
    NodeProcess again(board);  // gone before its folder is: its board keeps the calls log open
    EXPECT_EQ(again.output().find("shown this once"), std::string::npos) << "made once";
  }
  std::filesystem::remove_all(board);
}

// A headless board nobody attends (a service) makes no sysop's account: a
// made-up password would stand in its log. It starts all the same and names
// the command that makes the account, which works as printed.
TEST(BoardFirstStart, HeadlessBoardNamesTheCommandForTheSysopsAccount) {
  auto board = live::make_board("first-start-headless", {});
  std::string command;
  {
    NodeProcess headless(board, "board");
    ASSERT_GT(headless.port(), 0) << headless.output();
    std::string out = headless.output();
    EXPECT_EQ(out.find("shown this once"), std::string::npos) << out;
    const std::string hint = "has no sysop's account \"The Sysop\" yet; make it with:\n    sudo -u ";
    size_t at = out.find(hint);
    ASSERT_NE(at, std::string::npos) << out;
    command = out.substr(at + hint.size(), out.find('\n', at + hint.size()) - at - hint.size());
    EXPECT_TRUE(headless.stop()) << headless.output();
  }
  EXPECT_EQ(live::account_flags(board, "The Sysop"), -1) << "no account was made";
  // As printed, less the sudo to the board's user (this test is that user): USER wendahost user ...
  size_t tool = command.find(" wendahost user --sysdir " + board.string() + " add \"The Sysop\" --level 255");
  ASSERT_NE(tool, std::string::npos) << command;
  std::string made = live::run_command(live::wendahost() + command.substr(tool + 10), "sysop-secret\n");
  EXPECT_NE(made.find("Added The Sysop at level 255"), std::string::npos) << made;
  NodeProcess again(board, "board");
  EXPECT_EQ(again.output().find("no sysop's account"), std::string::npos) << again.output();
  std::filesystem::remove_all(board);
}

// `wendahost local`: the console is both sides; the end of its input ends the call.
TEST(LocalLogin, SysopLogsInOnTheConsole) {
  auto board = live::make_board("local", kAccounts);
  NodeProcess local(board, "local");
  EXPECT_TRUE(local.wait_output("Your name: ", 20000)) << "a dumb console shows the prompts: " << local.output();
  local.console_keys("The Sysop\rsysop-secret\r");
  EXPECT_TRUE(local.wait_output("log: Login: The Sysop", 20000)) << local.output();
  EXPECT_TRUE(local.wait_output("Welcome, The Sysop", 5000)) << local.output();
  local.console_keys("G");
  EXPECT_TRUE(local.wait_output("Call over", 10000)) << local.output();
  EXPECT_EQ(local.output().find('\x1b'), std::string::npos) << "plain text only: " << local.output();
  std::filesystem::remove_all(board);
}
}  // namespace

namespace {
// A node is a board of one: its calls are in the board's calls log, each as it ended.
TEST_F(NodeCall, CallsOfTheNodeAreInTheCallsLog) {
  NodeProcess node(board_, "node", 2);
  Caller caller(node.port());
  carla_at_menu(caller);
  caller.type("g");
  ASSERT_TRUE(caller.wait_closed());
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  std::string calls;
  EXPECT_TRUE(eventually([&] {
    calls = live::run_command(live::wendahost() + " calls --sysdir " + live::quote(board_.string()));
    return calls.find("  node 2  Carla Caller  telnet 127.0.0.1:") != std::string::npos &&
           calls.find("  goodbye") != std::string::npos;
  })) << calls;
  EXPECT_TRUE(node.stop()) << node.output();
}
}  // namespace
