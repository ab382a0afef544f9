// The board as a service runs it: a certificate renewed under a running
// board and SIGHUP sent while callers stay on; listening sockets passed by
// systemd (systemd-socket-activate plays the socket unit).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <regex>
#include <thread>

#include "platform/base/net_address.h"
#include "tests/live_node.h"
#include "tests/ws_test_client.h"

namespace {
using live::Caller;
using live::NodeProcess;
namespace fs = std::filesystem;

const std::vector<live::Account> kAccounts = {
    {"The Sysop", "sysop-secret", 255},
    {"Carla Caller", "carla-pass", 10},
};

class BoardService : public testing::Test {
 protected:
  void SetUp() override {
    board_ = live::make_board(std::string("service-") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                              kAccounts);
  }
  void TearDown() override { fs::remove_all(board_); }
  // A new self-signed certificate and key for localhost in the board's folder.
  void make_certificate() {
    live::run_command("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                      "-subj /CN=localhost -keyout " + live::quote((board_ / "key.pem").string()) + " -out " +
                      live::quote((board_ / "cert.pem").string()) + " 2>/dev/null");
  }
  // The SHA-256 fingerprint of the certificate a file holds, or a TLS port serves.
  std::string file_fingerprint() {
    return live::run_command("openssl x509 -noout -fingerprint -sha256 -in " +
                             live::quote((board_ / "cert.pem").string()));
  }
  static std::string served_fingerprint(int port) {
    // In a group of its own: run_command's standard input would be the last command's.
    return live::run_command("(openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                             " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256)");
  }
  fs::path board_;
};

// The caller, at the host menu, is still served: a key gets its answer.
void still_on(Caller &caller) {
  caller.type("s");
  EXPECT_TRUE(caller.wait_for("Screen length:")) << caller.screen();
  caller.type("q");
  EXPECT_TRUE(caller.wait_for("WendaChat: page the sysop")) << caller.screen();
}

// A renewed certificate is served after SIGHUP, to new connections, while
// a telnet caller and a wss caller stay on; a broken one keeps the old
// certificate and says so in the log.
TEST_F(BoardService, SighupTakesARenewedCertificateWithoutDroppingCallers) {
  if (live::run_command("command -v openssl").empty()) GTEST_SKIP() << "no openssl";
  make_certificate();
  live::set_host_setting(board_, "WebTlsCert", "cert.pem");
  live::set_host_setting(board_, "WebTlsKey", "key.pem");
  NodeProcess board(board_, "board");
  ASSERT_GT(board.web_port(), 0) << board.output();
  std::string first = file_fingerprint();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(served_fingerprint(board.web_port()), first) << board.output();

  Caller caller(board.port());
  ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << caller.screen();
  // A browser's connection made with the old certificate.
  int tls_client_pid = -1;
  std::string fifo = (board_ / "tls-in").string();
  ASSERT_EQ(live::run_command("mkfifo " + live::quote(fifo) + " && echo ok"), "ok\n");
  tls_client_pid = fork();
  if (tls_client_pid == 0) {
    std::string command = "exec openssl s_client -quiet -connect 127.0.0.1:" + std::to_string(board.web_port()) +
                          " <" + live::quote(fifo) + " >" + live::quote((board_ / "tls-out").string()) + " 2>&1";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  std::ofstream tls_in(fifo);
  tls_in << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" << std::flush;

  make_certificate();
  std::string second = file_fingerprint();
  ASSERT_NE(second, first);
  kill(board.pid(), SIGHUP);
  ASSERT_TRUE(board.wait_output("serves the certificate", 10000)) << board.output();
  EXPECT_EQ(served_fingerprint(board.web_port()), second) << "a new connection gets the renewed certificate";
  still_on(caller);
  tls_in << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" << std::flush;
  for (int waited = 0; waited < 5000; waited += 100) {
    std::ifstream out(board_ / "tls-out");
    std::string all((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    std::smatch m;
    if (std::regex_search(all, m, std::regex("HTTP/1.1 200[^]*HTTP/1.1 200"))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_LT(waited + 100, 5000) << "the connection made before the reload answers again:\n" << all;
  }

  // Half a renewal: a key that is not the certificate's.
  live::run_command("openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 -out " +
                    live::quote((board_ / "key.pem").string()) + " 2>/dev/null");
  kill(board.pid(), SIGHUP);
  ASSERT_TRUE(board.wait_output("keeps its certificate", 10000)) << board.output();
  EXPECT_NE(board.output().find("key.pem cannot be used (error:05800074:x509 certificate routines::key values mismatch)"),
            std::string::npos)
      << board.output();
  EXPECT_EQ(served_fingerprint(board.web_port()), second) << "the pair that works stays";
  still_on(caller);
  // A certificate file half written.
  make_certificate();
  std::filesystem::resize_file(board_ / "cert.pem", 200);
  kill(board.pid(), SIGHUP);
  ASSERT_TRUE(board.wait_output_times("keeps its certificate", 2, 10000)) << board.output();
  EXPECT_NE(board.output().find("cert.pem cannot be used"), std::string::npos) << board.output();
  EXPECT_EQ(served_fingerprint(board.web_port()), second);
  tls_in.close();
  kill(tls_client_pid, SIGTERM);
  waitpid(tls_client_pid, nullptr, 0);
  EXPECT_TRUE(board.stop()) << board.output();
}

// A board without TLS takes SIGHUP as a reload too: it logs it and goes on.
TEST_F(BoardService, SighupWithoutTlsKeepsTheBoardAndItsCallers) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  Caller caller(board.port());
  ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << caller.screen();
  kill(board.pid(), SIGHUP);
  ASSERT_TRUE(board.wait_output("Reload asked (SIGHUP)", 10000)) << board.output();
  still_on(caller);
  Caller next(board.port());
  EXPECT_TRUE(live::to_menu(next, "The Sysop", "sysop-secret")) << next.screen();
}

// `wendahost board` under systemd-socket-activate, which plays the socket
// unit: it listens on the addresses given, and on the first connection
// becomes the board with those sockets passed (LISTEN_FDS, LISTEN_FDNAMES).
class Activated {
 public:
  Activated(const fs::path &board, const std::vector<std::string> &sockets, const std::vector<std::string> &options)
      : log_(board / "activated.log") {
    std::vector<std::string> args = {"systemd-socket-activate"};
    args.insert(args.end(), sockets.begin(), sockets.end());
    args.insert(args.end(), {live::wendahost(), "board", "--headless", "--sysdir", board.string()});
    args.insert(args.end(), options.begin(), options.end());
    pid_ = fork();
    if (pid_ == 0) {
      int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Activated() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // What it printed so far.
  std::string output() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool wait_output(const std::string &text, int ms = 15000) const {
    for (int waited = 0; waited < ms; waited += 100) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
};

// A port free now on loopback.
int free_port() {
  std::string error;
  int fd = platform::listen_on(platform::ListenAddress{"127.0.0.1", 0}, error);
  int port = platform::bound_port(fd);
  close(fd);
  return port;
}

bool can_activate() { return !live::run_command("command -v systemd-socket-activate").empty(); }

// Sockets named telnet (FileDescriptorName=telnet) are telnet's whatever
// Listen= says, IPv6 among them, and one named web the browser page's; the
// board binds no port of its own for them.
TEST_F(BoardService, NamedSocketsFromSystemdAreTelnetsAndThePages) {
  if (!can_activate()) GTEST_SKIP() << "no systemd-socket-activate";
  int v4 = free_port(), v6 = free_port(), web = free_port();
  Activated board(board_,
                  {"-l", "127.0.0.1:" + std::to_string(v4), "-l", "[::1]:" + std::to_string(v6), "-l",
                   "127.0.0.1:" + std::to_string(web), "--fdname=telnet:telnet:web"},
                  {"--ssh-listen", "", "--web-listen", "127.0.0.1:0"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its sockets listen before any connection
  Caller first(v4);
  ASSERT_TRUE(live::to_menu(first, "Carla Caller", "carla-pass")) << first.screen() << board.output();
  EXPECT_TRUE(board.wait_output("listens on 127.0.0.1:" + std::to_string(v4) + ", [::1]:" + std::to_string(v6)))
      << board.output();
  EXPECT_EQ(board.output().find("2323"), std::string::npos) << "Listen='s own address is not bound:\n" << board.output();
  Caller second(v6, "xterm", 25, "::1");
  EXPECT_TRUE(live::to_menu(second, "The Sysop", "sysop-secret")) << second.screen();
  EXPECT_TRUE(board.wait_output("Browser page on http://127.0.0.1:" + std::to_string(web) + "/")) << board.output();
  EXPECT_NE(wstest::http_get(web, "/").find("200 OK"), std::string::npos);
}

// An unnamed socket goes to the way in whose setting names its address:
// here SSH's; telnet, given none, listens itself.
TEST_F(BoardService, UnnamedSocketFromSystemdGoesToTheSettingOfItsAddress) {
  if (!can_activate()) GTEST_SKIP() << "no systemd-socket-activate";
  int ssh = free_port();
  Activated board(board_, {"-l", "127.0.0.1:" + std::to_string(ssh)},
                  {"--listen", "127.0.0.1:0", "--ssh-listen", "127.0.0.1:" + std::to_string(ssh), "--web-listen", ""});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  live::SshLogin login{"Carla Caller", "carla-pass", ""};
  Caller caller(ssh, login);
  ASSERT_TRUE(caller.wait_for("Welcome, Carla Caller", 20000)) << caller.screen() << board.output();
  std::smatch m;
  std::string out = board.output();
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(listens on 127\.0\.0\.1:([0-9]+);)"))) << out;
  Caller telnet(std::stoi(m[1]));
  EXPECT_TRUE(live::to_menu(telnet, "The Sysop", "sysop-secret")) << telnet.screen();
}

// The drop-in that moves SSH to the socket unit: its sockets are all named
// telnet, and the one bound to SshListen='s address is SSH's all the same.
TEST_F(BoardService, ASocketNamedTelnetAtSshsAddressIsSshs) {
  if (!can_activate()) GTEST_SKIP() << "no systemd-socket-activate";
  int telnet = free_port(), ssh = free_port();
  Activated board(board_,
                  {"-l", "[::1]:" + std::to_string(telnet), "-l", "[::1]:" + std::to_string(ssh), "--fdname=telnet:telnet"},
                  {"--ssh-listen", "[::1]:" + std::to_string(ssh), "--web-listen", ""});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Caller caller(telnet, "xterm", 25, "::1");
  ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << caller.screen() << board.output();
  EXPECT_TRUE(board.wait_output("listens on [::1]:" + std::to_string(telnet) + ";")) << board.output();
  EXPECT_TRUE(board.wait_output("SSH on [::1]:" + std::to_string(ssh) + ",")) << board.output();
  live::SshLogin login{"The Sysop", "sysop-secret", ""};
  login.host = "::1";
  Caller over_ssh(ssh, login);
  EXPECT_TRUE(over_ssh.wait_for("Welcome, The Sysop", 20000)) << over_ssh.screen();
}

// Sockets passed to another process (LISTEN_PID not ours) are no board's:
// a board started by hand listens itself.
TEST_F(BoardService, SocketsMeantForAnotherProcessAreIgnored) {
  setenv("LISTEN_PID", "1", 1);
  setenv("LISTEN_FDS", "1", 1);
  NodeProcess board(board_, "board");
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  ASSERT_GT(board.port(), 0) << board.output();
  Caller caller(board.port());
  EXPECT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << caller.screen();
}

// The system calls of a set of the unit's SystemCallFilter=, groups
// (@system-service) opened as systemd-analyze lists them.
std::set<std::string> syscalls_of(const std::string &item) {
  if (item.empty() || item[0] != '@') return {item};
  std::set<std::string> out;
  std::istringstream lines(live::run_command("systemd-analyze syscall-filter " + item));
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || at == 0 || line[at] == '#') continue;
    std::set<std::string> more = syscalls_of(line.substr(at));
    out.insert(more.begin(), more.end());
  }
  return out;
}

// What the packaged unit lets the board call: the allowed sets, less those denied with ~.
std::set<std::string> unit_allowed_syscalls() {
  std::ifstream unit(fs::path(WENDA_SOURCE_DIR) / "debian" / "wendahost.service");
  std::set<std::string> allowed, denied;
  for (std::string line; std::getline(unit, line);) {
    if (line.rfind("SystemCallFilter=", 0) != 0) continue;
    std::string list = line.substr(std::strlen("SystemCallFilter="));
    bool deny = !list.empty() && list[0] == '~';
    std::istringstream words(deny ? list.substr(1) : list);
    for (std::string word; words >> word;) {
      std::set<std::string> calls = syscalls_of(word);
      (deny ? denied : allowed).insert(calls.begin(), calls.end());
    }
  }
  for (const std::string &call : denied) allowed.erase(call);
  return allowed;
}

// The machine's systemd cannot run the unit here (no systemd as PID 1), so
// the board runs under strace through a telnet, an SSH and a browser call
// and a reload, and each sandbox directive of the unit is checked against
// what it did: SystemCallFilter= against every call it made,
// MemoryDenyWriteExecute= against its mappings, RestrictAddressFamilies=
// against its sockets, PrivateDevices= and ProtectProc=invisible with
// ProcSubset=pid against what it opened, ProtectSystem=strict against
// where it wrote.
TEST_F(BoardService, WhatTheBoardDoesIsWhatItsUnitAllows) {
  if (live::run_command("command -v strace").empty()) GTEST_SKIP() << "no strace";
  std::set<std::string> allowed = unit_allowed_syscalls();
  if (allowed.count("read") == 0) GTEST_SKIP() << "systemd-analyze cannot list the system call groups";
  fs::path trace = board_ / "strace.txt";
  // As a user of its own, as the service runs it (SQLite, for one, changes owners only as root).
  std::vector<std::string> run_as;
  if (geteuid() == 0) {
    if (std::string closed = live::build_closed_to_others(); !closed.empty())
      GTEST_SKIP() << closed << " lets no other user through to the built program";
    live::run_command("chown -R 65534:65534 " + live::quote(board_.string()));
    run_as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  run_as.insert(run_as.end(), {"strace", "-f", "-qq", "-o", trace.string()});
  {
    NodeProcess board(board_, "board", 1, run_as);
    ASSERT_GT(board.port(), 0) << board.output();
    {
      Caller telnet(board.port());
      ASSERT_TRUE(live::to_menu(telnet, "Carla Caller", "carla-pass")) << telnet.screen();
      Caller ssh(board.ssh_port(), live::SshLogin{"The Sysop", "sysop-secret", ""});
      ASSERT_TRUE(ssh.wait_for("Welcome, The Sysop", 20000)) << ssh.screen();
      wstest::Client web(board.web_port());
      ASSERT_TRUE(web.ok() && web.wait_for("Your name:")) << web.seen();
      EXPECT_NE(wstest::http_get(board.web_port(), "/").find("200 OK"), std::string::npos);
      std::smatch m;
      std::string out = board.output();
      ASSERT_TRUE(std::regex_search(out, m, std::regex("runs as process ([0-9]+)"))) << out;
      kill(std::stoi(m[1]), SIGHUP);
      ASSERT_TRUE(board.wait_output("Reload asked", 10000));
      telnet.type("g");
      EXPECT_TRUE(telnet.wait_for("Goodbye, Carla!")) << telnet.screen();
      telnet.wait_closed(10000);
      kill(std::stoi(m[1]), SIGTERM);  // the board, not strace: it stops as the service's SIGTERM stops it
    }
    board.stop();
  }
  std::ifstream in(trace);
  const std::regex call(R"(^[0-9]+ +([a-z_0-9]+)\()");
  const std::regex proc_open(R"re((?:open|openat|stat|newfstatat|statx|access|faccessat2?|readlink)\(.*"(/proc/[^"]*)")re");
  const std::regex dev_open(R"re(open(?:at)?\(.*"(/dev/[^"]*)")re");
  const std::regex written(R"re(open(?:at)?\(.*"([^"]*)", [^)]*O_(?:WRONLY|RDWR|CREAT))re");
  const std::regex own_proc("/proc/(self|thread-self|[0-9]+)(/.*)?");
  const std::set<std::string> devices = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"};
  std::set<std::string> refused, problems;
  size_t calls = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, call)) {
      ++calls;
      if (allowed.count(m[1]) == 0) refused.insert(m[1]);
    }
    if (line.find("PROT_WRITE|PROT_EXEC") != std::string::npos ||
        (line.find("mprotect(") != std::string::npos && line.find("PROT_EXEC") != std::string::npos))
      problems.insert("MemoryDenyWriteExecute: " + line);
    if (line.find(" socket(") != std::string::npos && line.find("socket(AF_UNIX") == std::string::npos &&
        line.find("socket(AF_INET") == std::string::npos)
      problems.insert("RestrictAddressFamilies: " + line);
    if (std::regex_search(line, m, proc_open) && !std::regex_match(m[1].str(), own_proc))
      problems.insert("ProcSubset=pid: " + line);
    // A call's fence names the sound device to Landlock by an O_PATH open, which uses no device and finds none here.
    if (std::regex_search(line, m, dev_open) && devices.count(m[1]) == 0 && line.find("O_PATH") == std::string::npos)
      problems.insert("PrivateDevices: " + line);
    if (std::regex_search(line, m, written) && m[1].str().rfind(board_.string(), 0) != 0 &&
        m[1].str().rfind("/tmp/", 0) != 0 && devices.count(m[1]) == 0)
      problems.insert("ProtectSystem=strict: " + line);
    if (line.find("personality(") != std::string::npos || line.find("CLONE_NEW") != std::string::npos)
      problems.insert("LockPersonality or RestrictNamespaces: " + line);
  }
  EXPECT_GT(calls, 1000u) << "the trace holds the board's calls";
  std::string refused_list;
  for (const std::string &r : refused) refused_list += " " + r;
  EXPECT_TRUE(refused.empty()) << "the unit's SystemCallFilter= would refuse:" << refused_list;
  for (const std::string &p : problems) ADD_FAILURE() << p;
}

}  // namespace
