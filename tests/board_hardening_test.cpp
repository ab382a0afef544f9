// The board's files against a hostile or careless world: look-alike names,
// case-blind board files, one process a node, file modes, odd files in
// place of data files, long board paths, leftovers of interrupted rewrites.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/base/board_files.h"
#include "platform/base/system_tree.h"
#include "platform/storage/call_log.h"
#include "platform/storage/ini_file.h"
#include "platform/storage/message_base.h"
#include "platform/storage/node_lock.h"
#include "platform/storage/user_base.h"
#include "platform/transport/telnet_server.h"
#include "tests/live_node.h"
#include "tests/test_directory.h"
#include "tests/login_harness.h"

namespace fs = std::filesystem;

namespace {
// A board directory of its own for each test.
class Board : public testing::Test {
 protected:
  void SetUp() override {
    board_ = fresh_test_directory("wenda-hard");
  }
  void TearDown() override { fs::remove_all(board_); }
  // A file of the board with the text.
  void write(const std::string &name, const std::string &text) {
    fs::create_directories((board_ / name).parent_path());
    std::ofstream(board_ / name, std::ios::binary) << text;
  }
  // A node on the board, its services called directly.
  struct TestNode {
    explicit TestNode(const fs::path &board) : feed({}, platform::Charset::Utf8), clock(0) {
      platform::NodeSetup setup;
      setup.sysdir = board;
      node = std::make_unique<platform::Node>(setup, clock, feed, observer);
    }
    std::string dos(const std::string &name) const { return node->tree().prefix() + name; }
    platform::ScriptFeed feed;
    platform::VirtualClock clock;
    platform::NodeObserver observer;
    std::unique_ptr<platform::Node> node;
  };
  fs::path board_;
};

// Whether f returns true within ms, run in a child process so that a call
// that blocks for ever fails the test instead of hanging it.
bool finishes_in_time(const std::function<bool()> &f, int ms) {
  pid_t child = fork();
  if (child == 0) _exit(f() ? 0 : 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// No bit for the group or the others.
bool owner_only(const fs::path &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

// A command's output and its exit status as "rc=N" on the last line.
std::string run_with_status(const std::string &command) { return live::run_command("(" + command + " 2>&1; echo rc=$?)"); }

// Names that look alike to a person are one account: letter case (code page
// 437's umlauts too) and the kind or count of blanks make no new name.
TEST_F(Board, LookAlikeNamesAreOneAccount) {
  std::string error;
  auto users = platform::UserBase::open(board_, error);
  ASSERT_TRUE(users) << error;
  ASSERT_TRUE(users->create("The Sysop", "sysop-pass", 255, HOST_FLAG_ANSI, ""));
  ASSERT_TRUE(users->create("J\x94rg M\x81ller", "joerg-pass", 10, HOST_FLAG_ANSI, ""));
  const struct {
    const char *name, *owner;
  } cases[] = {
      {"The\xffSysop", "The Sysop"},         {"the   SYSOP", "The Sysop"},        {" The \xff Sysop ", "The Sysop"},
      {"J\x99RG M\x9aLLER", "J\x94rg M\x81ller"}, {"j\x94rg  m\x81ller", "J\x94rg M\x81ller"},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(users->create(c.name, "other-pass", 10, HOST_FLAG_ANSI, "")) << c.name;
    auto found = users->find(platform::clean_user_name(c.name));
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->name, c.owner);
  }
  EXPECT_EQ(users->count(), 2);
  EXPECT_EQ(platform::clean_user_name("The\xffSysop"), "The Sysop");
  EXPECT_TRUE(users->create("Jorg Muller", "other-pass", 10, HOST_FLAG_ANSI, "")) << "another letter is another name";
}

// The login finds WENDACFG.INI as the modules do, whatever its letter case:
// a co-sysop's name is kept from strangers also in wendacfg.ini, and a
// look-alike of the sysop's name is the sysop's.
TEST_F(Board, CoSysopNameIsKeptWhateverTheSettingsFileIsCalled) {
  write("wendacfg.ini", "User2 = Cora Cosysop\n");
  std::string error;
  auto users = platform::UserBase::open(board_, error);
  ASSERT_TRUE(users) << error;
  platform::VirtualClock clock(0);
  for (const char *name : {"cora cosysop", "Cora\u00a0Cosysop", "The\u00a0\u00a0Sysop"}) {
    LoginWatch w = call_login(board_, *users, nullptr, clock, {"r:" + std::string(name) + "\r", "r:y"});
    EXPECT_NE(w.screen.find("is kept for the sysop's own accounts."), std::string::npos) << name << "\n" << w.screen;
  }
  EXPECT_EQ(users->count(), 0);
}

// `init` on a board whose files are spelt in lower case fills it in, never
// beside it: no second WENDA folder, no second settings file.
TEST_F(Board, InitFindsTheBoardsFilesWhateverTheirCase) {
  write("wenda/wenda.wcl", "the sysop's own");
  write("wendacfg.ini", "mon = NNN\n");
  live::run_command(live::wendahost() + " init " + board_.string());
  EXPECT_FALSE(fs::exists(board_ / "WENDA"));
  EXPECT_FALSE(fs::exists(board_ / "WENDACFG.INI"));
  EXPECT_EQ(platform::read_file(board_ / "wenda/wenda.wcl").value_or(""), "the sysop's own");
  EXPECT_EQ(platform::ini_read_value(board_ / "wendacfg.ini", "mon"), "NNN");
  EXPECT_TRUE(fs::exists(board_ / "wenda/WENDA.HOT"));
}

// A node number is held by one process at a time; the kernel lets go of it
// when the holder dies, however it dies.
TEST_F(Board, NodeNumberIsHeldByOneProcessAtATime) {
  std::string error;
  auto first = platform::NodeLock::take(board_, 1, error);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(platform::NodeLock::take(board_, 1, error));
  EXPECT_NE(error.find("node 1 of " + board_.string() + "/ is in use by another process (" +
                       std::to_string(::getpid()) + ")"),
            std::string::npos)
      << error;
  EXPECT_TRUE(platform::NodeLock::take(board_, 2, error)) << "another number is free";
  first.reset();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    std::string e;
    auto lock = platform::NodeLock::take(board_, 1, e);
    if (::write(ready[1], lock ? "y" : "n", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_FALSE(platform::NodeLock::take(board_, 1, error)) << "the child holds the node";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(platform::NodeLock::take(board_, 1, error)) << "a killed holder lets go: " << error;
}

// `wendahost run` and `wendahost node` on a node in use say so and do nothing.
TEST_F(Board, CommandsOnANodeInUseAreRefused) {
  live::run_command(live::wendahost() + " init " + board_.string());
  std::string error;
  auto lock = platform::NodeLock::take(board_, 1, error);
  ASSERT_TRUE(lock) << error;
  std::string run = run_with_status(live::wendahost() + " run --sysdir " + board_.string() + " --keys '[]'");
  EXPECT_NE(run.find("node 1 of " + board_.string() + "/ is in use by another process"), std::string::npos) << run;
  EXPECT_NE(run.find("rc=1"), std::string::npos) << run;
  std::string node = run_with_status(live::wendahost() + " node --sysdir " + board_.string() +
                                     " --listen 127.0.0.1:0 </dev/null");
  EXPECT_NE(node.find("is in use by another process"), std::string::npos) << node;
  EXPECT_NE(node.find("rc=1"), std::string::npos) << node;
  std::string other = run_with_status(live::wendahost() + " run --sysdir " + board_.string() + " --node 2 --keys '[]'");
  EXPECT_NE(other.find("rc=0"), std::string::npos) << other;
}

// Bases, log, settings and the board's folders are the owner's alone,
// whatever the umask.
TEST_F(Board, BasesLogsAndBoardFilesAreOwnerOnly) {
  mode_t old_mask = ::umask(022);
  {
    std::string error;
    auto users = platform::UserBase::open(board_, error);
    ASSERT_TRUE(users) << error;
    platform::CallLog calls(board_);
    ASSERT_TRUE(calls.begin(1, "telnet", "10.0.0.1:4000"));
    platform::MessageBase messages(board_ / "MESSAGES.DB");
    ASSERT_TRUE(messages.ok()) << messages.error();
    platform::StoredMessage m;
    m.text = "private";
    messages.post(m);
    TestNode n(board_);
    n.node->log("a line");
    int h = n.node->file_open(n.dos("WENDA.USR").c_str(), HOST_OPEN_APPEND_TEXT);
    n.node->file_write(h, "x\n", 2);
    n.node->file_close(h);
    n.node->file_replace(n.dos("WENDA.HOT").c_str(), "a\nb\n", 4);
    n.node->ini_write(n.dos("WENDACFG").c_str(), "User1", "Cora");
  }
  ::umask(old_mask);
  for (const char *name : {"USERS.DB", "MESSAGES.DB", "CALLS.DB", "SYSTEM.LOG", "WENDA.USR", "WENDA.HOT", "WENDACFG.INI", "NODE1"})
    EXPECT_TRUE(owner_only(board_ / name)) << name;
  fs::path made = board_.string() + "-init";
  live::run_command(live::wendahost() + " init " + made.string());
  int files = 0;
  EXPECT_TRUE(owner_only(made));
  for (const auto &entry : fs::recursive_directory_iterator(made)) {
    ++files;
    EXPECT_TRUE(owner_only(entry.path())) << entry.path();
  }
  EXPECT_GT(files, 10);
  fs::remove_all(made);
}

// A world-readable base of an older host is closed up when it is opened.
TEST_F(Board, WorldReadableBaseIsClosedUp) {
  write("USERS.DB", "");
  fs::permissions(board_ / "USERS.DB", fs::perms(0644));
  std::string error;
  ASSERT_TRUE(platform::UserBase::open(board_, error)) << error;
  EXPECT_TRUE(owner_only(board_ / "USERS.DB"));
}

// A FIFO or a device where a data file should be reads as missing, at once.
TEST_F(Board, FifoOrDeviceInPlaceOfADataFileReadsAsMissing) {
  ASSERT_EQ(::mkfifo((board_ / "WENDA.HOT").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((board_ / "WENDACFG.INI").c_str(), 0600), 0);
  fs::create_directories(board_ / "TXTFILES");
  ASSERT_EQ(::mkfifo((board_ / "TXTFILES/PAGED.TXT").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((board_ / "PAGE.MUS").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", board_ / "WENDA.USR");
  fs::path board = board_;
  EXPECT_TRUE(finishes_in_time(
      [&board] {
        TestNode n(board);
        char value[16] = "?";
        n.node->ini_read(n.dos("WENDACFG").c_str(), "User1", value, sizeof value);
        return n.node->file_open(n.dos("WENDA.HOT").c_str(), HOST_OPEN_READ_TEXT) < 0 &&
               n.node->file_open(n.dos("WENDA.HOT").c_str(), HOST_OPEN_APPEND_TEXT) < 0 &&
               n.node->file_open(n.dos("WENDA.USR").c_str(), HOST_OPEN_READ_RAW) < 0 &&
               !n.node->file_exists(n.dos("WENDA.HOT").c_str()) && value[0] == 0 &&
               !platform::read_file(board / "WENDA.USR") && n.node->show_file("PAGED", "") == 2 &&
               n.node->play_music("PAGE", "") == 1;
      },
      10000));
}

// Deleting MSGINF. or MSGTMP. removes a file of that name, never a directory.
TEST_F(Board, DeleteRemovesRegularFilesOnly) {
  TestNode n(board_);
  fs::create_directories(board_ / "NODE1/MSGTMP.");
  write("NODE1/MSGINF.", "x\n");
  EXPECT_EQ(n.node->file_delete(n.dos("NODE1\\MSGTMP.").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(board_ / "NODE1/MSGTMP."));
  EXPECT_EQ(n.node->file_delete(n.dos("NODE1\\MSGINF.").c_str()), 1);
  EXPECT_FALSE(fs::exists(board_ / "NODE1/MSGINF."));
}

// A system directory whose node directories would not fit the host's path
// fields is refused at the start, with the limit in the message.
TEST_F(Board, TooLongBoardPathIsRefusedAtTheStart) {
  auto deep = [this](size_t length) {
    std::string dir = fs::weakly_canonical(board_).string() + "/";
    while (dir.size() < length) dir += std::string(std::min<size_t>(60, length - dir.size()), 'd') + "/";
    dir.pop_back();
    if (dir.back() == '/') dir.back() = 'e';
    return dir;
  };
  std::string fits = deep(platform::kLongestSystemDirectory), too_long = deep(platform::kLongestSystemDirectory + 1);
  ASSERT_EQ(fits.size(), 246u);
  ASSERT_EQ(too_long.size(), 247u);
  EXPECT_EQ(platform::board_path_problem(fits), "");
  EXPECT_NE(platform::board_path_problem(too_long).find("it may be at most 246"), std::string::npos);
  for (const std::string &dir : {fits, too_long}) fs::create_directories(dir);
  std::string ok = run_with_status(live::wendahost() + " run --sysdir " + fits + " --keys '[]'");
  EXPECT_NE(ok.find("rc=0"), std::string::npos) << ok;
  std::string refused = run_with_status(live::wendahost() + " run --sysdir " + too_long + " --keys '[]'");
  EXPECT_NE(refused.find("247 characters long; it may be at most 246"), std::string::npos) << refused;
  EXPECT_NE(refused.find("rc=1"), std::string::npos) << refused;
  EXPECT_FALSE(fs::exists(too_long + "/NODE1")) << "nothing is made on a refused board";
}

// A node's start removes what the rewrites of dead processes left behind,
// and nothing else: not a living process's temporary file, not the sysop's.
TEST_F(Board, NodeStartRemovesLeftoversOfDeadRewrites) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string d = std::to_string(dead), alive = std::to_string(::getppid());
  const char *gone[] = {"WENDA.HOT.tmp", "WENDA/WENDA.YEL.new", "NODE1/MSGTMP..tmp", "WENDACFG.INI.tmp"};
  const char *kept[] = {"notes.tmp", "WENDA/old.new", "backup.tmpx"};
  for (const char *name : gone) write(name + d, "left over");
  write("WENDA.HOT.tmp" + alive, "being written");
  for (const char *name : kept) write(name, "the sysop's");
  std::string error;
  ASSERT_TRUE(platform::start_node(board_, 1, error)) << error;
  for (const char *name : gone) EXPECT_FALSE(fs::exists(board_ / (name + d))) << name;
  EXPECT_TRUE(fs::exists(board_ / ("WENDA.HOT.tmp" + alive)));
  for (const char *name : kept) EXPECT_TRUE(fs::exists(board_ / name)) << name;
}

// An INI file is parsed once, but every change is seen: a file renamed over
// it, and one written in place (same inode, other size or time).
TEST_F(Board, IniReadsSeeEveryChange) {
  fs::path file = board_ / "WENDA.INI";
  write("WENDA.INI", "Begin = one\n");
  EXPECT_EQ(platform::ini_read_value(file, "begin"), "one");
  ASSERT_TRUE(platform::replace_file(file, "Begin = two\n"));
  EXPECT_EQ(platform::ini_read_value(file, "Begin"), "two");
  { std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << "Begin = six"; }  // in place, same size
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(platform::ini_read_value(file, "Begin"), "six");
  { std::ofstream(file, std::ios::binary | std::ios::app) << "\nUser1 = Cora\n"; }
  EXPECT_EQ(platform::ini_read_value(file, "User1"), "Cora");
  fs::remove(file);
  EXPECT_EQ(platform::ini_read_value(file, "Begin"), "");
}
// A port another program holds stops `board` and `node` before the first
// start makes the sysop's account, naming the port and the setting and
// option that choose another (and, for SSH and the browser page, how to turn
// it off), and the command ends by itself, with no crash on the way out.
TEST_F(Board, BusyPortNamesItsSettingBeforeTheFirstStartAsksAnything) {
  std::string error;
  auto held = platform::TelnetListener::open({"127.0.0.1", 0}, error);
  ASSERT_TRUE(held) << error;
  const std::string busy = "127.0.0.1:" + std::to_string(held->port());
  struct Case {
    std::string command, option, setting;
  };
  const Case cases[] = {{"board --headless", "--listen", "Listen="},  {"board --headless", "--ssh-listen", "SshListen="},
                        {"board --headless", "--web-listen", "WebListen="}, {"node", "--listen", "Listen="},
                        {"node", "--ssh-listen", "SshListen="},      {"node", "--web-listen", "WebListen="}};
  for (const Case &c : cases) {
    fs::remove_all(board_);
    ASSERT_NE(run_with_status(live::wendahost() + " init " + board_.string()).find("rc=0"), std::string::npos);
    std::string options;
    for (const std::string option : {"--listen", "--ssh-listen", "--web-listen"})
      options += " " + option + " " + (option == c.option ? busy : option == "--listen" ? "127.0.0.1:0" : "''");
    std::string out = run_with_status("timeout 20 " + live::wendahost() + " " + c.command + " --sysdir " +
                                      board_.string() + options + " </dev/null");
    SCOPED_TRACE(c.command + " " + c.option);
    EXPECT_NE(out.find("cannot listen on " + busy), std::string::npos) << out;
    EXPECT_NE(out.find(c.setting + " in WENDAHOST.INI or " + c.option + " HOST:PORT"), std::string::npos) << out;
    EXPECT_EQ(out.find("turns it off") != std::string::npos, c.option != "--listen") << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << "refused, not crashed: " << out;
    EXPECT_EQ(out.find("account"), std::string::npos) << "no account before the ports are had: " << out;
  }
}

// WebTlsCert= without WebTlsKey= (or the reverse) stops `board` and `node`
// before anything starts, naming the one missing, instead of serving plain http.
TEST_F(Board, AHalfTlsSettingStopsTheStartNamingTheMissingOne) {
  struct Case {
    std::string command, setting, said;
  } cases[] = {{"board --headless", "WebTlsCert=cert.pem", "WebTlsKey= names no key"},
               {"node", "WebTlsKey=key.pem", "WebTlsCert= names no certificate"}};
  for (const Case &c : cases) {
    fs::remove_all(board_);
    ASSERT_NE(run_with_status(live::wendahost() + " init " + board_.string()).find("rc=0"), std::string::npos);
    { std::ofstream(board_ / "WENDAHOST.INI", std::ios::app) << "\n" << c.setting << "\n"; }
    std::string out = run_with_status("timeout 20 " + live::wendahost() + " " + c.command + " --sysdir " +
                                      board_.string() + " --listen 127.0.0.1:0 --ssh-listen '' --web-listen 127.0.0.1:0 </dev/null");
    SCOPED_TRACE(c.command);
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
    EXPECT_EQ(out.find("http://"), std::string::npos) << "no plain page: " << out;
    EXPECT_EQ(out.find("account"), std::string::npos) << "nothing started: " << out;
  }
}

// A busy port refuses a board not made yet before any of its files are
// made, and says that the demo's board and the package's service share the
// default ports (the service then tries again every 2 seconds).
TEST_F(Board, BusyPortMakesNoNewBoardAndNamesWhoSharesTheDefaults) {
  std::string error;
  auto held = platform::TelnetListener::open({"127.0.0.1", 0}, error);
  ASSERT_TRUE(held) << error;
  const std::string busy = "127.0.0.1:" + std::to_string(held->port());
  for (const std::string command : {"board --headless", "node"}) {
    fs::remove_all(board_);
    std::string out = run_with_status("timeout 20 " + live::wendahost() + " " + command + " --sysdir " +
                                      board_.string() + " --listen " + busy + " --ssh-listen '' --web-listen '' </dev/null");
    SCOPED_TRACE(command);
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(board_)) << "files made before the refusal: " << out;
    EXPECT_NE(out.find("the service tries again every 2 seconds"), std::string::npos) << out;
  }
}

}  // namespace
