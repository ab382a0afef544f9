// The SSH and browser transports in-process: a gate on a loopback port,
// OpenSSH's library peer (libssh's client) or a bare WebSocket client on
// the other side, and the caller line the node would get. Bad input must
// end its own connection cleanly and leave the gate serving the next one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <libssh/libssh.h>

#include "platform/base/net_address.h"
#include "platform/transport/relay_line.h"
#include "platform/transport/ssh_server.h"
#include "platform/transport/web_gateway.h"
#include "platform/transport/web_tls.h"
#include "tests/ws_test_client.h"

namespace {
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The browser's next caller as his call process makes the line: on the relay's end.
std::unique_ptr<platform::CallerLine> take_line(platform::WebGate &gate) {
  int relay = gate.take_relay();
  if (relay < 0) return nullptr;
  return std::make_unique<platform::RelayedLine>(relay, platform::relay_peer(relay));
}

// Poll a source (a gate of the test's or the browser's) until it hands over a caller; null after ms.
template <typename Source>
std::unique_ptr<platform::CallerLine> next_caller(Source &source, int ms = 10000) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (Steady::now() < deadline) {
    pollfd p{source.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) > 0)
      if (auto line = take_line(source)) return line;
  }
  return nullptr;
}

// Read the line until its data holds text or it closes; what came.
std::string read_until(platform::CallerLine &line, const std::string &text, int ms = 10000) {
  std::string got;
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (line.open() && got.find(text) == std::string::npos && Steady::now() < deadline) {
    pollfd p{line.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) line.read_ready();
    got += line.take_data();
  }
  return got;
}

