// The sysop's console on this terminal.
#include "platform/console/sysop_console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>


namespace platform {
namespace {
// What the signal handlers need: plain values only.
termios g_saved;
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_titled = 0;  // the status went into the window's title
int g_out_fd = 1;
int g_tty_fd = -1;
int g_wake[2] = {-1, -1};

constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kNoTitle[] = "\x1b]2;\x07";
constexpr char kEnter[] = "\x1b[?1049h\x1b[0m\x1b[H\x1b[2J";

// Give the terminal back as it was; safe inside a signal handler.
void restore_terminal() {
  if (!g_raw) return;
  g_raw = 0;
  tcsetattr(g_tty_fd, TCSAFLUSH, &g_saved);
  ssize_t ignored = ::write(g_out_fd, kLeave, sizeof kLeave - 1);
  if (g_titled) ignored = ::write(g_out_fd, kNoTitle, sizeof kNoTitle - 1);
  g_titled = 0;
  (void)ignored;
}

// Wake the key wait from a signal.
void wake() {
  if (g_wake[1] >= 0) {
    char b = 1;
    ssize_t ignored = ::write(g_wake[1], &b, 1);
    (void)ignored;
  }
}

// Ctrl-C, a termination or the terminal's hang-up: stop after this call.
void on_stop(int) {
  g_stop = 1;
  wake();
}

// The terminal changed its size.
void on_resize(int) { wake(); }

// A crash: the terminal first, then the signal's own end.
void on_crash(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Install the handlers once per process.
void install_signals() {
  static bool done = false;
  if (done) return;
  done = true;
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_stop;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed output or line is an error to handle, not the node's end
  sa.sa_handler = on_resize;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = on_crash;
  sa.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &sa, nullptr);
  std::atexit(restore_terminal);
}
}  // namespace

// Take over the terminal when there is one; draw on it unless it is dumb.
SysopConsole::SysopConsole(int in_fd, int out_fd, bool ctrl_c_is_a_key)
    : in_fd_(in_fd), out_fd_(out_fd), ctrl_c_is_a_key_(ctrl_c_is_a_key) {
  install_signals();
  if (fcntl(in_fd_, F_GETFD) < 0) in_fd_ = -1;
  tty_ = in_fd_ >= 0 && isatty(in_fd_) && isatty(out_fd_);
  const char *term = std::getenv("TERM");
  drawing_ = tty_ && term && *term && std::strcmp(term, "dumb") != 0;
  g_out_fd = out_fd_;
  g_tty_fd = in_fd_;
  if (tty_) enter();
}

// The terminal goes back as it was.
SysopConsole::~SysopConsole() { leave(); }

// Raw keys (Ctrl-C still stops the node, unless it is a key here), the alternate screen when drawing.
void SysopConsole::enter() {
  if (tcgetattr(in_fd_, &g_saved) != 0) return;
  termios raw = g_saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  if (ctrl_c_is_a_key_) raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_fd_, TCSAFLUSH, &raw);
  g_raw = 1;
  if (drawing_) write_out(kEnter);
  full_redraw_ = true;
}

// The terminal as we found it.
void SysopConsole::leave() { restore_terminal(); }

// All bytes to the terminal.
void SysopConsole::write_out(const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The read end of the signals' wake-up pipe.
int SysopConsole::wake_fd() const { return g_wake[0]; }

// A signal woke us: a resize means a full redraw.
void SysopConsole::woke() {
  char buffer[64];
  while (::read(g_wake[0], buffer, sizeof buffer) > 0) {
  }
  full_redraw_ = true;
  resized_ = true;
}

// Whether the size may have changed since the last look.
bool SysopConsole::resized() {
  bool was = resized_;
  resized_ = false;
  if (was) measure();
  return was;
}

// Whether Ctrl-C or a termination signal came.
bool SysopConsole::stop_signalled() { return g_stop != 0; }

// What the keyboard has now.
std::optional<std::string> SysopConsole::read_keys() {
  if (in_fd_ < 0) return std::nullopt;
  char buffer[256];
  ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return std::string();
  if (n <= 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

// The terminal's size now.
void SysopConsole::measure() {
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 1) {
    width_ = ws.ws_col;
    height_ = ws.ws_row;
  }
}

// Draw what changed since the last time: screen cells, the status line, the cursor.
void SysopConsole::show(const Screen &local, const std::string &status) {
  if (!drawing_) return;
  if (full_redraw_) {
    measure();
    drawing_view_.resize(width_, height_);
    drawing_view_.redraw();
    full_redraw_ = false;
  }
  bool titled = false;
  std::string bytes = drawing_view_.frame(local, status, titled);
  if (titled) g_titled = 1;
  if (!bytes.empty()) write_out(bytes);
}

// A plain line for a console that does not draw.
void SysopConsole::note(const std::string &line) {
  if (drawing_) return;
  std::string end = tty_ ? "\r\n" : "\n";
  write_out((mid_line_ ? end : "") + line + end);
  mid_line_ = false;
}

// Text as a plain caller's terminal gets it, for a console that does not draw.
void SysopConsole::caller_text(std::string_view bytes) {
  if (drawing_ || bytes.empty()) return;
  write_out(std::string(bytes));
  mid_line_ = bytes.back() != '\n';
}

// The sysop's shell on a restored terminal; the node waits meanwhile.
void SysopConsole::run_shell() {
  if (!tty_) {
    note("No console for a shell.");
    return;
  }
  leave();
  const char *intro = "\r\nThe caller waits. Type exit to return to the node.\r\n";
  write_out(intro);
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = fork();
  if (pid == 0) {
    for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGWINCH}) signal(s, SIG_DFL);
    const char *shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    execl(shell, shell, static_cast<char *>(nullptr));
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  enter();
}

// The keyboard LED of a Linux virtual console.
std::optional<bool> SysopConsole::scroll_lock_led() const {
  if (!tty_) return std::nullopt;
  char leds = 0;
  if (ioctl(in_fd_, KDGETLED, &leds) != 0) return std::nullopt;
  return (leds & LED_SCR) != 0;
}

// The LED, else the stand-in.
bool SysopConsole::scroll_lock() const { return scroll_lock_led().value_or(scroll_lock_standin_); }

// Flip the stand-in where no LED speaks.
void SysopConsole::toggle_scroll_lock() {
  if (!scroll_lock_led()) scroll_lock_standin_ = !scroll_lock_standin_;
}

}  // namespace platform
