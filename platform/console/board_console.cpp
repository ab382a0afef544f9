// The board's sysop console on this terminal.
#include "platform/console/board_console.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/board_console_core.h"
#include "platform/console/console_protocol.h"
#include "platform/console/sysop_console.h"

namespace platform {

// Connect to the board's (or a door's) console socket; -1 with the reason.
int connect_board(const std::filesystem::path &sysdir, const std::filesystem::path &socket, std::string &error) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string path = socket.empty() ? console_socket_path(sysdir).string() : socket.string();
  if (path.size() >= sizeof sa.sun_path) {
    error = "the board's directory path is too long for its console socket";
    return -1;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    int why = errno;
    // A socket or folder closed to this user is a refusal, whether or not a board runs behind it.
    if (why == EACCES || why == EPERM)
      error = (socket.empty() ? "the board on " + sysdir.string() + " does not let this user in"
                              : path + " does not let this user in") +
              " (" + std::strerror(why) + "): only the board's own user, and the members of its group where "
              "its folder lets them in, may attach";
    else
      error = (socket.empty() ? "no board runs on " + sysdir.string() : "nothing serves " + path) + " (" +
              std::strerror(why) + ")";
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

namespace {
// How long a board has to greet a console: its one loop greets at once.
constexpr int kBoardGreetsWithinMs = 5000;
// A door the sysop ended has its caller read why, for a few seconds at most, before it is gone.
constexpr int kDoorEndsWithinMs = 10000;

// Until the door at the other end of the channel has gone (or ms passed):
// a console that waits for the node's next door must not find this one.
void await_door_end(FrameChannel &channel, int ms) {
  for (int waited = 0; channel.open() && waited < ms; waited += 100) {
    pollfd p{channel.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (!channel.read_ready()) return;
    while (channel.next()) {
    }
  }
}

// The board's greeting; nothing when it refused us, did not greet in time,
// or (error left empty) went away first. A door greets only once its call
// looks at the consoles, which a busy machine may hold up for long: a door
// console waits for as long as the door is there.
std::optional<nlohmann::json> await_console_hello(FrameChannel &channel, bool door, std::string &error) {
  for (int waited = 0; channel.open() && (door || waited < kBoardGreetsWithinMs); waited += 100) {
    while (auto frame = channel.next()) {
      if (frame->kind != FrameKind::Hello) continue;
      nlohmann::json hello = frame_json(*frame);
      if (hello.is_object() && hello.contains("refused")) {
        error = "the board refused this console: " + hello.value("refused", std::string());
        return std::nullopt;
      }
      return hello;
    }
    if (door && SysopConsole::stop_signalled()) return std::nullopt;
    pollfd p{channel.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) channel.read_ready();
  }
  if (channel.open()) error = "the board did not greet this console";
  else if (!door) error = "the board closed this console before it greeted it";
  return std::nullopt;
}

class BoardConsole {
 public:
  BoardConsole(const BoardConsoleOptions &o, FrameChannel &channel)
      : options_(o), channel_(channel),
        core_(o.sysdir, [this](const std::string &frame) { channel_.send(frame); }, [] { ring(); }) {}
  int run();
  void shell(int node);
  bool stopping() const { return core_.stopping(); }
  bool gone() const { return gone_; }

 private:
  static void ring();

  BoardConsoleOptions options_;
  FrameChannel &channel_;
  BoardConsoleCore core_;
  // Empty outside run(), so that the terminal can be released before the last words are printed.
  std::optional<SysopConsole> term_;
  bool gone_ = false;  // the board (or door) went away under the console
};

// Ring the terminal's bell.
void BoardConsole::ring() {
  ssize_t ignored = ::write(1, "\a", 1);
  (void)ignored;
}

// The sysop's Alt-J on a viewed node: his shell on this terminal, the call
// waiting; then the node's screen again.
void BoardConsole::shell(int node) {
  term_->run_shell();
  core_.shell_done(node, "");
}

// The console's loop: the board's frames, the sysop's keys, signals.
int BoardConsole::run() {
  term_.emplace(0, 1, true);
  // On the board's own terminal Ctrl-C on the table asks as S does; on another it detaches as D.
  core_.set_ctrl_c(options_.owns_board ? BoardConsoleCore::CtrlC::Ask : BoardConsoleCore::CtrlC::Detach);
  if (options_.door) {
    core_.serve_door();
    core_.view(options_.door);  // a door serves one node: its screen at once
  }
  auto last_key = std::chrono::steady_clock::now();
  while (!core_.done() && channel_.open()) {
    if (SysopConsole::stop_signalled()) {
      if (options_.owns_board) core_.stop_board();
      break;
    }
    if (term_->drawing()) term_->show(core_.screen(), core_.status());
    std::vector<pollfd> fds = {{channel_.fd(), static_cast<short>(POLLIN | (channel_.wants_write() ? POLLOUT : 0)), 0},
                               {term_->wake_fd(), POLLIN, 0},
                               {term_->input_fd(), POLLIN, 0}};
    int n = ::poll(fds.data(), term_->input_fd() >= 0 ? 3 : 2, core_.esc_pending() ? static_cast<int>(kLoneEsc.count()) : 500);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLOUT) channel_.flush();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!channel_.read_ready()) break;
      while (auto frame = channel_.next()) core_.board_frame(*frame);
      if (int node = core_.take_shell()) shell(node);
    }
    if (fds[1].revents & POLLIN) term_->woke();
    if (term_->input_fd() >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::optional<std::string> bytes = term_->read_keys();
      if (!bytes) break;
      core_.keys(*bytes);
      last_key = std::chrono::steady_clock::now();
    }
    if (core_.esc_pending() && std::chrono::steady_clock::now() - last_key >= kLoneEsc) {
      core_.idle();
    }
  }
  bool board_gone = !channel_.open();
  gone_ = board_gone && !core_.done();
  channel_.drain(1000);
  if (options_.door && core_.stopping()) await_door_end(channel_, kDoorEndsWithinMs);
  term_.reset();
  if (board_gone && !core_.done()) std::cout << (options_.door ? "The door has ended.\n" : "The board has stopped.\n");
  else if (core_.stopping()) std::cout << (options_.door ? "The door ends; its caller goes back to his board.\n" : "The board stops.\n");
  else std::cout << "Console detached; the board goes on.\n";
  return 0;
}
}  // namespace