// Poll the line (its data dropped) until a condition holds; false after ms.
template <typename Condition>
bool read_while_not(platform::CallerLine &line, Condition done, int ms = 10000) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (!done() && Steady::now() < deadline) {
    pollfd p{line.fd(), POLLIN, 0};
    if (line.open() && ::poll(&p, 1, 50) > 0) line.read_ready();
    line.take_data();
    if (!line.open()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Whether any note so far mentions text.
template <typename Source>
bool noted(Source &source, std::vector<std::string> &notes, const std::string &text, int ms = 10000) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  for (;;) {
    for (auto &n : source.take_notes()) notes.push_back(n);
    for (auto &n : notes)
      if (n.find(text) != std::string::npos) return true;
    if (Steady::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Accounts from a table: Ann by password; `new` comes in as a guest.
class TableGatekeeper : public platform::SshGatekeeper {
 public:
  bool guest(const std::string &user) override { return user == "new"; }
  std::string password_ok(const std::string &user, const std::string &password, const std::string &) override {
    return user == "ann" && password == "ann-pass" ? "Ann" : "";
  }
  std::string key_ok(const std::string &, const std::string &) override { return ""; }
};

// Read and drop until the peer closes; false after ms.
// How many sockets this process holds open (its gateway's too).
int open_sockets() {
  int n = 0;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec).string().rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

bool closed_within(int fd, int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  char buffer[4096];
  while (Steady::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
  }
  return false;
}

// SSH callers on a loopback port as a call process would take them: each
// accepted socket's handshake (on a thread here, in a process of its own on
// the board), the lines that got through and why the others did not.
class HandshakeGate {
 public:
  HandshakeGate(std::shared_ptr<platform::SshHostKey> key, const platform::SshLimits &limits)
      : key_(std::move(key)), limits_(limits) {
    std::string error;
    listen_fd_ = platform::listen_on({"127.0.0.1", 0}, error);
    port_ = platform::bound_port(listen_fd_);
    ready_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~HandshakeGate() {
    stop_ = true;
    acceptor_.join();
    for (std::thread &t : handshakes_) t.join();
    ::close(listen_fd_);
    ::close(ready_fd_);
  }
  int port() const { return port_; }
  int fd() const { return ready_fd_; }
  friend std::unique_ptr<platform::CallerLine> take_line(HandshakeGate &gate) { return gate.take(); }
  std::unique_ptr<platform::CallerLine> take() {
    std::lock_guard lock(mutex_);
    uint64_t count;
    if (::read(ready_fd_, &count, sizeof count) < 0) {
    }
    if (lines_.empty()) return nullptr;
    auto line = std::move(lines_.front());
    lines_.erase(lines_.begin());
    return line;
  }
  std::vector<std::string> take_notes() {
    std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
  }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      handshakes_.emplace_back([this, fd] {
        TableGatekeeper gatekeeper;
        std::string why;
        auto line = platform::SshConnection::handshake(fd, *key_, gatekeeper, limits_, why);
        std::lock_guard lock(mutex_);
        if (line) lines_.push_back(std::move(line));
        else if (!why.empty()) notes_.push_back(why);
        uint64_t one = 1;
        if (::write(ready_fd_, &one, sizeof one) < 0) {
        }
      });
    }
  }

  std::shared_ptr<platform::SshHostKey> key_;
  platform::SshLimits limits_;
  int listen_fd_ = -1, ready_fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::unique_ptr<platform::CallerLine>> lines_;
  std::vector<std::string> notes_;
  std::vector<std::thread> handshakes_;
  std::thread acceptor_;
};

class SshGateTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("wenda-sshgate-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::string error;
    key_ = platform::SshHostKey::load_or_create(dir_ / "HOST_KEY", error);
    ASSERT_TRUE(key_) << error;
    platform::SshLimits limits;
    limits.handshake_ms = 1500;
    gate_ = std::make_unique<HandshakeGate>(key_, limits);
    ASSERT_GT(gate_->port(), 0);
  }
  void TearDown() override {
    gate_.reset();
    fs::remove_all(dir_);
  }
  // A libssh client connected to the gate (host key not checked: a test's own key).
  ssh_session client(const std::string &user) {
    ssh_session s = ssh_new();
    int port = gate_->port();
    long timeout = 10;
    ssh_options_set(s, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
    EXPECT_EQ(ssh_connect(s), SSH_OK) << ssh_get_error(s);
    return s;
  }
  fs::path dir_;
  std::shared_ptr<platform::SshHostKey> key_;
  std::unique_ptr<HandshakeGate> gate_;
  std::vector<std::string> notes_;
};

// The caller line carries the account, the pty's terminal and size, keys,
// output, window changes and the client's leaving.
TEST_F(SshGateTest, ShellSessionBecomesACallerLine) {
  ssh_session s = client("ann");
  ASSERT_EQ(ssh_userauth_password(s, nullptr, "ann-pass"), SSH_AUTH_SUCCESS);
  ssh_channel channel = ssh_channel_new(s);
  ASSERT_EQ(ssh_channel_open_session(channel), SSH_OK);
  ASSERT_EQ(ssh_channel_request_pty_size(channel, "ansi", 100, 30), SSH_OK);
  ASSERT_EQ(ssh_channel_request_shell(channel), SSH_OK);
  auto line = next_caller(*gate_);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->authenticated_user(), "Ann");
  EXPECT_EQ(line->terminal_type(), "ansi");
  EXPECT_EQ(line->width(), 100);
  EXPECT_EQ(line->height(), 30);
  EXPECT_NE(line->peer().find("127.0.0.1:"), std::string::npos);
  ssh_channel_write(channel, "hi\r", 3);
  EXPECT_EQ(read_until(*line, "hi\r"), "hi\r");
  line->send("hello");
  char buffer[16] = "";
  EXPECT_EQ(ssh_channel_read_timeout(channel, buffer, 5, 0, 5000), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(ssh_channel_change_pty_size(channel, 120, 40), SSH_OK) << ssh_get_error(s);
  ssh_channel_write(channel, "x", 1);
  EXPECT_TRUE(read_while_not(*line, [&] { return line->height() == 40; }));
  EXPECT_EQ(line->width(), 120);
  ssh_disconnect(s);
  ssh_free(s);
  EXPECT_TRUE(read_while_not(*line, [&] { return !line->open(); })) << "the client left: the line closes";
}

// The guest name comes in without a password and without an account.
TEST_F(SshGateTest, GuestComesInWithoutPassword) {
  ssh_session s = client("new");
  ASSERT_EQ(ssh_userauth_none(s, nullptr), SSH_AUTH_SUCCESS);
  ssh_channel channel = ssh_channel_new(s);
  ASSERT_EQ(ssh_channel_open_session(channel), SSH_OK);
  ASSERT_EQ(ssh_channel_request_pty(channel), SSH_OK);
  ASSERT_EQ(ssh_channel_request_shell(channel), SSH_OK);
  auto line = next_caller(*gate_);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->authenticated_user(), "");
  ssh_disconnect(s);
  ssh_free(s);
}

// Three wrong passwords end the connection; the gate goes on.
TEST_F(SshGateTest, ThreeFailedAuthenticationsEndTheConnection) {
  ssh_session s = client("ann");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ssh_userauth_password(s, nullptr, "wrong"), SSH_AUTH_DENIED);
  EXPECT_NE(ssh_userauth_password(s, nullptr, "wrong"), SSH_AUTH_SUCCESS);
  EXPECT_NE(ssh_userauth_password(s, nullptr, "ann-pass"), SSH_AUTH_SUCCESS) << "too late after three";
  ssh_free(s);
  EXPECT_TRUE(noted(*gate_, notes_, "3 failed authentications"));
  ssh_session again = client("ann");
  EXPECT_EQ(ssh_userauth_password(again, nullptr, "ann-pass"), SSH_AUTH_SUCCESS);
  ssh_free(again);
}

// A client that never authenticates, and one that sends no SSH banner at
// all, are dropped; the gate still serves a real client afterwards.
TEST_F(SshGateTest, SilentAndGarbageClientsAreDropped) {
  int silent = wstest::dial(gate_->port());
  ASSERT_GE(silent, 0);
  const std::string banner = "SSH-2.0-Silent\r\n";
  ASSERT_GT(::send(silent, banner.data(), banner.size(), MSG_NOSIGNAL), 0);
  int garbage = wstest::dial(gate_->port());
  ASSERT_GE(garbage, 0);
  std::string junk = "GET / HTTP/1.1\r\n\r\n" + std::string(5000, '\x01');
  ::send(garbage, junk.data(), junk.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(closed_within(garbage, 10000)) << "garbage instead of a banner";
  EXPECT_TRUE(closed_within(silent, 10000)) << "no authentication within the handshake time";
  ::close(silent);
  ::close(garbage);
  EXPECT_TRUE(noted(*gate_, notes_, "took too long"));
  ssh_session s = client("ann");
  EXPECT_EQ(ssh_userauth_password(s, nullptr, "ann-pass"), SSH_AUTH_SUCCESS);
  ssh_free(s);
}

// A key line from a .pub file is read in the form the gatekeeper is asked about.
TEST(SshKeyLine, AuthorizedKeysLinesAreReadOrRefused) {
  std::string comment;
  std::string line = platform::ssh_public_key_line(
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGb1Tf0Q2nWRRZJ9Jnb3d5m4pV9DQv5cUONjbrTgYd3y carla@home\n", comment);
  EXPECT_EQ(line, "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGb1Tf0Q2nWRRZJ9Jnb3d5m4pV9DQv5cUONjbrTgYd3y");
  EXPECT_EQ(comment, "carla@home");
  for (const char *bad : {"", "ssh-ed25519", "ssh-ed25519 notbase64!", "nonsense AAAA", "-----BEGIN OPENSSH PRIVATE KEY-----"})
    EXPECT_EQ(platform::ssh_public_key_line(bad, comment), "") << bad;
}

// With no descriptor left the page's listener turns the waiting caller away
// (it would stay readable and spin the gateway's loop), and serves again once
// descriptors are free. In a child of its own, whose descriptor limit is
// lowered, forked before any thread.
TEST(WebGateLimits, NoDescriptorLeftTurnsTheCallerAway) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit low{64, 64};
    setrlimit(RLIMIT_NOFILE, &low);
    std::string error;
    auto gate = platform::WebGate::open(platform::ListenAddress{"127.0.0.1", 0}, fs::path(WENDA_BUILD_DIR) / "web",
                                        platform::WebLimits{}, error);
    if (!gate) _exit(10);
    // Served once first: the gateway's thread has made all it makes before the descriptors run out.
    int sockets = open_sockets();
    if (wstest::http_get(gate->port(), "/").rfind("HTTP/1.1 200", 0) != 0) _exit(15);
    // And the gateway's side of that page is closed: freed only after the
    // filling below, its descriptor would let the caller in to wait forever.
    for (int i = 0; i < 200 && open_sockets() > sockets; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    ::close(filler.back());  // the caller's own socket takes the last one
    filler.pop_back();
    int caller = wstest::dial(gate->port());
    if (caller < 0) _exit(11);
    pollfd p{caller, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) _exit(12);
    char byte;
    if (::read(caller, &byte, 1) > 0) _exit(13);
    ::close(caller);
    for (int i = 0; i < 8; ++i) {
      ::close(filler.back());
      filler.pop_back();
    }
    _exit(wstest::http_get(gate->port(), "/").rfind("HTTP/1.1 200", 0) == 0 ? 0 : 14);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no gate, 11 no caller, 12 the caller was never let go, 13 it was served, "
                                       "14 no page once descriptors were free, 15 no page at first";
}

class WebGateTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    platform::WebLimits limits;
    limits.most_message = 4096;
    gate_ = platform::WebGate::open(platform::ListenAddress{"127.0.0.1", 0}, fs::path(WENDA_BUILD_DIR) / "web", limits,
                                    error);
    ASSERT_TRUE(gate_) << error;
  }
  std::unique_ptr<platform::WebGate> gate_;
};

// A port already held is refused with the address, and the half-made gateway
// goes without a second release of what it had.
TEST_F(WebGateTest, BusyPortIsRefused) {
  std::string error;
  auto second = platform::WebGate::open(platform::ListenAddress{"127.0.0.1", gate_->port()}, fs::path(WENDA_BUILD_DIR) / "web",
                                        platform::WebLimits{}, error);
  EXPECT_FALSE(second);
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(gate_->port())), std::string::npos) << error;
}

