// The self-pipe of a process's signals.
#include "platform/base/wake_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {
volatile sig_atomic_t g_stop = 0, g_reload = 0;
int g_wake[2] = {-1, -1};
std::vector<int> g_caught;

// Note a stop and the first signal that asked it, wake the loop.
void on_stopping(int signal_number) {
  if (g_stop == 0) g_stop = signal_number;
  char b = 1;
  ssize_t ignored = ::write(g_wake[1], &b, 1);
  (void)ignored;
}

// Note a reload, wake the loop.
void on_reload(int) {
  g_reload = 1;
  char b = 1;
  ssize_t ignored = ::write(g_wake[1], &b, 1);
  (void)ignored;
}

// Wake the loop only.
void on_waking(int) {
  char b = 1;
  ssize_t ignored = ::write(g_wake[1], &b, 1);
  (void)ignored;
}

// One signal to a handler.
void catch_one(int signal_number, void (*handler)(int), bool restart) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = SA_NOCLDSTOP | (restart ? SA_RESTART : 0);
  sigaction(signal_number, &sa, nullptr);
  g_caught.push_back(signal_number);
}
}  // namespace

// Catch the signals; the pipe is made once.
void catch_wake_signals(std::initializer_list<int> stopping, std::initializer_list<int> waking, bool restart) {
  if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  for (int s : stopping) catch_one(s, on_stopping, restart);
  for (int s : waking) catch_one(s, on_waking, restart);
  signal(SIGPIPE, SIG_IGN);
}

// The reload signal to its handler; the pipe is made once.
void catch_reload_signal(int signal_number) {
  if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  catch_one(signal_number, on_reload, true);
}

// Taken once.
bool take_reload_signal() {
  bool asked = g_reload != 0;
  g_reload = 0;
  return asked;
}

// Whether a stopping signal came.
bool stop_signalled() { return g_stop != 0; }

// The first of them.
int stop_signal() { return g_stop; }

// The pipe's end to poll.
int wake_signal_fd() { return g_wake[0]; }

// Empty the pipe.
void drain_wake_signals() {
  char buffer[64];
  while (g_wake[0] >= 0 && ::read(g_wake[0], buffer, sizeof buffer) > 0) {
  }
}

// The parent's handlers and pipe let go of in a forked child.
void forget_wake_signals() {
  for (int s : g_caught) signal(s, SIG_DFL);
  g_caught.clear();
  for (int &fd : g_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  g_stop = 0;
  g_reload = 0;
}

}  // namespace platform