// Attach to the board of the system directory.
int run_board_console(const BoardConsoleOptions &options, bool *board_stopping, bool *gone) {
  std::string error;
  int fd = connect_board(options.sysdir, options.socket, error);
  if (fd < 0) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  FrameChannel channel(fd);
  channel.send(json_frame(FrameKind::Hello, {{"version", 1}}));
  if (!await_console_hello(channel, options.door != 0, error)) {
    if (error.empty()) {  // the door ended before it greeted, or the sysop left meanwhile
      if (gone) *gone = !SysopConsole::stop_signalled();
      return 0;
    }
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  BoardConsole console(options, channel);
  int status = console.run();
  if (board_stopping) *board_stopping = console.stopping();
  if (gone) *gone = console.gone();
  return status;
}

// The board's frames taken in by a console that has nowhere to answer.
std::string console_after_frames(std::string_view stream) {
  // The callbacks discard what the core would send and its bell, so the frames change only its own
  // state.
  BoardConsoleCore core({}, [](const std::string &) {}, [] {});
  FrameReader reader;
  reader.feed(stream);
  while (auto frame = reader.next()) core.board_frame(*frame);
  Screen screen = core.screen();
  std::string text;
  for (int r = 0; r < kRows; ++r) text += screen.row_text(r) + "\n";
  return text + core.status();
}

}  // namespace platform