// The page and xterm.js come from the local folder.
TEST_F(WebGateTest, PageAndTerminalAreServedFromDisk) {
  std::string page = wstest::http_get(gate_->port(), "/");
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page.substr(0, 200);
  EXPECT_NE(page.find("xterm.js"), std::string::npos);
  EXPECT_EQ(page.find("http://"), std::string::npos) << "nothing from elsewhere";
  for (const char *file : {"/xterm.js", "/xterm.css", "/addon-fit.js", "/caller.js"})
    EXPECT_EQ(wstest::http_get(gate_->port(), file).rfind("HTTP/1.1 200", 0), 0u) << file;
  EXPECT_EQ(wstest::http_get(gate_->port(), "/../../etc/passwd").find("root:"), std::string::npos);
}

// Keys, output, the window size and both ways of hanging up.
TEST_F(WebGateTest, WebSocketBecomesACallerLine) {
  wstest::Client browser(gate_->port());
  ASSERT_TRUE(browser.ok());
  auto line = next_caller(*gate_);
  ASSERT_TRUE(line);
  line->await_terminal_type(5000);
  EXPECT_EQ(line->terminal_type(), "xterm-256color");
  EXPECT_EQ(line->peer().rfind("127.0.0.1:", 0), 0u) << "named as telnet and SSH name theirs: " << line->peer();
  browser.frame(1, R"({"cols":100,"rows":30})");
  browser.frame(2, "hi\x1b[A\r");
  EXPECT_EQ(read_until(*line, "\r"), "hi\x1b[A\r");
  EXPECT_EQ(line->width(), 100);
  EXPECT_EQ(line->height(), 30);
  browser.frame(1, R"({"cols":"wide"})");  // not a size: ignored
  browser.frame(2, "\xe2\x95\x90");
  EXPECT_EQ(read_until(*line, "\x90"), "\xe2\x95\x90");
  line->send("hello \xe2\x95\x90");
  EXPECT_EQ(browser.next_payload(5000), "hello \xe2\x95\x90");
  line->send(std::string(50000, 'x'));
  std::string big;
  while (big.size() < 50000) {
    std::string piece = browser.next_payload(5000);
    if (piece.empty()) break;
    big += piece;
  }
  EXPECT_EQ(big, std::string(50000, 'x'));
  line->close();
  EXPECT_TRUE(browser.wait_closed(5000)) << "the node hung up";
  EXPECT_TRUE(browser.got_close_frame());

  wstest::Client leaving(gate_->port());
  auto taken = next_caller(*gate_);
  ASSERT_TRUE(taken);
  // Handed on as a bare descriptor (as to a call process), the line is rebuilt and learns where its caller is.
  auto second = std::make_unique<platform::RelayedLine>(static_cast<platform::RelayedLine &>(*taken).release(), "");
  EXPECT_FALSE(taken->open());
  second->await_terminal_type(5000);
  EXPECT_EQ(second->peer().rfind("127.0.0.1:", 0), 0u) << second->peer();
  EXPECT_EQ(second->terminal_type(), "xterm-256color");
  leaving.frame(2, "bye");
  EXPECT_EQ(read_until(*second, "bye"), "bye");
  leaving.hang_up();  // the browser closes mid-chat
  EXPECT_TRUE(read_while_not(*second, [&] { return !second->open(); }));
}

