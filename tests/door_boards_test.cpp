// `wendahost door` as the boards it was run under really behave: a board
// that writes "local" and hands over the caller's socket all the same, one
// that sends a double SIGHUP around the close, one whose menu Enter arrives
// with the door, standard I/O on one pseudo-terminal, their older drop files,
// their time limits, and the ways they name where the door connects.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/ini_file.h"
#include "platform/storage/user_base.h"
#include "tests/door_harness.h"
#include "tests/live_node.h"
#include "tests/tmux_window.h"

namespace fs = std::filesystem;

namespace {
using namespace door_harness;

// Read fd until got holds text; false when the line closed or ms passed first.
bool read_until(int fd, std::string &got, const std::string &text, int ms = 20000) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (got.find(text) == std::string::npos) {
    if (Steady::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Everything fd brings for ms, all of it (not only until a pause).
std::string read_for(int fd, int ms) {
  std::string got;
  read_until(fd, got, std::string(1, '\0') + "never", ms);
  return got;
}

// Send bytes on the board's end of the line.
void send_text(int fd, const std::string &bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// The caller at the door's first prompt leaves WendaChat at once, by bytes on the board's end.
void leave_by_bytes(int line, std::string &got) {
  ASSERT_TRUE(read_until(line, got, "Enter reason to chat with")) << got;
  send_text(line, "\r");
  ASSERT_TRUE(read_until(line, got, "End of")) << got;
  send_text(line, "\r");
}

// A listening Unix socket at path.
struct UnixListener {
  int fd = -1;
  explicit UnixListener(const fs::path &path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0) fd = -1;
  }
  ~UnixListener() {
    if (fd >= 0) ::close(fd);
  }
};

// The next connection on a listening socket within ms; -1 when none came.
int accept_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return -1;
  return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// The C++ board's default door mode on Linux: DOOR32.SYS says comm type 0
// (local) but names the caller's socket on line 2, and the door starts
// detached, standard input on /dev/null.
TEST(DoorUnderBoards, CommTypeZeroWithTheCallersSocketOnLineTwoServesThatSocket) {
  OtherBoard board;
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  pid_t door = board.start({"--dropfile", board.door32(0, line, "Local Lie").string(), "--charset", "utf8"}, line);
  leave_wendachat(caller);
  EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
  expect_line_usable(caller, line);
  ::close(line);
  std::string log = board.log();
  EXPECT_NE(log.find("comm type 0) but line 2 names a socket: the caller is served there"), std::string::npos) << log;
  EXPECT_NE(log.find("Door WENDACHAT starts for Local Lie (DOOR32.SYS, 127.0.0.1:"), std::string::npos) << log;
  // Line 2 names no socket and there is no terminal to run a local door in.
  EXPECT_EQ(board.run({"--dropfile", board.door32(0, 0, "Local Lie").string()}), 3);
  for (const char *says : {"comm type 0", "--stdio", "--connect HOST:PORT", "--handle N"})
    EXPECT_NE(board.stderr_text.find(says), std::string::npos) << says << ": " << board.stderr_text;
}

// The first board, when its caller hangs up inside the door, closes its
// connection to the door and sends SIGHUP twice, 2 to 18 ms apart; the close
// may come first or last. A hang-up is status 4 either way.
TEST(DoorUnderBoards, ADoubleSigHupBeforeOrAfterTheCloseIsAHangUp) {
  OtherBoard board;
  for (bool close_first : {true, false}) {
    for (int gap_ms : {2, 18}) {
      Listener doors;
      pid_t door = board.start({"--dropfile", board.door32(2, -1, "Hang Up").string(), "--connect",
                                "127.0.0.1:" + std::to_string(doors.port)},
                               -1);
      int bridge = doors.accept(20000);
      ASSERT_GE(bridge, 0) << board.stderr_text;
      std::string got;
      ASSERT_TRUE(read_until(bridge, got, "Enter reason")) << got;
      if (close_first) ::close(bridge);
      kill(door, SIGHUP);
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
      kill(door, SIGHUP);
      if (!close_first) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ::close(bridge);
      }
      EXPECT_EQ(board.wait(door), 4) << (close_first ? "close, then" : "before the close,") << " SIGHUPs "
                                      << gap_ms << " ms apart: " << board.stderr_text;
    }
  }
  EXPECT_EQ(board.log().find("(status 7)"), std::string::npos) << board.log();
  // Any other signal is still a stop.
  Listener doors;
  pid_t door = board.start({"--dropfile", board.door32(2, -1, "Stop Ped").string(), "--connect",
                            "127.0.0.1:" + std::to_string(doors.port)},
                           -1);
  int bridge = doors.accept(20000);
  ASSERT_GE(bridge, 0);
  std::string got;
  ASSERT_TRUE(read_until(bridge, got, "Enter reason")) << got;
  kill(door, SIGTERM);
  EXPECT_EQ(board.wait(door), 7) << board.stderr_text;
  ::close(bridge);
}

// The Enter that chose the door from the board's menu arrives the moment
// the door connects: it answers nothing, and the door waits at its prompt.
TEST(DoorUnderBoards, AnEnterSentTheMomentTheDoorConnectsIsDropped) {
  OtherBoard board;
  Listener doors;
  pid_t door = board.start({"--dropfile", board.door32(2, -1, "Quick Finger").string(), "--connect",
                            "127.0.0.1:" + std::to_string(doors.port)},
                           -1);
  int bridge = doors.accept(20000);
  ASSERT_GE(bridge, 0) << board.stderr_text;
  send_text(bridge, "\r\n");
  std::string got;
  ASSERT_TRUE(read_until(bridge, got, "Enter reason to chat with")) << got;
  got += read_for(bridge, 1500);
  EXPECT_EQ(got.find("End of"), std::string::npos) << "the early Enter answered the prompt: " << got;
  // A key typed after the prompt is an answer as ever.
  send_text(bridge, "\r");
  ASSERT_TRUE(read_until(bridge, got, "End of")) << got;
  send_text(bridge, "\r");
  EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
  ::close(bridge);
}

// A pseudo-terminal's slave as standard input, output and error of a door
// run with --stdio, as the first board's standard I/O mode starts it; the master is the caller's side.
struct PtyDoor {
  int master = -1;
  pid_t pid = -1;
  PtyDoor(const OtherBoard &board, const std::vector<std::string> &args) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    std::string slave = ptsname(master);
    pid = fork();
    if (pid == 0) {
      setsid();
      int fd = ::open(slave.c_str(), O_RDWR);
      for (int i = 0; i < 3; ++i) dup2(fd, i);
      for (int i = 3; i < 1024; ++i) ::close(i);
      std::vector<std::string> all = {"wendahost", "door", "--sysdir", board.sysdir.string(), "--stdio"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char *> argv;
      for (auto &a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(live::wendahost().c_str(), argv.data());
      _exit(127);
    }
  }
  ~PtyDoor() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }
  // Whether the door still runs.
  bool running() { return waitpid(pid, &status_, WNOHANG) == 0; }
  // Its exit status, waiting up to seconds; -1 when it will not end.
  int wait(int seconds = kDoorSeconds) {
    for (int waited = 0; waited < seconds * 50; ++waited) {
      if (!running()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  int status_ = 0;
};

// A refused drop file under --stdio on one pseudo-terminal: the caller gets
// the one line meant for him and nothing of the sysop's diagnostic, which
// goes to the log; the line stays until he presses a key.
TEST(DoorUnderBoards, UnderStdioOnOnePseudoTerminalTheCallerGetsOnlyHisLine) {
  OtherBoard board;
  fs::path drop = board.write("short.sys", "2\r\n-1\r\n3\r\n4\r\n5\r\n");
  PtyDoor door(board, {"--dropfile", drop.string()});
  ASSERT_GT(door.pid, 0);
  std::string got;
  ASSERT_TRUE(read_until(door.master, got, "the sysop has been told.\r\n")) << got;
  // The board's menu would draw over the line at once: it stays until a key.
  got += read_for(door.master, 700);
  EXPECT_TRUE(door.running()) << "the door ended without holding its last line";
  ASSERT_EQ(::write(door.master, "x", 1), 1);
  EXPECT_EQ(door.wait(), 3);
  EXPECT_EQ(got, "\r\nThis door cannot start now; the sysop has been told.\r\n");
  std::string log = board.log();
  EXPECT_NE(log.find("short.sys: DOOR32.SYS has 5 lines; it needs 11"), std::string::npos) << log;
}

// Without a key the last line (here the lock-out's) stays a few seconds, then the door ends.
TEST(DoorUnderBoards, TheLockOutLineStaysAMomentBeforeTheBoardHasTheCallerBack) {
  OtherBoard board;
  std::string error;
  {
    auto users = platform::UserBase::open(board.sysdir, error);
    ASSERT_TRUE(users) << error;
    ASSERT_TRUE(users->create_door_account("Rude Caller", 0, 0));
  }
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  auto started = Steady::now();
  pid_t door = board.start({"--dropfile", board.door32(2, line, "Rude Caller").string()}, line);
  EXPECT_EQ(board.wait(door), 6) << board.stderr_text;
  EXPECT_GE(Steady::now() - started, std::chrono::seconds(2)) << "the lock-out line was not held";
  EXPECT_TRUE(caller.wait_for("You are locked out of this door.")) << caller.screen();
  ::close(line);
}

// The C++ board's own CHAIN.TXT, written in its node's folder, with the
// caller's socket inherited (--handle); the node is the folder's.
TEST(DoorUnderBoards, ACallerComesWithAChainTxt) {
  OtherBoard board;
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  std::vector<std::string> l = {"1",     "CARLA", "Carla Caller", "",    "31", "F", "0", "01/02/27", "80", "24",
                                "20",    "0",     "0",            "1",   "1",  "3540", "/bbs/gfiles/", "/bbs/data/",
                                "x.log", "",      "38400",        "0",   "Other Board", "The Sysop", "36000", "0",
                                "0",     "0",     "0",            "0",   "8N1"};
  std::string text;
  for (auto &s : l) text += s + "\r\n";
  fs::path drop = board.write("node2/CHAIN.TXT", text);
  pid_t door = board.start({"--dropfile", drop.string(), "--handle", std::to_string(line), "--charset", "utf8"}, line);
  leave_wendachat(caller);
  EXPECT_EQ(board.wait(door), 0) << board.stderr_text;
  expect_line_usable(caller, line);
  ::close(line);
  std::string log = board.log();
  EXPECT_NE(log.find("[node 2] Door WENDACHAT starts for Carla Caller (CHAIN.TXT, 127.0.0.1:"), std::string::npos)
      << log;
  // A CHAIN.TXT the door cannot use says what it took the file for and where it failed.
  l[10] = "lots";
  text.clear();
  for (auto &s : l) text += s + "\r\n";
  EXPECT_EQ(board.run({"--dropfile", board.write("node3/CHAIN.TXT", text).string()}), 3);
  EXPECT_NE(board.stderr_text.find("CHAIN.TXT line 11 (security level)"), std::string::npos) << board.stderr_text;
}

// The Node.js board's DORINFO1.DEF, names in capitals, with the caller
// handed over on the port it listens on; the node of a DORINFO3.DEF is 3.
TEST(DoorUnderBoards, ACallerComesWithADorinfoDef) {
  OtherBoard board;
  const std::string text =
      "OTHER BOARD\r\nTHE\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nDORA\r\nDIALER\r\nSOMEWHERE\r\n1\r\n20\r\n59\r\n-1\r\n";
  for (const char *name : {"DORINFO1.DEF", "DORINFO3.DEF"}) {
    Listener doors;
    pid_t door = board.start({"--dropfile", board.write(name, text).string(), "--connect",
                              "127.0.0.1:" + std::to_string(doors.port)},
                             -1);
    int bridge = doors.accept(20000);
    ASSERT_GE(bridge, 0) << board.stderr_text;
    std::string got;
    leave_by_bytes(bridge, got);
    EXPECT_EQ(board.wait(door), 0) << name << ": " << board.stderr_text;
    ::close(bridge);
  }
  std::string log = board.log();
  EXPECT_NE(log.find("[node 1] Door WENDACHAT starts for DORA DIALER (DORINFOn.DEF, 127.0.0.1:"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[node 3] Door WENDACHAT starts for DORA DIALER (DORINFOn.DEF"), std::string::npos) << log;
}

// The board's time left ends the call: a warning first (at once when less
// than a minute is left), then the line closes, status 4.
TEST(DoorUnderBoards, TheTimeLeftOnTheBoardEndsTheCall) {
  OtherBoard board;
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  pid_t door = board.start(
      {"--dropfile", board.door_sys("COM1:", "Late Caller", 4).string(), "--handle", std::to_string(line)}, line);
  ASSERT_TRUE(caller.wait_for("Your time on the board is nearly up", 20000)) << caller.screen();
  EXPECT_EQ(board.wait(door), 4) << board.stderr_text;
  EXPECT_TRUE(caller.wait_for("Your time on the board is up")) << caller.screen();
  EXPECT_NE(board.log().find("Door ends (status 4): the door hung up on the caller (the caller's time on the board is up)"),
            std::string::npos)
      << board.log();
  ::close(line);
}

// A chat with the sysop stops the board's clock, as a board stops it for a
// chat: a chat longer than the time left does not end the call; after it the clock goes on.
TEST(DoorUnderBoards, TimeInAChatWithTheSysopIsNotCounted) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  OtherBoard board;
  Listener listener;
  live::Caller caller(listener.port);
  int line = listener.accept(10000);
  ASSERT_GE(line, 0);
  constexpr int kSecondsLeft = 12;
  pid_t door = board.start(
      {"--dropfile", board.door_sys("COM1:", "Chatty Caller", kSecondsLeft).string(), "--handle", std::to_string(line)},
      line);
  live::Tmux t("door-chat-time", "env TERM=xterm " + live::wendahost() + " console --sysdir " + board.sysdir.string() +
                                     " --door 1; sleep 30");
  ASSERT_TRUE(caller.wait_for("Enter reason to chat with The Sysop", 20000)) << caller.screen();
  ASSERT_TRUE(t.wait_for("Enter reason to chat with", 20000)) << t.capture();
  caller.type("Talk to me\r");
  ASSERT_TRUE(caller.wait_for("[Y] Yell", 20000)) << caller.screen();
  caller.type("Y");
  ASSERT_TRUE(t.wait_for("Talk to me", 20000)) << t.capture();
  t.keys("C");
  ASSERT_TRUE(t.wait_for("Chatty", 20000)) << t.capture();
  auto chat_began = Steady::now();
  // Longer than the whole time left.
  std::this_thread::sleep_for(std::chrono::seconds(kSecondsLeft + 2));
  caller.pump(100);
  EXPECT_FALSE(caller.closed());
  EXPECT_EQ(caller.screen().find("Your time on the board is up"), std::string::npos) << caller.screen();
  t.keys("Escape");
  EXPECT_EQ(board.wait(door), 4) << board.stderr_text;
  EXPECT_GE(Steady::now() - chat_began, std::chrono::seconds(kSecondsLeft + 2));
  EXPECT_NE(board.log().find("the caller's time on the board is up"), std::string::npos) << board.log();
  ::close(line);
}

// Where the board listens, as its sysop names it: IPv4, a host name, IPv6 in
// brackets, a Unix socket's path; and forms that name nothing.
TEST(DoorUnderBoards, ConnectTakesIpv6AHostNameAndAUnixSocket) {
  OtherBoard board;
  Listener v4;
  Listener v6("::1");  // port 0 where the machine has no IPv6
  fs::path path = board.drop_dir / "door.sock";
  UnixListener unix_socket(path);
  ASSERT_GE(unix_socket.fd, 0);
  struct Case {
    std::string connect;
    int listen_fd;
  };
  std::vector<Case> cases = {{"localhost:" + std::to_string(v4.port), v4.fd}, {path.string(), unix_socket.fd}};
  if (v6.port) cases.push_back({"[::1]:" + std::to_string(v6.port), v6.fd});
  for (const Case &c : cases) {
    pid_t door = board.start({"--dropfile", board.door32(2, -1, "Far Caller").string(), "--connect", c.connect}, -1);
    int bridge = accept_within(c.listen_fd, 20000);
    ASSERT_GE(bridge, 0) << c.connect << ": " << board.stderr_text;
    std::string got;
    leave_by_bytes(bridge, got);
    EXPECT_EQ(board.wait(door), 0) << c.connect << ": " << board.stderr_text;
    ::close(bridge);
  }
  for (const char *bad : {"localhost", "[::1]", "::1:23", "127.0.0.1:0", "127.0.0.1:99999", "[::1:23"}) {
    EXPECT_EQ(board.run({"--dropfile", board.door32(2, -1, "Far Caller").string(), "--connect", bad}), 4) << bad;
    EXPECT_NE(board.stderr_text.find("--connect wants HOST:PORT"), std::string::npos) << bad << ": " << board.stderr_text;
  }
}

// A --sysdir that is no board is refused with status 1 and its name, and
// nothing is made there: only `wendahost init` makes a board.
TEST(DoorUnderBoards, ASysdirThatHoldsNoBoardIsRefused) {
  OtherBoard board;
  fs::path missing = board.drop_dir / "no-such-board";
  fs::path empty = board.drop_dir / "empty-folder";
  fs::create_directories(empty);
  for (const fs::path &dir : {missing, empty}) {
    board.door_sysdir = dir;
    EXPECT_EQ(board.run({"--dropfile", board.door32(2, -1, "Lost Soul").string(), "--stdio"}), 1) << dir;
    EXPECT_NE(board.stderr_text.find(dir.string()), std::string::npos) << board.stderr_text;
    EXPECT_NE(board.stderr_text.find("wendahost init"), std::string::npos) << board.stderr_text;
  }
  // A caller whose line the options name hears the one line meant for him.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  pid_t door = board.start({"--dropfile", board.door32(2, -1, "Lost Soul").string(), "--handle",
                            std::to_string(pair[1])},
                           pair[1]);
  ::close(pair[1]);
  std::string got;
  EXPECT_TRUE(read_until(pair[0], got, "This door cannot start now")) << got;
  send_text(pair[0], "x");
  EXPECT_EQ(board.wait(door), 1) << board.stderr_text;
  ::close(pair[0]);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::is_empty(empty));
}

// At "Waiting for a door on node N", D detaches as it does everywhere else, and is not echoed.
TEST(DoorUnderBoards, DDetachesAConsoleThatWaitsForADoor) {
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  OtherBoard board;
  live::Tmux t("door-detach", "env TERM=xterm " + live::wendahost() + " console --sysdir " + board.sysdir.string() +
                                  " --door 5; echo console-status=$?; sleep 30");
  ASSERT_TRUE(t.wait_for("Waiting for a door on node 5", 20000)) << t.capture();
  t.keys("x");
  t.keys("D");
  ASSERT_TRUE(t.wait_for("console-status=0", 10000)) << t.capture();
  EXPECT_NE(t.capture().find("(D detaches)...\nconsole-status=0"), std::string::npos) << t.capture();
}

}  // namespace
