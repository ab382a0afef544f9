// `wendahost door` under a board of our own making: it accepts a telnet
// caller on loopback, writes the drop file, starts the door with the
// caller's connection and, once the door is over, goes on with the caller
// on the same line. The caller's screen is libvterm's.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/net_address.h"
#include "platform/console/board_console.h"
#include "platform/door/door_call.h"
#include "platform/door/door_console.h"
#include "platform/storage/call_log.h"
#include "platform/storage/ini_file.h"
#include "platform/storage/message_base.h"
#include "tests/door_harness.h"
#include "tests/line_ends.h"
#include "tests/live_node.h"
#include "tests/tmux_window.h"

namespace fs = std::filesystem;

namespace {
using namespace door_harness;

TEST(Door, InheritedSocketFromDoor32SysIsServedAndHandedBack) {
  OtherBoard board;
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  int nodelay_before = nodelay(line);
  int flags_before = fcntl(line, F_GETFL);
  fs::path drop = board.door32(2, line, "Jane Caller");
  pid_t door = board.start({"--dropfile", drop.string(), "--charset", "utf8"}, line);
  ASSERT_TRUE(caller.wait_for("-=\u2261 WendaChat Module", 20000)) << caller.screen();
  leave_wendachat(caller);
  EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
  EXPECT_EQ(nodelay(line), nodelay_before);
  EXPECT_EQ(fcntl(line, F_GETFL), flags_before);
  expect_line_usable(caller, line);
  std::string log = board.log();
  EXPECT_NE(log.find("Door WENDACHAT starts for Jane Caller (DOOR32.SYS, 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("Door ends (status 0): WENDACHAT returned 0"), std::string::npos) << log;
  ::close(line);
}

TEST(Door, StandardInputAndOutputWithDoorSys) {
  OtherBoard board;
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  fs::path drop = board.door_sys("COM1:", "Sam Dialer");
  pid_t door = board.start({"--dropfile", drop.string(), "--stdio"}, line, true);
  leave_wendachat(caller);
  EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
  expect_line_usable(caller, line);
  ::close(line);
}

// A board that hands the caller over by a port it listens on (--connect)
// and relays between the caller and the door until the door closes its
// connection. As real ones do (unless told to pass the bytes as they are),
// it turns each LF the door writes into CR LF and sends the door SIGHUP once
// its line closes; their drop files write -1 (or 0) as the handle.
struct PortBoard {
  OtherBoard &board;
  bool as_real_boards = true;
  std::string door_host = "127.0.0.1";  // where the board listens for its doors
  Listener callers, doors{door_host};
  live::Caller caller{callers.port};
  int line = callers.accept(10000);
  int bridge = -1;
  pid_t door = -1;
  std::atomic<bool> relaying = true, hup_sent = false;
  std::thread relay;

  explicit PortBoard(OtherBoard &b, bool real = true, std::string host = "127.0.0.1")
      : board(b), as_real_boards(real), door_host(std::move(host)) {}
  ~PortBoard() {
    relaying = false;
    finish();
    if (bridge >= 0) ::close(bridge);
    if (line >= 0) ::close(line);
  }
  // Wait until the relay is over: the caller is the board's again.
  void finish() {
    if (relay.joinable()) relay.join();
  }
  // Start the door and relay until it closes its connection; false when it never connected.
  bool start(const fs::path &drop) {
    door = board.start({"--dropfile", drop.string(), "--connect", platform::host_port(door_host, doors.port)}, -1);
    bridge = doors.accept(20000);
    if (bridge < 0) return false;
    relay = std::thread([this] {
      while (relaying) {
        pollfd p[2] = {{line, POLLIN, 0}, {bridge, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        char buffer[4096];
        if (p[0].revents & POLLIN) {
          ssize_t n = ::read(line, buffer, sizeof buffer);
          if (n > 0) ::send(bridge, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = ::read(bridge, buffer, sizeof buffer);
          if (n <= 0) {
            if (as_real_boards) ::kill(door, SIGHUP);  // the door's line is closed: the board hangs it up
            hup_sent = as_real_boards;
            return;
          }
          std::string out(buffer, static_cast<size_t>(n));
          if (as_real_boards) out = lf_returns_carriage(out);
          ::send(line, out.data(), out.size(), MSG_NOSIGNAL);
        }
      }
    });
    return true;
  }
  // The caller's screen row that holds text, as libvterm shows it; "" when none does.
  std::string row_with(const std::string &text) {
    for (int r = 1; r <= 25; ++r)
      if (caller.row(r).find(text) != std::string::npos) return caller.row(r);
    return "";
  }
};

// Over IPv4 and IPv6 ("--connect [::1]:PORT") alike.
TEST(Door, ConnectsToThePortTheBoardGives) {
  for (const char *host : {"127.0.0.1", "::1"}) {
    OtherBoard board;
    PortBoard port(board, false, host);
    ASSERT_GE(port.line, 0);
    ASSERT_TRUE(port.start(board.door32(2, 0, "Con Nected"))) << host << ": " << board.stderr_text;
    leave_wendachat(port.caller);
    EXPECT_EQ(board.wait(port.door), 0) << host << ": " << board.stderr_text;
    port.finish();
    expect_line_usable(port.caller, port.line);
  }
}

TEST(Door, TelnetCommandsAreAnsweredAndNothingIsNegotiated) {
  OtherBoard board;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  fs::path drop = board.door32(2, pair[1], "Tel Net");
  pid_t door = board.start({"--dropfile", drop.string()}, pair[1]);
  ::close(pair[1]);
  std::string first;
  while (first.find("Enter reason") == std::string::npos) {
    std::string more = board_reads(pair[0], 20000);
    ASSERT_FALSE(more.empty()) << first;
    first += more;
  }
  EXPECT_EQ(first.find('\xff'), std::string::npos) << "the door negotiated on its own";
  const unsigned char ask[] = {255, 253, 1, 255, 253, 99, 255, 251, 99};  // DO ECHO, DO 99, WILL 99
  ::send(pair[0], ask, sizeof ask, MSG_NOSIGNAL);
  std::string answer = board_reads(pair[0], 10000);
  EXPECT_NE(answer.find("\xff\xfb\x01"), std::string::npos) << "WILL ECHO";
  EXPECT_NE(answer.find("\xff\xfc\x63"), std::string::npos) << "WONT 99";
  EXPECT_NE(answer.find("\xff\xfe\x63"), std::string::npos) << "DONT 99";
  ::send(pair[0], "\r", 1, MSG_NOSIGNAL);
  std::string rest;
  while (rest.find("End of") == std::string::npos) {
    std::string more = board_reads(pair[0], 20000);
    ASSERT_FALSE(more.empty()) << rest;
    rest += more;
  }
  ::send(pair[0], "\r", 1, MSG_NOSIGNAL);
  EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
  ::close(pair[0]);
}

TEST(Door, ACallerWhoDropsTheLineEndsTheDoorWithItsOwnStatus) {
  OtherBoard board;
  Listener listener;
  auto caller = std::make_unique<live::Caller>(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  pid_t door = board.start({"--dropfile", board.door32(2, line, "Drop Per").string()}, line);
  ASSERT_TRUE(caller->wait_for("Enter reason", 20000));
  caller.reset();
  ::close(line);
  EXPECT_EQ(board.wait(door), 4) << board.stderr_text;
  EXPECT_NE(board.log().find("Door ends (status 4): the caller's connection was lost"), std::string::npos)
      << board.log();
}

TEST(Door, ALockedOutCallerIsRefusedWithALineAndTheLineStaysTheBoards) {
  OtherBoard board;
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  // A first door call leaves the caller's record in the door's user base.
  pid_t door = board.start({"--dropfile", board.door32(2, line, "Thrown Out").string()}, line);
  leave_wendachat(caller);
  ASSERT_EQ(board.wait(door), 0) << board.stderr_text;
  std::string listed = live::run_command(live::wendahost() + " user --sysdir " + board.sysdir.string() + " list");
  EXPECT_NE(listed.find("Thrown Out"), std::string::npos) << listed;
  // The sysop's throw-out, as the modules' Alt-L leaves it.
  live::run_command(live::wendahost() + " user --sysdir " + board.sysdir.string() +
                    " level 'Thrown Out' --level 0");
  // Refused again through the other drop file, the socket named on the command line.
  door = board.start({"--dropfile", board.door_sys("COM1:", "thrown out").string(), "--handle", std::to_string(line)},
                     line);
  EXPECT_EQ(board.wait(door), 6) << board.stderr_text;
  EXPECT_TRUE(caller.wait_for("You are locked out of this door.")) << caller.screen();
  expect_line_usable(caller, line);
  ::close(line);
}

TEST(Door, TheDropFilesCallerMeetsTheSysopOfTheSystemDirectoryAndAnUnansweredPage) {
  OtherBoard board;
  live::set_host_setting(board.sysdir, "SysopName", "Big Boss");
  live::set_host_setting(board.sysdir, "PageLength", "2");
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  pid_t door = board.start({"--dropfile", board.door32(2, line, "Paige Turner", 1, 4).string()}, line);
  ASSERT_TRUE(caller.wait_for("Enter reason to chat with Big Boss", 20000)) << caller.screen();
  caller.type("Testing the door\r");
  ASSERT_TRUE(caller.wait_for("[Y] Yell", 20000)) << caller.screen();
  caller.type("Y");
  // No console is attached: the page runs its time out unanswered.
  ASSERT_TRUE(caller.wait_for("The sysop did not answer your page.", 30000)) << caller.screen();
  EXPECT_TRUE(caller.wait_for("Would you like to leave a message, Paige?")) << caller.screen();
  caller.type("N");
  ASSERT_TRUE(caller.wait_for("End of", 30000)) << caller.screen();
  caller.type("\r");
  EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
  std::string log = board.log();
  EXPECT_NE(log.find("[node 4] WC-Reason: Testing the door"), std::string::npos) << log;
  expect_line_usable(caller, line);
  ::close(line);
}

TEST(Door, ALocalDropFileRunsTheDoorInThisTerminal) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  OtherBoard board;
  fs::path drop = board.door_sys("COM0:", "Sis Op");
  live::Tmux t("door-local", "env TERM=xterm " + live::wendahost() + " door --sysdir " + board.sysdir.string() +
                                 " --dropfile " + drop.string() + "; echo status=$?; sleep 30");
  ASSERT_TRUE(t.wait_for("Enter reason to chat with The Sysop", 20000)) << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("End of", 20000)) << t.capture();
  t.keys("Enter");
  EXPECT_TRUE(t.wait_for("status=0", 20000)) << t.capture();
  EXPECT_NE(board.log().find("Door WENDACHAT starts for Sis Op (DOOR.SYS, local)"), std::string::npos) << board.log();
}

TEST(Door, AStandardTerminalLineGetsItsModesBack) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  OtherBoard board;
  fs::path drop = board.door32(2, 0, "Term Inal");
  live::Tmux t("door-stdio", "env TERM=xterm " + live::wendahost() + " door --sysdir " + board.sysdir.string() +
                                 " --stdio --charset utf8 --dropfile " + drop.string() +
                                 "; echo status=$?; stty -a | tr ' ' '\\n' | grep -x -e echo -e icanon -e opost | tr '\\n' ' '; "
                                 "echo modes-shown; sleep 30");
  ASSERT_TRUE(t.wait_for("Enter reason to chat with The Sysop", 20000)) << t.capture();
  // The terminal's output processing (its own LF to CR LF) is off for the
  // call, and indented lines keep their column.
  std::string tty = t.tmux("display -p '#{pane_tty}'");
  tty.erase(tty.find_last_not_of("\n") + 1);
  EXPECT_EQ(live::run_command("(stty -F " + tty + " -a | tr ' ' '\\n' | grep -x -e opost -e -opost)"), "-opost\n");
  EXPECT_NE(t.capture().find("\n    Reason must be"), std::string::npos) << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("End of", 20000)) << t.capture();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("modes-shown", 20000)) << t.capture();
  std::string screen = t.capture();
  EXPECT_NE(screen.find("status=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("opost icanon echo modes-shown"), std::string::npos) << screen;
}

TEST(Door, APageIsAnsweredFromAnAttachedConsoleAndBothSidesType) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  OtherBoard board;
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  pid_t door = board.start({"--dropfile", board.door32(2, line, "Chatty Caller", 1, 2).string()}, line);
  ASSERT_TRUE(caller.wait_for("Enter reason to chat with The Sysop", 20000)) << caller.screen();
  live::Tmux t("door-console", "env TERM=xterm " + live::wendahost() + " console --sysdir " + board.sysdir.string() +
                                   " --door 2; echo console-status=$?; sleep 30");
  ASSERT_TRUE(t.wait_for("Enter reason to chat with", 20000)) << t.capture();
  caller.type("Please talk to me\r");
  ASSERT_TRUE(caller.wait_for("[Y] Yell", 20000)) << caller.screen();
  caller.type("Y");
  // The alert box with the reason is the local screen's alone.
  ASSERT_TRUE(t.wait_for("Please talk to me", 20000)) << t.capture();
  EXPECT_EQ(caller.screen().find("Please talk to me"), std::string::npos) << caller.screen();
  t.keys("C");
  ASSERT_TRUE(t.wait_for("Chatty", 20000)) << t.capture();
  t.keys("-l 'hello from the sysop'");
  EXPECT_TRUE(caller.wait_for("hello from the sysop", 20000)) << caller.screen();
  caller.type("hello from the caller");
  EXPECT_TRUE(t.wait_for("hello from the caller", 20000)) << t.capture();
  t.keys("Escape");
  ASSERT_TRUE(caller.wait_for("End of", 20000)) << caller.screen();
  caller.type("\r");
  EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
  EXPECT_TRUE(t.wait_for("The door has ended.", 20000)) << t.capture();
  expect_line_usable(caller, line);
  ::close(line);
}

// The door's console is a board's console of the door's one node: the
// sysop's messages and unread count as M lists them, the Sound setting and
// the last callers of the system directory, and only node 3, which is not
// the first. Its S ends the door: the caller is told, the door's status is
// 7 and his line is his board's again; the console waits for the next door.
TEST(Door, TheConsoleShowsTheBoardsTableOfTheDoorsNodeAndItsSEndsTheDoor) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  OtherBoard board;
  {
    platform::MessageBase base(board.sysdir / "MESSAGES.DB");
    platform::StoredMessage m;
    m.area = 1;
    m.from = "Carla Caller";
    m.to = "The Sysop";
    m.subject = "About the door";
    m.date = "2026-12-24 10:00:00";
    m.text = "Is the door new?\n";
    ASSERT_GT(base.post(m), 0);
    platform::CallLog calls(board.sysdir);
    int64_t id = calls.begin(2, "telnet", "192.0.2.7");
    calls.set_caller(id, "Earlier Caller");
    calls.finish(id, "goodbye");
  }
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  pid_t door = board.start({"--dropfile", board.door32(2, line, "Table Caller", 1, 3).string()}, line);
  ASSERT_TRUE(caller.wait_for("Enter reason to chat with The Sysop", 20000)) << caller.screen();
  live::Tmux t("door-table", "env TERM=xterm " + live::wendahost() + " console --sysdir " + board.sysdir.string() +
                                 " --door 3; echo console-status=$?; sleep 30");
  ASSERT_TRUE(t.wait_for("Enter reason to chat with", 20000)) << t.capture();
  t.keys("C-]");
  ASSERT_TRUE(t.wait_for("Messages for the sysop: 1 (1 unread)", 20000)) << t.capture();
  std::string table = t.capture();
  EXPECT_NE(table.find("Sound: silent"), std::string::npos) << table;
  EXPECT_NE(table.find("Earlier Caller"), std::string::npos) << table;
  EXPECT_NE(table.find(" 3     Table Caller"), std::string::npos) << table;
  EXPECT_EQ(table.find("waiting for a caller"), std::string::npos) << "only the door's node: " << table;
  EXPECT_NE(table.find("1 of 1 nodes busy"), std::string::npos) << table;
  EXPECT_NE(table.find("D detach S end"), std::string::npos) << table;
  t.keys("m");
  ASSERT_TRUE(t.wait_for("About the door", 20000)) << t.capture();
  EXPECT_NE(t.capture().find("Carla Caller"), std::string::npos) << t.capture();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Messages for the sysop: 1", 20000)) << t.capture();
  t.keys("s");
  ASSERT_TRUE(t.wait_for("End the door and send the caller back to his board? (y/n)", 20000)) << t.capture();
  t.keys("y");
  EXPECT_TRUE(caller.wait_for("The sysop has closed this door: back to the board.", 20000)) << caller.screen();
  EXPECT_EQ(board.wait(door), 7) << board.stderr_text;
  EXPECT_TRUE(t.wait_for("The door ends; its caller goes back to his board.", 20000)) << t.capture();
  EXPECT_TRUE(t.wait_for("Waiting for a door on node 3", 20000)) << "the console waits for the next door: "
                                                                   << t.capture();
  // The ending door takes no console: the one here waits for the next door, once.
  std::string waiting = t.capture();
  size_t first = waiting.find("Waiting for a door on node 3", waiting.find("The door ends"));
  EXPECT_EQ(waiting.find("Waiting for a door on node 3", first + 1), std::string::npos) << waiting;
  EXPECT_NE(board.log().find("Door ends (status 7): the sysop ended the door from a console"), std::string::npos)
      << board.log();
  expect_line_usable(caller, line);
  ::close(line);
}

TEST(Door, AThrowOutFromTheConsoleRefusesTheCallersNextDoor) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  OtherBoard board;
  Listener listener;
  auto caller = std::make_unique<live::Caller>(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  pid_t door = board.start({"--dropfile", board.door32(2, line, "Rude Caller").string()}, line);
  ASSERT_TRUE(caller->wait_for("Enter reason", 20000)) << caller->screen();
  live::Tmux t("door-throw", "env TERM=xterm " + live::wendahost() + " console --sysdir " + board.sysdir.string() +
                                 " --door 1; sleep 30");
  ASSERT_TRUE(t.wait_for("Enter reason", 20000)) << t.capture();
  t.keys("Escape l");
  // The throw-out hangs up: the board's line is dropped, as a hang-up does.
  EXPECT_TRUE(caller->wait_closed(20000));
  EXPECT_EQ(board.wait(door), 4) << board.stderr_text;
  ::close(line);
  EXPECT_NE(board.log().find("Caller locked out of the door: Rude Caller"), std::string::npos) << board.log();
  caller = std::make_unique<live::Caller>(listener.port);
  line = listener.accept(10000);
  ASSERT_GE(line, 0);
  door = board.start({"--dropfile", board.door32(2, line, "Rude Caller").string()}, line);
  EXPECT_EQ(board.wait(door), 6) << board.stderr_text;
  EXPECT_TRUE(caller->wait_for("You are locked out of this door.")) << caller->screen();
  ::close(line);
}

TEST(Door, BadDropFilesAndSetupsGetAClearErrorAndTheirStatus) {
  OtherBoard board;
  int file_fd = ::open((board.drop_dir / "not-a-socket").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  std::string long_name(40, 'L');
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int inherit;
    int status;
    const char *says;
  } cases[] = {
      {"missing", {"--dropfile", (board.drop_dir / "nowhere.sys").string()}, -1, 3, "cannot read the drop file"},
      {"short", {"--dropfile", board.write("short.sys", "2\r\n5\r\n").string()}, -1, 3, "it needs 11"},
      {"a pipe in its place", {"--dropfile", board.fifo("pipe.sys").string()}, -1, 3, "not a regular file"},
      {"a directory", {"--dropfile", board.drop_dir.string()}, -1, 3, "cannot read the drop file"},
      {"non-numeric handle",
       {"--dropfile", board.write("nan.sys", "2\r\nsock\r\n38400\r\nB\r\n1\r\nA B\r\nA\r\n5\r\n5\r\n1\r\n1\r\n").string()},
       -1, 3, "\"sock\" is not a number"},
      {"handle not open", {"--dropfile", board.door32(2, 900, "Jane Caller").string()}, -1, 3, "is not open"},
      {"handle not a socket", {"--dropfile", board.door32(2, file_fd, "Jane Caller").string()}, file_fd, 3,
       "is not a connected stream socket"},
      {"huge values", {"--dropfile", board.door32(2, 5, "Jane Caller", 1, 99999999).string()}, -1, 3,
       "line 11 (node number)"},
      {"name too long", {"--dropfile", board.door32(2, 5, long_name).string()}, -1, 3, "longer than 36"},
      {"serial line", {"--dropfile", board.door_sys("COM2:", "Jane Caller").string()}, -1, 3, "serial line"},
      {"no such module",
       {"--dropfile", board.door32(2, 5, "Jane Caller").string(), "--stdio", "--module", "NOSUCH"}, -1, 5,
       "NOSUCH could not be loaded"},
      {"connect refused",
       {"--dropfile", board.door32(2, 5, "Jane Caller").string(), "--connect", "127.0.0.1:1"}, -1, 4,
       "cannot connect"},
  };
  for (const Case &c : cases) {
    int status = board.wait(board.start(c.args, c.inherit));
    EXPECT_EQ(status, c.status) << c.what << ": " << board.stderr_text;
    EXPECT_NE(board.stderr_text.find(c.says), std::string::npos) << c.what << ": " << board.stderr_text;
  }
  std::string log = board.log();
  EXPECT_NE(log.find("[door] Door not started: cannot read the drop file"), std::string::npos) << log;
  EXPECT_NE(log.find("Door ends (status 5): module NOSUCH could not be loaded"), std::string::npos) << log;
  ::close(file_fd);
}

TEST(Door, UnderABoardThatHandsTheCallerOverByAPort) {
  OtherBoard board;
  PortBoard port(board);
  ASSERT_GE(port.line, 0);
  // Handle -1 on line 2, node 7 of a board of four nodes.
  ASSERT_TRUE(port.start(board.door32(2, -1, "Port Caller", 1, 7))) << board.stderr_text;
  ASSERT_TRUE(port.caller.wait_for("Enter reason to chat with The Sysop", 20000)) << port.caller.screen();
  // The line under it is indented as it is drawn, although each LF returned the carriage.
  EXPECT_EQ(port.row_with("Reason must be").rfind("    Reason must be", 0), 0u) << port.caller.screen();
  leave_wendachat(port.caller);
  EXPECT_EQ(board.wait(port.door), 0) << board.stderr_text;
  // The door's node has its folder; nodes between the board's and it get none.
  EXPECT_TRUE(fs::is_directory(board.sysdir / "NODE7"));
  EXPECT_FALSE(fs::exists(board.sysdir / "NODE5"));
  EXPECT_FALSE(fs::exists(board.sysdir / "NODE6"));
}

// The door's own hang-up (here the idle timeout) stays status 4 when the
// board answers the closed line with SIGHUP at once.
TEST(Door, TheBoardsSigHupAfterTheDoorsHangUpLeavesStatusFour) {
  OtherBoard board;
  live::set_host_setting(board.sysdir, "IdleSeconds", "3");
  PortBoard port(board);
  ASSERT_GE(port.line, 0);
  ASSERT_TRUE(port.start(board.door32(2, 0, "Idle Caller")));
  ASSERT_TRUE(port.caller.wait_for("Enter reason", 20000)) << port.caller.screen();
  EXPECT_EQ(board.wait(port.door), 4) << board.stderr_text;
  EXPECT_TRUE(port.hup_sent);
  EXPECT_NE(board.log().find("Door ends (status 4): the door hung up on the caller"), std::string::npos) << board.log();
}

// An idle caller in a door is told why the line closes, on a line of its
// own before the board has him back, and the door's end says why.
TEST(Door, AnIdleCallersNoticeEndsItsLineAndTheEndSaysWhy) {
  OtherBoard board;
  live::set_host_setting(board.sysdir, "IdleSeconds", "3");
  live::set_host_setting(board.sysdir, "IdleWarningSeconds", "2");
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  pid_t door = board.start({"--dropfile", board.door32(2, line, "Idle Caller").string()}, line);
  ASSERT_TRUE(caller.wait_for("Enter reason", 20000)) << caller.screen();
  EXPECT_EQ(board.wait(door), 4) << board.stderr_text;
  EXPECT_TRUE(caller.wait_for("No key for too long")) << caller.screen();
  EXPECT_EQ(caller.cursor().first, 1) << "the notice ends with its line end: " << caller.screen();
  EXPECT_NE(board.log().find("Door ends (status 4): the door hung up on the caller (idle caller disconnected)"),
            std::string::npos)
      << board.log();
  ::close(line);
}

// A drop file the door refuses is told to the caller where the options name his line.
TEST(Door, ARefusedDropFileIsToldToTheCaller) {
  OtherBoard board;
  PortBoard port(board);
  ASSERT_GE(port.line, 0);
  ASSERT_TRUE(port.start(board.write("short.sys", "2\r\n-1\r\n")));
  EXPECT_TRUE(port.caller.wait_for("This door cannot start now", 20000)) << port.caller.screen();
  EXPECT_EQ(board.wait(port.door), 3) << board.stderr_text;
}

// The sysop's and the co-sysops' names carry their rights only from a drop
// file of DoorSysopLevel or more; a door record never changes an account of
// the board's own.
TEST(Door, TheSysopsNamesCarryRightsOnlyFromAHighEnoughLevel) {
  OtherBoard board({{"The Sysop", "sysop-secret", 255}});
  platform::ini_write_value(board.sysdir / "WENDACFG.INI", "User1", "Co Sysop");
  long sysop_flags = live::account_flags(board.sysdir, "The Sysop");
  struct Case {
    const char *name;
    int level;
    bool configures;
  } cases[] = {
      {"The Sysop", 20, false},
      {"co sysop", 99, false},
      {"The Sysop", 100, true},
  };
  for (const Case &c : cases) {
    Listener listener;
    live::Caller caller(listener.port);
    int line = listener.accept(10000);
    ASSERT_GE(line, 0);
    pid_t door = board.start({"--dropfile", board.door32(2, line, c.name, 1, 1, c.level).string()}, line);
    ASSERT_TRUE(caller.wait_for("Enter reason to chat with The Sysop", 20000)) << caller.screen();
    caller.type("cfg\r");
    if (c.configures) {
      EXPECT_TRUE(caller.wait_for("WendaConfig Module", 20000)) << c.name << "\n" << caller.screen();
      caller.type("\x1b");
    } else {
      ASSERT_TRUE(caller.wait_for("to continue", 20000)) << c.name << "\n" << caller.screen();
      EXPECT_EQ(caller.screen().find("WendaConfig"), std::string::npos) << c.name;
      caller.type("\r");
    }
    ASSERT_TRUE(caller.wait_for("End of", 20000)) << c.name << "\n" << caller.screen();
    caller.type("\r");
    EXPECT_EQ(board.wait(door), 0) << c.name << ": " << board.stderr_text;
    ::close(line);
  }
  live::ListedAccount sysop = live::listed_account(board.sysdir, "The Sysop");
  EXPECT_EQ(sysop.level, 255);
  EXPECT_EQ(sysop.flags, sysop_flags);
}

// A console started before the door waits for it, and for the next one after
// it, until the sysop leaves.
TEST(Door, AConsoleWaitsForTheDoorOnItsNode) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  OtherBoard board;
  live::Tmux t("door-wait", "env TERM=xterm " + live::wendahost() + " console --sysdir " + board.sysdir.string() +
                                " --door 3; echo console-status=$?; sleep 30");
  ASSERT_TRUE(t.wait_for("Waiting for a door on node 3", 20000)) << t.capture();
  // Each door's caller shows on the console by name; each end brings a new wait.
  auto waits = [&t] {
    std::string screen = t.tmux("capture-pane -p -J -S -100");
    int n = 0;
    for (size_t at = 0; (at = screen.find("Waiting for a door on node 3", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  for (const char *name : {"First Caller", "Second Caller"}) {
    int waits_before = waits();
    Listener listener;
    live::Caller caller(listener.port);
    int line = listener.accept(10000);
    ASSERT_GE(line, 0);
    pid_t door = board.start({"--dropfile", board.door32(2, line, name, 1, 3).string()}, line);
    ASSERT_TRUE(t.wait_for(name, 20000)) << t.capture();
    leave_wendachat(caller);
    EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
    for (int waited = 0; waits() <= waits_before && waited < 20000; waited += 100)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(waits(), waits_before) << t.capture();
    ::close(line);
  }
  // Ctrl-C (as SIGTERM or a closed terminal) ends the wait, after doors as before them.
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("console-status=0", 10000)) << t.capture();
}

// A console waiting for a door on a terminal whose other end goes (a
// window closed, a pseudo-terminal's master shut, with no hang-up signal for
// a process it is not the controlling terminal of) ends, instead of reading
// the dead terminal's errors for ever at full speed.
TEST(Door, AWaitingConsoleEndsWhenItsTerminalGoes) {
  OtherBoard board;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave_name = ptsname(master);
  std::string program = live::wendahost(), sysdir = board.sysdir.string();
  pid_t console = fork();
  ASSERT_GE(console, 0);
  if (console == 0) {
    ::close(master);
    setsid();
    int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
    setenv("TERM", "xterm", 1);
    execl(program.c_str(), program.c_str(), "console", "--sysdir", sysdir.c_str(), "--door", "3",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string seen;
  for (int waited = 0; seen.find("Waiting for a door") == std::string::npos && waited < 20000; waited += 50) {
    pollfd p{master, POLLIN, 0};
    char buffer[512];
    if (::poll(&p, 1, 50) > 0) {
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) seen.append(buffer, static_cast<size_t>(n));
    }
  }
  ASSERT_NE(seen.find("Waiting for a door"), std::string::npos) << seen;
  ::close(master);
  int status = -1;
  pid_t ended = 0;
  for (int waited = 0; ended == 0 && waited < 10000; waited += 50) {
    ended = waitpid(console, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended == 0) {
    kill(console, SIGKILL);
    waitpid(console, &status, 0);
  }
  EXPECT_EQ(ended, console) << "the console still waited on a terminal that is gone";
}

// A door slow to greet (held stopped here, as a loaded machine may leave it
// unscheduled after it opened its socket) is waited for, not given up on.
TEST(Door, AConsoleWaitsForADoorSlowToGreet) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  OtherBoard board;
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  pid_t door = board.start({"--dropfile", board.door32(2, line, "Slow Greeter", 1, 3).string()}, line);
  std::string error;
  fs::path socket = platform::door_console_socket_path(board.sysdir, 3);
  int probe = -1;
  for (int waited = 0; (probe = platform::connect_board(board.sysdir, socket, error)) < 0 && waited < 20000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(probe, 0) << error;
  ::close(probe);
  kill(door, SIGSTOP);
  live::Tmux t("door-slow", "env TERM=xterm " + live::wendahost() + " console --sysdir " + board.sysdir.string() +
                                " --door 3; echo console-status=$?; sleep 30");
  bool waiting = t.wait_for("Waiting for a door on node 3", 20000);
  std::this_thread::sleep_for(std::chrono::seconds(7));
  std::string held = t.capture();
  kill(door, SIGCONT);
  ASSERT_TRUE(waiting) << held;
  EXPECT_EQ(held.find("console-status="), std::string::npos) << held;
  EXPECT_TRUE(t.wait_for("Slow Greeter", 20000)) << t.capture();
  leave_wendachat(caller);
  EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
  ::close(line);
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("console-status=0", 10000)) << t.capture();
}

// The door's lines in SYSTEM.LOG are UTF-8 like the node's, a drop file's
// code page 437 name included.
TEST(Door, LogLinesAreUtf8) {
  fs::path dir = fs::temp_directory_path() / ("wenda-door-log-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  platform::door_log(dir, 2, "Door WENDACHAT starts for J\x94rg M\x81ller");
  std::ifstream in(dir / "SYSTEM.LOG");
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find("[node 2] Door WENDACHAT starts for Jörg Müller"), std::string::npos) << line;
  fs::remove_all(dir);
}

}  // namespace