// Frames a browser never sends end their own connection; the gate goes on.
TEST_F(WebGateTest, BadAndOversizedFramesEndTheConnection) {
  struct Case {
    const char *what;
    int opcode;
    std::string payload;
    bool masked;
  };
  const Case cases[] = {
      {"reserved bits", 0x40 | 2, "abc", true},
      {"ping longer than a control frame may be", 9, std::string(200, 'p'), true},
      {"reserved opcode", 3, "abc", true},
      {"oversized message", 2, std::string(5000, 'x'), true},
      {"oversized text", 1, std::string(70000, '{'), true},
  };
  for (const Case &c : cases) {
    wstest::Client browser(gate_->port());
    ASSERT_TRUE(browser.ok()) << c.what;
    auto line = next_caller(*gate_);
    ASSERT_TRUE(line) << c.what;
    browser.frame(c.opcode, c.payload, c.masked);
    EXPECT_TRUE(browser.wait_closed(10000)) << c.what;
    EXPECT_TRUE(read_while_not(*line, [&] { return !line->open(); })) << c.what << ": the node's line ends too";
  }
  {
    wstest::Client garbage(gate_->port(), "no-such-protocol");
    EXPECT_FALSE(garbage.ok() && next_caller(*gate_, 1000)) << "an unknown protocol is no caller";
  }
  wstest::Client browser(gate_->port());
  ASSERT_TRUE(browser.ok());
  auto line = next_caller(*gate_);
  ASSERT_TRUE(line);
  browser.frame(2, "still here");
  EXPECT_EQ(read_until(*line, "here"), "still here");
}

