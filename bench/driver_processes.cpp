// Driver processes of a benchmark and the pipes between them and the parent.
#include "bench/driver_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace bench {
namespace {
using Steady = std::chrono::steady_clock;

// A report's fixed part on the pipe, before its samples.
struct ReportHead {
  std::uint32_t samples;
  double count, bytes;
};

// Write all of a buffer to a blocking pipe.
bool write_all(int fd, const void *data, size_t size) {
  const char *at = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Milliseconds left until a deadline.
int left_ms(Steady::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// A whole report at the front of what a driver sent, taken off; nothing while it is short.
std::optional<Report> take_report(std::string &pending) {
  ReportHead head{};
  if (pending.size() < sizeof head) return std::nullopt;
  std::memcpy(&head, pending.data(), sizeof head);
  size_t size = sizeof head + head.samples * sizeof(double);
  if (pending.size() < size) return std::nullopt;
  Report report{std::vector<double>(head.samples), head.count, head.bytes};
  if (head.samples > 0) std::memcpy(report.samples.data(), pending.data() + sizeof head, head.samples * sizeof(double));
  pending.erase(0, size);
  return report;
}
}  // namespace

// Read the next command; a parent that closed the pipe means quit.
Command DriverLink::read_command() const {
  Command command{};
  ssize_t n;
  do n = ::read(command_fd_, &command, sizeof command);
  while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof command)) return Command{'Q', 0};
  return command;
}

// The head, then the samples, on the driver's own pipe.
void DriverLink::report(const Report &report) const {
  ReportHead head{static_cast<std::uint32_t>(report.samples.size()), report.count, report.bytes};
  if (write_all(report_fd_, &head, sizeof head))
    write_all(report_fd_, report.samples.data(), report.samples.size() * sizeof(double));
}

// Fork each driver with a pipe each way; the pipes close on exec, so a process
// the parent starts later holds none of them.
DriverProcesses::DriverProcesses(int drivers, const std::function<int(const DriverLink &)> &body) {
  for (int i = 0; i < drivers; ++i) {
    int command[2], report[2];
    if (pipe2(command, O_CLOEXEC) != 0) break;
    if (pipe2(report, O_CLOEXEC) != 0) {
      close(command[0]);
      close(command[1]);
      break;
    }
    pid_t pid = fork();
    if (pid == 0) {
      // The other drivers' pipes stay with the parent alone, so each sees its own ends close.
      for (int fd : command_fds_) close(fd);
      for (int fd : report_fds_) close(fd);
      close(command[1]);
      close(report[0]);
      _exit(body(DriverLink(i, drivers, command[0], report[1])));
    }
    close(command[0]);
    close(report[1]);
    if (pid < 0) {
      close(command[1]);
      close(report[0]);
      break;
    }
    pids_.push_back(pid);
    command_fds_.push_back(command[1]);
    report_fds_.push_back(report[0]);
    fcntl(report[0], F_SETFL, O_NONBLOCK);
  }
}

// No driver outlives the benchmark.
DriverProcesses::~DriverProcesses() { quit(); }

// Written to each pipe in turn: a few microseconds apart.
void DriverProcesses::send(Command command) {
  for (int fd : command_fds_) write_all(fd, &command, sizeof command);
}

// Read every driver's pipe until each has sent a whole report.
std::optional<Report> DriverProcesses::gather(int ms, const std::function<void()> &tick, int tick_ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  std::vector<std::string> pending(report_fds_.size());
  std::vector<bool> done(report_fds_.size(), false);
  Report merged;
  size_t left = report_fds_.size();
  while (left > 0) {
    if (left_ms(deadline) == 0) return std::nullopt;
    std::vector<pollfd> fds;
    for (int fd : report_fds_) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), std::min(tick_ms, left_ms(deadline)));
    for (size_t i = 0; i < fds.size(); ++i) {
      if (done[i] || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      ssize_t n = ::read(report_fds_[i], buffer, sizeof buffer);
      if (n == 0) return std::nullopt;  // the driver ended without its report
      if (n > 0) pending[i].append(buffer, static_cast<size_t>(n));
      if (std::optional<Report> report = take_report(pending[i])) {
        merged.samples.insert(merged.samples.end(), report->samples.begin(), report->samples.end());
        merged.count += report->count;
        merged.bytes += report->bytes;
        done[i] = true;
        --left;
      }
    }
    if (tick) tick();
  }
  return merged;
}

// Close the command pipes (a driver reads that as quit), then reap by pid.
void DriverProcesses::quit() {
  for (int fd : command_fds_) close(fd);
  for (int fd : report_fds_) close(fd);
  command_fds_.clear();
  report_fds_.clear();
  auto deadline = Steady::now() + std::chrono::seconds(5);
  for (pid_t pid : pids_) {
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
      if (Steady::now() >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  pids_.clear();
}

}  // namespace bench
