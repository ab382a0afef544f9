// The browser's gateway in its own process.
#include "platform/transport/web_gateway_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/descriptors.h"
#include "platform/base/wake_signals.h"

namespace platform {
namespace {
// How long the gateway may take to listen, and to go once told.
constexpr int kStartMs = 15000;
constexpr int kStopMs = 2000;
// Messages of the gateway's socket: the first says how the start went, each
// later one carries a caller's relay end.
constexpr char kListening = 'P', kFailed = 'E', kCaller = 'C', kNote = 'N';

// One message on the gateway's socket.
void gateway_say(int control, const std::string &text) {
  ssize_t ignored = ::send(control, text.data(), text.size(), MSG_NOSIGNAL);
  (void)ignored;
}

// A caller's relay end handed over; false once the other side is gone.
bool gateway_pass(int control, int fd) { return send_with_fds(control, &kCaller, 1, std::span<const int>(&fd, 1), 0); }

// The gateway process: serve the page, hand each caller over, end with the other side.
[[noreturn]] void gateway_main(int control, const std::vector<Listening> &listeners, const std::filesystem::path &folder,
                               const WebLimits &limits, pid_t parent, WebOptions options,
                               const WebGatewayProcess::ConsoleMaker &make_console) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);  // the other side died before the line above
  std::vector<int> keep = {control};
  for (const Listening &l : listeners) keep.push_back(l.fd);
  close_all_but(3, keep);  // standard input, output and error stay: the log
  forget_wake_signals();
  signal(SIGINT, SIG_IGN);  // Ctrl-C on the board's terminal is the board's business
  signal(SIGPIPE, SIG_IGN);
  catch_reload_signal(SIGHUP);  // sent on by the board when it is asked to reload
  std::string error;
  std::unique_ptr<WebConsoleDesk> console = make_console ? make_console() : nullptr;
  options.console = console.get();
  std::unique_ptr<WebGate> gate = WebGate::open(listeners, folder, limits, error, options);
  if (!gate) {
    gateway_say(control, std::string(1, kFailed) + error);
    _exit(1);
  }
  gateway_say(control, std::string(1, kListening) + std::to_string(gate->port()));
  bool serving = true;
  while (serving) {
    pollfd p[3] = {{control, POLLIN, 0}, {gate->fd(), POLLIN, 0}, {wake_signal_fd(), POLLIN, 0}};
    if (::poll(p, 3, -1) < 0 && errno != EINTR) break;
    if (p[0].revents) break;  // the other side never writes: this is its end
    if (p[2].revents) drain_wake_signals();
    if (take_reload_signal()) {
      std::string note = gate->reload_tls();
      if (!note.empty()) gateway_say(control, std::string(1, kNote) + note);
    }
    if (!(p[1].revents & POLLIN)) continue;
    for (int relay; serving && (relay = gate->take_relay()) >= 0;) {
      serving = gateway_pass(control, relay);
      ::close(relay);  // the call's copy is the one that counts now
    }
  }
  gate.reset();
  _exit(0);
}

// The first message: the port, or why the gateway could not listen.
bool gateway_started(int control, int &port, std::string &error) {
  pollfd p{control, POLLIN, 0};
  char buffer[1024];
  ssize_t n = ::poll(&p, 1, kStartMs) == 1 ? ::recv(control, buffer, sizeof buffer, 0) : -1;
  std::string word = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  if (!word.empty() && word[0] == kListening) {
    port = std::atoi(word.c_str() + 1);
    return true;
  }
  error = !word.empty() && word[0] == kFailed ? word.substr(1) : "the browser's gateway did not start";
  return false;
}
}  // namespace

// Fork the gateway; wait for its first word.
std::unique_ptr<WebGatewayProcess> WebGatewayProcess::start(const std::vector<Listening> &listeners,
                                                            const std::filesystem::path &page_folder,
                                                            const WebLimits &limits, std::string &error,
                                                            const WebOptions &options,
                                                            const ConsoleMaker &make_console) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("no socket for the browser's gateway: ") + std::strerror(errno);
    return nullptr;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    ::close(pair[0]);
    gateway_main(pair[1], listeners, page_folder, limits, parent, options, make_console);
  }
  ::close(pair[1]);
  if (pid < 0) {
    error = std::string("cannot start the browser's gateway: ") + std::strerror(errno);
    ::close(pair[0]);
    return nullptr;
  }
  std::unique_ptr<WebGatewayProcess> gateway(new WebGatewayProcess(pid, pair[0], 0));
  if (!gateway_started(pair[0], gateway->port_, error)) return nullptr;
  return gateway;
}

// The gateway reads its certificate again; its word comes as a note.
void WebGatewayProcess::reload() { kill(pid_, SIGHUP); }

// What the gateway said since the last call.
std::vector<std::string> WebGatewayProcess::take_notes() { return std::exchange(notes_, {}); }

// The socket closed, the gateway goes; one that lingers is killed. A gateway
// someone else reaped already is not ours to signal.
WebGatewayProcess::~WebGatewayProcess() {
  if (control_ >= 0) ::close(control_);
  for (int waited = 0; waited < kStopMs; waited += 20) {
    pid_t got = waitpid(pid_, nullptr, WNOHANG);
    if (got != 0) return;  // ended, or reaped elsewhere
    ::poll(nullptr, 0, 20);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// One caller's relay end from the gateway; a message that carries none is passed over.
int WebGatewayProcess::take_relay() {
  for (;;) {
    // A note (text of its own length, no descriptor) is told by its first byte.
    char kind = 0;
    if (::recv(control_, &kind, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && kind == kNote) {
      std::array<char, 1024> note{};
      ssize_t n = ::recv(control_, note.data(), note.size(), MSG_DONTWAIT);
      if (n > 1) notes_.push_back(std::string(note.data() + 1, static_cast<size_t>(n - 1)));
      continue;
    }
    std::array<int, kMostPassedFds> fds{};
    size_t count = 0;
    ssize_t n = receive_with_fds(control_, &kind, 1, fds, count);
    if (n < 0 && errno == EPROTO) continue;
    if (n == 0) errno = EPIPE;
    if (n <= 0) return -1;
    if (kind == kCaller && count == 1) return fds[0];
    for (size_t i = 0; i < count; ++i) ::close(fds[i]);
  }
}

}  // namespace platform