// A page or socket asked for by a name that rebinds to this machine (Host
// and Origin alike) is refused; the board's own address and localhost are served.
TEST_F(WebGateTest, AnswersOnlyToTheBoardsOwnNames) {
  std::string port = std::to_string(gate_->port());
  struct Case {
    std::string host;
    bool served;
  } cases[] = {{"rebind.attacker.example:" + port, false}, {"127.0.0.1:" + port, true},
               {"localhost:" + port, true}, {"LOCALHOST.:" + port, true}, {"10.1.2.3:" + port, false}};
  for (const Case &c : cases) {
    std::string page = wstest::http_exchange(gate_->port(), "GET / HTTP/1.1\r\nHost: " + c.host +
                                                                "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(page.rfind("HTTP/1.1 200", 0) == 0, c.served) << c.host << ": " << page.substr(0, 200);
    wstest::Client browser(gate_->port(), "wenda-caller", "Host: " + c.host + "\r\nOrigin: http://" + c.host + "\r\n");
    EXPECT_EQ(browser.ok(), c.served) << c.host;
    if (c.served) {
      EXPECT_TRUE(next_caller(*gate_)) << c.host;
    }
  }
}

// Only the caller's protocol (and the console's, where there is one) opens a
// WebSocket: none, or one of the gateway's inner ones, is refused.
TEST_F(WebGateTest, AWebSocketOfNoProtocolOfOursIsRefused) {
  for (const char *protocol : {"", "http", "wenda-relay", "wenda-console-board", "wenda-console-http", "wenda-console"}) {
    wstest::Client socket(gate_->port(), protocol);
    EXPECT_FALSE(socket.ok()) << "\"" << protocol << "\"";
  }
  EXPECT_FALSE(next_caller(*gate_, 500));
  wstest::Client browser(gate_->port());
  EXPECT_TRUE(browser.ok());
}

// A socket whose other end sends nothing, not even the pong to a ping, is let
// go; a browser, which answers pings by itself, stays.
TEST(WebGateIdle, ASilentSocketIsLetGo) {
  platform::WebLimits limits;
  limits.ping_seconds = 1;
  std::string error;
  auto gate = platform::WebGate::open(platform::ListenAddress{"127.0.0.1", 0}, fs::path(WENDA_BUILD_DIR) / "web", limits,
                                      error);
  ASSERT_TRUE(gate) << error;
  wstest::Client silent(gate->port()), browser(gate->port());
  ASSERT_TRUE(silent.ok() && browser.ok());
  silent.stop_answering_pings();
  // Both read all along (the browser answers its pings as it reads), then the browser a while longer.
  for (int i = 0; i < 150 && !silent.closed(); ++i) silent.next_payload(50), browser.next_payload(50);
  EXPECT_TRUE(silent.closed()) << "the silent socket is let go";
  for (int i = 0; i < 40 && !browser.closed(); ++i) browser.next_payload(100);
  EXPECT_FALSE(browser.closed()) << "the answering one is kept";
}

// A certificate and key made for the test: a name, an address, and a key of another pair.
class WebTlsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("wenda-tls-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const char *name : {"a", "b"}) {
      std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                            "/CN=bbs.example.org -addext subjectAltName=DNS:bbs.example.org,IP:127.0.0.1 -keyout " +
                            (dir_ / (std::string(name) + ".key")).string() + " -out " +
                            (dir_ / (std::string(name) + ".pem")).string() + " 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const char *name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// One of the two settings without the other, a file that cannot be read, one
// that is no PEM, a key of another certificate: each said as what it is.
TEST_F(WebTlsTest, AHalfOrUnusableSettingIsNamed) {
  struct Case {
    std::string cert, key, said;
  } cases[] = {
      {file("a.pem"), "", "WebTlsCert= names a certificate but WebTlsKey= names no key"},
      {"", file("a.key"), "WebTlsKey= names a key but WebTlsCert= names no certificate"},
      {file("missing.pem"), file("a.key"), "the certificate " + file("missing.pem") +
                                               " (WebTlsCert=) cannot be read by the user "},
      {file("a.pem"), file("missing.key"), "(WebTlsKey=) cannot be read by the user "},
      {file("a.key"), file("a.key"), "(WebTlsCert=) is no PEM certificate"},
      {file("a.pem"), file("a.pem"), "(WebTlsKey=) is no PEM private key"},
      {file("a.pem"), file("b.key"), "is not the key of the certificate"},
  };
  std::vector<std::string> names;
  for (const Case &c : cases) {
    std::string said = platform::check_web_tls(c.cert, c.key, names);
    EXPECT_NE(said.find(c.said), std::string::npos) << c.cert << " / " << c.key << ": " << said;
    platform::WebOptions options;
    options.tls_cert = c.cert;
    options.tls_key = c.key;
    std::string error;
    EXPECT_FALSE(platform::WebGate::open(platform::ListenAddress{"127.0.0.1", 0}, fs::path(WENDA_BUILD_DIR) / "web",
                                         platform::WebLimits{}, error, options));
    EXPECT_EQ(error, said) << "the gateway says the same, not \"cannot listen\"";
  }
  EXPECT_EQ(platform::check_web_tls(file("a.pem"), file("a.key"), names), "");
  EXPECT_NE(std::find(names.begin(), names.end(), "bbs.example.org"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "127.0.0.1"), names.end());
}

// Plain http on the TLS port is sent to https; the certificate's name is one the board answers to.
TEST_F(WebTlsTest, PlainHttpOnTheTlsPortIsSentToHttps) {
  platform::WebOptions options;
  options.tls_cert = file("a.pem");
  options.tls_key = file("a.key");
  std::string error;
  auto gate = platform::WebGate::open(platform::ListenAddress{"127.0.0.1", 0}, fs::path(WENDA_BUILD_DIR) / "web",
                                      platform::WebLimits{}, error, options);
  ASSERT_TRUE(gate) << error;
  std::string host = "bbs.example.org:" + std::to_string(gate->port());
  std::string answer = wstest::http_exchange(gate->port(), "GET /console HTTP/1.1\r\nHost: " + host +
                                                               "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 301", 0), 0u) << answer;
  EXPECT_NE(answer.find("location: https://" + host + "/"), std::string::npos) << answer;
  wstest::Client plain(gate->port(), "wenda-caller", "Host: " + host + "\r\n");
  EXPECT_FALSE(plain.ok()) << "no WebSocket in the clear on the TLS port";
}

}  // namespace
