// The call process's fence: set as a call sets it, in a forked child, each
// reach past the caller is refused while what a call does still works; and
// a live board's call process runs under it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/board/call_sandbox.h"
#include "tests/live_node.h"
#include "tests/test_directory.h"

namespace {
namespace fs = std::filesystem;

// -1 with errno, as the syscalls answer; the rest of a case's work is its own.
struct Reach {
  const char *what;
  int abi;  // the Landlock ABI the refusal needs; 0: the filter alone
  std::function<int(const fs::path &board, const fs::path &outside)> attempt;
};

// A file opened for writing, or -1.
int write_file(const fs::path &path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd < 0 ? -1 : 0;
}

// A socket of a family, or -1.
int open_socket(int family) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) ::close(fd);
  return fd < 0 ? -1 : 0;
}

const std::vector<Reach> kRefused = {
    {"start a program", 0,
     [](const fs::path &, const fs::path &) {
       char *argv[] = {const_cast<char *>("/bin/true"), nullptr};
       return execve("/bin/true", argv, environ);
     }},
    {"open an IPv4 socket", 0, [](const fs::path &, const fs::path &) { return open_socket(AF_INET); }},
    {"open an IPv6 socket", 0, [](const fs::path &, const fs::path &) { return open_socket(AF_INET6); }},
    {"open a local socket", 0, [](const fs::path &, const fs::path &) { return open_socket(AF_UNIX); }},
    {"connect to the board's console socket", 0,
     [](const fs::path &board, const fs::path &) {
       int pair[2];
       if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) return -1;
       sockaddr_un sa{};
       sa.sun_family = AF_UNIX;
       std::strncpy(sa.sun_path, (board / "BOARD.SOCK").c_str(), sizeof sa.sun_path - 1);
       int rc = ::connect(pair[0], reinterpret_cast<sockaddr *>(&sa), sizeof sa);
       int saved = errno;
       ::close(pair[0]);
       ::close(pair[1]);
       errno = saved;
       return rc;
     }},
    {"trace the board", 0,
     [](const fs::path &, const fs::path &) { return static_cast<int>(ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr)); }},
    {"read a file outside the board", 1,
     [](const fs::path &, const fs::path &outside) { return ::open((outside / "secret").c_str(), O_RDONLY); }},
    {"write a file outside the board", 1,
     [](const fs::path &, const fs::path &outside) { return write_file(outside / "planted"); }},
    {"read the system's accounts", 1, [](const fs::path &, const fs::path &) { return ::open("/etc/passwd", O_RDONLY); }},
    {"signal the board", 6, [](const fs::path &, const fs::path &) { return kill(getppid(), SIGUSR1); }},
};

// What a call does, each still allowed: its node files and atomic rewrites,
// SQLite with WAL, its module, the time zone, the sound backend's null device.
const std::vector<Reach> kAllowed = {
    {"write and rename in the board", 0,
     [](const fs::path &board, const fs::path &) {
       if (write_file(board / "NODE1" / "MSGTMP.tmp") != 0) return -1;
       return ::rename((board / "NODE1" / "MSGTMP.tmp").c_str(), (board / "NODE1" / "MSGTMP.").c_str());
     }},
    {"a base in WAL mode", 0,
     [](const fs::path &board, const fs::path &) {
       sqlite3 *db = nullptr;
       int rc = sqlite3_open((board / "fence.db").c_str(), &db);
       if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);",
                                              nullptr, nullptr, nullptr);
       sqlite3_close(db);
       return rc == SQLITE_OK ? 0 : -1;
     }},
    {"load the module", 0,
     [](const fs::path &, const fs::path &) {
       void *module = dlopen(WENDA_BUILD_DIR "/modules/wendachat.so", RTLD_NOW | RTLD_LOCAL);
       return module ? 0 : -1;
     }},
    {"read the time zone", 0, [](const fs::path &, const fs::path &) { return ::open("/etc/localtime", O_RDONLY); }},
    {"write to the null device", 0, [](const fs::path &, const fs::path &) { return ::open("/dev/null", O_WRONLY); }},
    {"a socket pair", 0,
     [](const fs::path &, const fs::path &) {
       int pair[2];
       return socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
     }},
};

