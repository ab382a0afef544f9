// Key-to-echo latency and bytes on the wire per echoed key for each way a
// caller comes: telnet, SSH (libssh's client) and the browser's WebSocket,
// against one live node on loopback. Every connection runs through a
// counting relay, so the bytes are what the wire carries, protocol and all.
// Keys are typed at the reason prompt: a letter (one byte of echo) and a
// Backspace (three) in turn.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <libssh/libssh.h>

#include "bench/bench_args.h"
#include "tests/live_node.h"
#include "tests/ws_test_client.h"

namespace {
using Steady = std::chrono::steady_clock;
constexpr int kKeys = 400;

// A one-connection TCP relay to a port that counts the bytes both ways.
class CountingRelay {
 public:
  explicit CountingRelay(int target) : target_(target) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    if (::bind(listen_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(listen_, 1) != 0) return;
    getsockname(listen_, reinterpret_cast<sockaddr *>(&sa), &length);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~CountingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  int port() const { return port_; }
  size_t bytes() const { return up_ + down_; }

 private:
  // Accept the client, dial the target, copy until either side ends.
  void run() {
    pollfd a{listen_, POLLIN, 0};
    while (!stop_ && ::poll(&a, 1, 100) <= 0) {
    }
    if (stop_) return;
    int client = ::accept(listen_, nullptr, nullptr);
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(target_));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) return;
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buffer[65536];
    while (!stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 100) <= 0) continue;
      if (fds[0].revents) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0 || ::send(server, buffer, n, MSG_NOSIGNAL) != n) break;
        up_ += n;
      }
      if (fds[1].revents) {
        ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0 || ::send(client, buffer, n, MSG_NOSIGNAL) != n) break;
        down_ += n;
      }
    }
    ::close(client);
    ::close(server);
  }
  int target_, listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> up_{0}, down_{0};
  std::thread thread_;
};

// One way of typing a key and waiting for its echo, whatever the transport.
struct Line {
  std::function<void(const std::string &)> type;
  std::function<std::string(int ms)> read;  // what came within ms
};

// Read until text has come; false after ms.
bool read_until(Line &line, const std::string &text, int ms = 20000) {
  std::string seen;
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (seen.find(text) == std::string::npos && Steady::now() < deadline) seen += line.read(100);
  return seen.find(text) != std::string::npos;
}

// The q-th quantile of a sample.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// Letters and Backspaces in turn at the reason prompt, each waiting for its echo.
void measure(const char *name, Line &line, CountingRelay &relay) {
  line.read(200);  // what the prompt still had on its way
  std::vector<double> us;
  size_t start = relay.bytes();
  for (int i = 0; i < kKeys; ++i) {
    std::string key = i % 2 == 0 ? "a" : "\x7f";
    auto t0 = Steady::now();
    line.type(key);
    std::string echo;
    while (echo.size() < (i % 2 == 0 ? 1u : 3u) && Steady::now() - t0 < std::chrono::seconds(5)) echo += line.read(5000);
    us.push_back(static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - t0).count()));
  }
  line.read(100);
  double per_key = static_cast<double>(relay.bytes() - start) / kKeys;
  std::printf("%-10s median %7.0f us   p99 %7.0f us   %6.1f bytes on the wire per echoed key (both ways)\n", name,
              quantile(us, 0.5), quantile(us, 0.99), per_key);
}

// Telnet through the tests' raw client.
void bench_telnet(live::NodeProcess &node) {
  CountingRelay relay(node.port());
  live::Caller caller(relay.port());
  if (!live::to_menu(caller, "Carla Caller", "carla-pass")) return (void)std::printf("telnet: no login\n");
  caller.type("w");
  if (!caller.wait_for("Enter reason to chat")) return (void)std::printf("telnet: no prompt\n");
  size_t seen = caller.bytes_received();
  Line line{[&](const std::string &k) { caller.type(k); },
            [&](int ms) {
              caller.wait_received(seen + 1, ms);
              caller.pump(0);
              std::string got(caller.bytes_received() - seen, '?');
              seen = caller.bytes_received();
              return got;
            }};
  measure("telnet", line, relay);
}

// SSH through libssh's client: a password login goes straight to the menu.
void bench_ssh(live::NodeProcess &node) {
  CountingRelay relay(node.ssh_port());
  ssh_session s = ssh_new();
  int port = relay.port();
  ssh_options_set(s, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, "Carla Caller");
  ssh_channel channel = nullptr;
  if (ssh_connect(s) == SSH_OK && ssh_userauth_password(s, nullptr, "carla-pass") == SSH_AUTH_SUCCESS) {
    channel = ssh_channel_new(s);
    if (ssh_channel_open_session(channel) != SSH_OK || ssh_channel_request_pty_size(channel, "xterm", 80, 25) != SSH_OK ||
        ssh_channel_request_shell(channel) != SSH_OK)
      channel = nullptr;
  }
  if (!channel) {
    std::printf("ssh: no session\n");
    ssh_free(s);
    return;
  }
  Line line{[&](const std::string &k) { ssh_channel_write(channel, k.data(), static_cast<uint32_t>(k.size())); },
            [&](int ms) {
              char buffer[4096];
              int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, ms);
              return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
            }};
  if (!read_until(line, "Goodbye")) std::printf("ssh: no menu\n");
  line.type("w");
  if (read_until(line, "Enter reason to chat"))
    measure("ssh", line, relay);
  else
    std::printf("ssh: no prompt\n");
  ssh_disconnect(s);
  ssh_free(s);
}

// The browser's WebSocket through the bare test client.
void bench_web(live::NodeProcess &node) {
  CountingRelay relay(node.web_port());
  wstest::Client browser(relay.port());
  Line line{[&](const std::string &k) { browser.frame(2, k); }, [&](int ms) { return browser.next_payload(ms); }};
  if (!browser.ok() || !read_until(line, "Your name:")) return (void)std::printf("web: no page\n");
  line.type("Carla Caller\r");
  if (!read_until(line, "Password:")) return (void)std::printf("web: no password prompt\n");
  line.type("carla-pass\r");
  if (!read_until(line, "Goodbye")) return (void)std::printf("web: no menu\n");
  line.type("w");
  if (read_until(line, "Enter reason to chat")) measure("websocket", line, relay);
}
}  // namespace

int main(int argc, char **argv) {
  bench::numbers_or_exit(argc, argv,
                         "usage: transport_bench\n  telnet, SSH and the browser's WebSocket against one live node:"
                         " key-to-echo latency and wire bytes per key\n",
                         {});
  auto board = live::make_board("transport-bench", {{"Carla Caller", "carla-pass", 10}});
  live::NodeProcess node(board);
  std::printf("%d keys on each transport (letters and Backspaces in turn), loopback:\n", kKeys);
  bench_telnet(node);
  if (!node.wait_calls_over(1)) std::printf("%s\n", node.output().c_str());
  bench_ssh(node);
  node.wait_calls_over(2);
  bench_web(node);
  node.stop();
  std::filesystem::remove_all(board);
  return 0;
}
