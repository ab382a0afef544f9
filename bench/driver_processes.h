// Callers driven from several processes: one thread polling every caller
// measures its own turns as much as the board, so a benchmark forks drivers
// (before any thread exists), hands each a share of the callers, and sends
// every driver the same commands. Each driver answers a command with one
// report over its pipe; the parent gathers them, bounded in time.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

// What the parent asks of every driver.
struct Command {
  char what = 0;
  std::int32_t arg = 0;
};

// A driver's answer to one command: its samples and two tallies the parent sums.
struct Report {
  std::vector<double> samples;
  double count = 0, bytes = 0;
};

// A driver's end of its two pipes.
class DriverLink {
 public:
  DriverLink(int index, int drivers, int command_fd, int report_fd)
      : index_(index), drivers_(drivers), command_fd_(command_fd), report_fd_(report_fd) {}
  int index() const { return index_; }
  int drivers() const { return drivers_; }
  // Poll this for the next command.
  int command_fd() const { return command_fd_; }
  // The command waiting on the pipe; a quit when the parent is gone.
  Command read_command() const;
  void report(const Report &report) const;
  // This driver's share of total callers: every drivers-th one from its index on.
  int share(int total) const { return total / drivers_ + (index_ < total % drivers_ ? 1 : 0); }
  // The place of its j-th caller among all of them.
  int place(int j) const { return j * drivers_ + index_; }

 private:
  int index_, drivers_, command_fd_, report_fd_;
};

// The driver processes, alive until quit or destroyed.
class DriverProcesses {
 public:
  // Fork drivers, each running body to its end; call from a process of one thread.
  DriverProcesses(int drivers, const std::function<int(const DriverLink &)> &body);
  ~DriverProcesses();
  DriverProcesses(const DriverProcesses &) = delete;
  DriverProcesses &operator=(const DriverProcesses &) = delete;
  size_t size() const { return pids_.size(); }
  // The command to every driver at once.
  void send(Command command);
  // One report from every driver, merged, within ms; nothing when one did not
  // answer. tick runs between reads, at least every tick_ms.
  std::optional<Report> gather(int ms, const std::function<void()> &tick, int tick_ms = 20);
  // Ask every driver to quit and wait a few seconds; a driver still there is killed.
  void quit();

 private:
  std::vector<pid_t> pids_;
  std::vector<int> command_fds_, report_fds_;
};

}  // namespace bench