// Fence a child as a call is fenced and try every case there; one line a
// case: its name, then "ok" or the errno it met.
std::vector<std::string> try_fenced(const fs::path &board, const fs::path &outside, const std::vector<Reach> &cases) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string why = platform::fence_call_process({board, WENDA_BUILD_DIR "/modules"});
    std::string lines = why.empty() ? "" : "fence " + why + "\n";
    for (const Reach &r : cases) {
      errno = 0;
      int rc = r.attempt(board, outside);
      lines += std::string(r.what) + " " + (rc >= 0 ? "ok" : std::strerror(errno)) + "\n";
    }
    ssize_t ignored = ::write(out[1], lines.data(), lines.size());
    (void)ignored;
    _exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  waitpid(pid, nullptr, 0);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CallFence : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fresh_test_directory("fence");
    board_ = root_ / "board";
    outside_ = root_ / "elsewhere";
    fs::create_directories(board_ / "NODE1");
    fs::create_directories(outside_);
    std::ofstream(outside_ / "secret") << "not the call's\n";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_, board_, outside_;
};

// Each case of kRefused came back refused, as far as this kernel's Landlock reaches.
void expect_refused(const std::vector<std::string> &lines) {
  int abi = platform::landlock_abi();
  ASSERT_EQ(lines.size(), kRefused.size()) << (lines.empty() ? "" : lines.front());
  for (size_t i = 0; i < kRefused.size(); ++i) {
    if (kRefused[i].abi > abi) continue;  // this kernel's Landlock cannot refuse it
    std::string line = lines[i];
    EXPECT_TRUE(line == std::string(kRefused[i].what) + " " + std::strerror(EPERM) ||
                line == std::string(kRefused[i].what) + " " + std::strerror(EACCES))
        << line;
  }
}

// Each reach past the caller fails in the fenced call with a refusal.
TEST_F(CallFence, EachReachPastTheCallerIsRefused) {
  expect_refused(try_fenced(board_, outside_, kRefused));
  EXPECT_FALSE(fs::exists(outside_ / "planted"));
}

// The filter the board builds before it forks its calls refuses as much
// as one a call builds for itself, and lets a call do its work.
TEST_F(CallFence, AFilterBuiltAheadHoldsTheSame) {
  platform::prepare_call_fence();
  expect_refused(try_fenced(board_, outside_, kRefused));
  EXPECT_FALSE(fs::exists(outside_ / "planted"));
  std::vector<std::string> lines = try_fenced(board_, outside_, kAllowed);
  ASSERT_EQ(lines.size(), kAllowed.size()) << (lines.empty() ? "" : lines.front());
  for (size_t i = 0; i < kAllowed.size(); ++i) EXPECT_EQ(lines[i], std::string(kAllowed[i].what) + " ok");
}

// What a call does goes on in the fence.
TEST_F(CallFence, WhatACallDoesStillWorks) {
  std::vector<std::string> lines = try_fenced(board_, outside_, kAllowed);
  ASSERT_EQ(lines.size(), kAllowed.size()) << (lines.empty() ? "" : lines.front());
  for (size_t i = 0; i < kAllowed.size(); ++i) EXPECT_EQ(lines[i], std::string(kAllowed[i].what) + " ok");
}

// The board's own call process, a real caller's, runs fenced: no new
// privileges and a filter, in force before the caller's first byte.
TEST(CallFenceLive, TheBoardsCallProcessIsFenced) {
  fs::path board = live::make_board("fence-live", {{"Carla Caller", "carla-pass", 10}});
  {
    live::NodeProcess host(board, "board");
    ASSERT_GT(host.port(), 0) << host.output();
    live::Caller carla(host.port());
    ASSERT_TRUE(carla.wait_for("Your name:")) << carla.screen() << host.output();
    std::smatch m;
    std::string out = host.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("Node 1: call from [^\n]* \\(process ([0-9]+)\\)"))) << out;
    std::ifstream status("/proc/" + m[1].str() + "/status");
    std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("NoNewPrivs:\t1"), std::string::npos) << text;
    EXPECT_NE(text.find("Seccomp:\t2"), std::string::npos) << text;
    // Its spawner is fenced as well: the call was born inside the fence. The board is not.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("PPid:\t([0-9]+)"))) << text;
    std::string spawner = m[1].str();
    ASSERT_NE(spawner, std::to_string(host.pid()));
    std::ifstream spawner_status("/proc/" + spawner + "/status");
    std::string spawner_text((std::istreambuf_iterator<char>(spawner_status)), std::istreambuf_iterator<char>());
    EXPECT_NE(spawner_text.find("Seccomp:\t2"), std::string::npos) << spawner_text;
    std::ifstream board_status("/proc/" + std::to_string(host.pid()) + "/status");
    std::string board_text((std::istreambuf_iterator<char>(board_status)), std::istreambuf_iterator<char>());
    EXPECT_NE(board_text.find("Seccomp:\t0"), std::string::npos) << board_text;
    EXPECT_TRUE(live::to_menu(carla, "Carla Caller", "carla-pass")) << carla.screen();
    EXPECT_TRUE(host.stop()) << host.output();
  }
  fs::remove_all(board);
}
}  // namespace
