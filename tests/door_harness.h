// The other board a door runs under, played as boards really behave: its
// system directory for the door, the drop files it writes, the door runs it
// starts with the caller's line left open, and the socket helpers of its end
// of the caller's line. Shared by the door's suites.
#pragma once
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

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/net_address.h"
#include "tests/live_node.h"

namespace door_harness {
namespace fs = std::filesystem;

using Steady = std::chrono::steady_clock;
constexpr int kDoorSeconds = 60;  // a door's whole run, on a loaded machine

// A listening socket on a loopback port of the system's choosing.
struct Listener {
  int fd = -1, port = 0;
  // A listening socket on a loopback port of the system's choosing (IPv4's, or IPv6's ::1).
  explicit Listener(const std::string &host = "127.0.0.1") {
    std::string error;
    fd = platform::listen_on(platform::ListenAddress{host, 0}, error);
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    port = platform::bound_port(fd);
  }
  ~Listener() { ::close(fd); }
  // The next connection, waiting up to ms; -1 when none came.
  int accept(int ms) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// The other board: its system directory for the door, its drop files, its door runs.
struct OtherBoard {
  fs::path sysdir;
  fs::path drop_dir = sysdir.string() + "-drop";
  fs::path door_sysdir;  // the --sysdir the door is given, when not sysdir
  std::string stderr_text;
  mutable int files_ = 0;

  // accounts: this system directory's own, made with `wendahost user add`.
  explicit OtherBoard(const std::vector<live::Account> &accounts = {})
      : sysdir(live::make_board("door", accounts)) {
    fs::create_directories(drop_dir);
    live::set_host_setting(sysdir, "Sound", "silent");
  }
  ~OtherBoard() {
    fs::remove_all(sysdir);
    fs::remove_all(drop_dir);
  }

  // A DOOR32.SYS for a telnet caller on socket handle (comm type 2).
  fs::path door32(int comm, int handle, const std::string &name, int emulation = 1, int node = 1,
                  int level = 20) const {
    std::ostringstream text;
    text << comm << "\r\n" << handle << "\r\n38400\r\nOther Board 3.1\r\n17\r\n" << name << "\r\n" << name
         << "\r\n" << level << "\r\n59\r\n" << emulation << "\r\n" << node << "\r\n";
    return write("door32-" + std::to_string(++files_) + ".sys", text.str());
  }
  // A DOOR.SYS of 52 lines; seconds: the time left (line 18), else 59 minutes.
  fs::path door_sys(const std::string &port, const std::string &name, int seconds = 0) const {
    std::vector<std::string> l(52, "");
    l[0] = port, l[1] = "38400", l[2] = "8", l[3] = "1", l[9] = name, l[14] = "20", l[18] = "59", l[19] = "GR",
    l[20] = "24";
    if (seconds) l[17] = std::to_string(seconds), l[18] = std::to_string(seconds / 60);
    std::string text;
    for (auto &s : l) text += s + "\r\n";
    return write("DOOR-" + std::to_string(++files_) + ".SYS", text);
  }
  fs::path fifo(const std::string &name) const {
    mkfifo((drop_dir / name).c_str(), 0600);
    return drop_dir / name;
  }
  fs::path write(const std::string &name, const std::string &text) const {
    fs::create_directories((drop_dir / name).parent_path());
    std::ofstream(drop_dir / name, std::ios::binary) << text;
    return drop_dir / name;
  }

  // Start the door with fd left open (or on standard input and output); its pid.
  pid_t start(const std::vector<std::string> &args, int inherit_fd, bool on_stdio = false) const {
    fs::path err = drop_dir / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_RDWR);
      dup2(on_stdio ? inherit_fd : null, 0);
      dup2(on_stdio ? inherit_fd : null, 1);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(e, 2);
      // As a board does: the door gets the caller's line and nothing else of ours.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != inherit_fd || on_stdio) ::close(fd);
      if (inherit_fd >= 0 && !on_stdio) fcntl(inherit_fd, F_SETFD, 0);
      std::vector<std::string> all = {"wendahost", "door", "--sysdir",
                                      door_sysdir.empty() ? sysdir.string() : door_sysdir.string()};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char *> argv;
      for (auto &a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(live::wendahost().c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }
  // Its exit status, waiting up to seconds (killed and -1 when it will not end).
  int wait(pid_t pid, int seconds = kDoorSeconds) {
    int status = 0;
    auto deadline = Steady::now() + std::chrono::seconds(seconds);
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (Steady::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(drop_dir / "stderr");
    stderr_text.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Run a door that needs no caller to its end; its status.
  int run(const std::vector<std::string> &args) { return wait(start(args, -1)); }
  std::string log() const {
    std::ifstream in(sysdir / "SYSTEM.LOG");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Whether Nagle's algorithm is off on a socket.
inline int nodelay(int fd) {
  int v = -1;
  socklen_t size = sizeof v;
  getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &size);
  return v;
}

// Bytes the board reads from its end of the caller's line within ms.
inline std::string board_reads(int fd, int ms) {
  std::string got;
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (Steady::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) {
      if (!got.empty()) break;
      continue;
    }
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// After the door: the board greets the caller on the same line and reads the caller's key.
inline void expect_line_usable(live::Caller &caller, int board_fd) {
  const std::string back = "\r\nBack at the other board.\r\n";
  ASSERT_EQ(::send(board_fd, back.data(), back.size(), MSG_NOSIGNAL), static_cast<ssize_t>(back.size()));
  EXPECT_TRUE(caller.wait_for("Back at the other board.")) << caller.screen();
  caller.type("q");
  EXPECT_EQ(board_reads(board_fd, 10000), "q");
}

// The caller leaves WendaChat at once: empty reason, Enter at the end banner.
inline void leave_wendachat(live::Caller &caller) {
  ASSERT_TRUE(caller.wait_for("Enter reason to chat with The Sysop", 20000)) << caller.screen();
  caller.type("\r");
  ASSERT_TRUE(caller.wait_for("End of", 20000)) << caller.screen();
  caller.type("\r");
}

}  // namespace door_harness
