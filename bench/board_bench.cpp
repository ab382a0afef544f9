// The whole board under load: N callers (300 unless told) connected at
// once on loopback, each typing at its name prompt, driven from several
// processes (one a processor, 2 to 16, unless told) so that the figures are
// the board's and not one driver's turns. Prints the time from connect to the
// first prompt (the burst: median, p99), the memory of the board and of its
// call processes (RSS and PSS), the CPU the board and its calls spend while
// every caller sits idle at the prompt, key-to-echo latency (median, p99)
// with every caller typing, and echo bytes per key; then the peak memory of
// the board's processes while 40 callers give the right password at the same
// moment, the chat's echo bytes per key with both sides typing on an `ansi`
// (code page 437) and an `xterm` (UTF-8) terminal, and each figure against
// its goal.
//   build/bench/board_bench [CALLERS] [KEYS_PER_CALLER] [DRIVERS]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/chat_echo.h"
#include "bench/proc_tree.h"
#include "bench/driver_processes.h"
#include "tests/live_node.h"
#include "tests/ws_test_client.h"

namespace {
using bench::children_of;
using bench::cpu_ms;
using bench::memory_kb;
using bench::tree_of;
const char kUsage[] =
    "usage: board_bench [CALLERS [KEYS_PER_CALLER [DRIVERS]]]\n"
    "  CALLERS dial the board at once (300), each types KEYS_PER_CALLER keys (20), from DRIVERS\n"
    "  processes (one a processor, 2 to 16); the summary judges the figures against the goals\n"
    "  set for 300 and for 999 callers.\n";
using Steady = std::chrono::steady_clock;
constexpr unsigned char IAC = 255, DO = 253, WILL = 251, SB = 250, SE = 240, TTYPE = 24;
constexpr int kLogins = 40;  // right passwords at the same moment
const std::string kLoginPassword = "login-pass";
const std::string kNamePrompt = "Your name: ", kPasswordPrompt = "Password: ", kMenu = "WendaChat: page the sysop";

// One caller of the benchmark: a raw socket that answers the terminal type.
struct BenchCaller {
  int fd = -1;
  Steady::time_point connected, prompted{}, key_sent{};
  bool at_prompt = false, waiting_echo = false;
  std::string seen;
  int keys = 0;
  size_t bytes = 0;
};

// Microseconds between two moments.
double us(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// Dial the board; the bench's callers never block on their sockets.
int dial(int port) {
  int fd = wstest::dial(port);
  if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// Answer the terminal-type questions in what came; the data bytes are counted.
void absorb(BenchCaller &c, const unsigned char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (b[i] == IAC && i + 2 < n && b[i + 1] == DO && b[i + 2] == TTYPE) {
      const unsigned char will[] = {IAC, WILL, TTYPE};
      ssize_t ignored = ::send(c.fd, will, 3, MSG_NOSIGNAL);
      (void)ignored;
      i += 2;
    } else if (b[i] == IAC && i + 3 < n && b[i + 1] == SB && b[i + 2] == TTYPE) {
      std::string is = {char(IAC), char(SB), char(TTYPE), 0, 'x', 't', 'e', 'r', 'm', char(IAC), char(SE)};
      ssize_t ignored = ::send(c.fd, is.data(), is.size(), MSG_NOSIGNAL);
      (void)ignored;
      while (i < n && !(b[i] == SE && b[i - 1] == IAC)) ++i;
    } else if (b[i] == IAC && i + 2 < n) {
      i += 2;
    } else {
      c.seen += static_cast<char>(b[i]);
      ++c.bytes;
    }
  }
  if (c.seen.size() > 8192) c.seen.erase(0, c.seen.size() - 1024);
}

// The calls: what the board's processes (its spawners fork them) did not have before anyone dialled.
std::vector<pid_t> calls_of(pid_t board, const std::set<pid_t> &helpers) {
  std::vector<pid_t> calls;
  for (pid_t pid : tree_of(board))
    if (pid != board && !helpers.count(pid)) calls.push_back(pid);
  return calls;
}

// The machine's load averages as /proc/loadavg tells them.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A percentile of sorted figures.
double percentile(const std::vector<double> &sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

// Read what every socket has, until the step says done or the time is out;
// step runs at least every poll_ms.
template <typename Step>
void pump(std::vector<BenchCaller> &callers, int ms, Step step, int poll_ms = 20) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  std::vector<pollfd> fds(callers.size());
  while (Steady::now() < deadline) {
    for (size_t i = 0; i < callers.size(); ++i) fds[i] = {callers[i].fd, POLLIN, 0};
    if (::poll(fds.data(), fds.size(), poll_ms) < 0) return;
    auto now = Steady::now();
    for (size_t i = 0; i < callers.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      unsigned char buffer[8192];
      ssize_t n = ::recv(callers[i].fd, buffer, sizeof buffer, 0);
      if (n > 0) absorb(callers[i], buffer, static_cast<size_t>(n));
      if (n == 0) {
        ::close(callers[i].fd);
        callers[i].fd = -1;
      }
    }
    if (!step(now)) return;
  }
}

// ---- The driver processes' side: each drives its share of the callers. ----

// Dial a share of the callers at once and wait until each has text; the connect-to-text times in ms.
std::vector<double> dial_to(std::vector<BenchCaller> &callers, int port, int n, const std::string &text) {
  size_t first = callers.size();
  for (int i = 0; i < n; ++i) {
    BenchCaller c;
    c.connected = Steady::now();
    c.fd = dial(port);
    callers.push_back(std::move(c));
  }
  std::vector<double> ms;
  pump(callers, 60000, [&](Steady::time_point now) {
    bool all = true;
    for (size_t i = first; i < callers.size(); ++i) {
      BenchCaller &c = callers[i];
      if (!c.at_prompt && c.seen.find(text) != std::string::npos) {
        c.at_prompt = true;
        c.prompted = now;
        c.seen.clear();
        ms.push_back(us(c.connected, now) / 1000);
      }
      all = all && (c.at_prompt || c.fd < 0);
    }
    return !all;
  });
  return ms;
}

// Everyone types: a letter, then its Backspace, each key after the last one's
// echo; the latencies in us, the keys sent and the bytes that came.
bench::Report flood(std::vector<BenchCaller> &callers, int keys_each) {
  bench::Report report;
  size_t bytes_before = 0;
  for (auto &c : callers) bytes_before += c.bytes;
  auto send_key = [&](BenchCaller &c, Steady::time_point now) {
    char key = c.keys % 2 == 0 ? static_cast<char>('a' + c.keys / 2 % 26) : '\x08';
    if (::send(c.fd, &key, 1, MSG_NOSIGNAL) != 1) return;
    c.key_sent = now;
    c.waiting_echo = true;
    c.seen.clear();
    ++report.count;
  };
  for (auto &c : callers)
    if (c.at_prompt && c.fd >= 0) send_key(c, Steady::now());
  pump(callers, 120000, [&](Steady::time_point now) {
    bool busy = false;
    for (auto &c : callers) {
      if (!c.waiting_echo || c.fd < 0) continue;
      busy = true;
      if (c.seen.empty()) continue;  // the echo is one write: its first byte is the answer
      report.samples.push_back(us(c.key_sent, now));
      c.waiting_echo = false;
      if (++c.keys < keys_each) send_key(c, now);
    }
    return busy;
  });
  size_t bytes_after = 0;
  for (auto &c : callers) bytes_after += c.bytes;
  report.bytes = static_cast<double>(bytes_after - bytes_before);
  return report;
}

// People type a few keys a second, not as fast as echoes come back: every
// caller types ten keys a second for three seconds, all the callers of all
// the drivers spread over the tenth of a second, and each key's echo is timed.
bench::Report paced_typing(std::vector<BenchCaller> &callers, const bench::DriverLink &link, int total) {
  constexpr auto kEvery = std::chrono::milliseconds(100);
  constexpr int kKeys = 30;
  auto start = Steady::now() + std::chrono::milliseconds(50);
  std::vector<Steady::time_point> next(callers.size());
  std::vector<int> sent(callers.size(), 0);
  for (size_t i = 0; i < callers.size(); ++i) {
    next[i] = start + kEvery * link.place(static_cast<int>(i)) / std::max(1, total);
    callers[i].waiting_echo = false;
  }
  bench::Report report;
  pump(callers, 30000, [&](Steady::time_point now) {
    bool busy = false;
    for (size_t i = 0; i < callers.size(); ++i) {
      BenchCaller &c = callers[i];
      if (c.fd < 0 || !c.at_prompt) continue;
      if (c.waiting_echo && !c.seen.empty()) {
        report.samples.push_back(us(c.key_sent, now));
        c.waiting_echo = false;
      }
      if (!c.waiting_echo && sent[i] < kKeys && now >= next[i]) {
        char key = sent[i] % 2 == 0 ? 'p' : '\x08';
        if (::send(c.fd, &key, 1, MSG_NOSIGNAL) == 1) {
          c.key_sent = now;
          c.waiting_echo = true;
          c.seen.clear();
        }
        ++sent[i];
        next[i] += kEvery;
      }
      busy = busy || c.waiting_echo || sent[i] < kKeys;
    }
    return busy;
  }, 1);
  return report;
}

// The account of login i: one each, as the board lets an account call on one node at a time.
std::string login_name(int i) { return "Login Caller " + std::to_string(i + 1); }

// A text for each caller at once; then until each has the answer, the ms each waited.
template <typename Text>
bench::Report send_and_wait(std::vector<BenchCaller> &callers, Text text, const std::string &answer) {
  for (size_t i = 0; i < callers.size(); ++i) {
    BenchCaller &c = callers[i];
    c.seen.clear();
    c.at_prompt = false;
    c.key_sent = Steady::now();
    std::string line = text(static_cast<int>(i)) + "\r\n";
    if (c.fd >= 0 && ::send(c.fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
      ::close(c.fd);
      c.fd = -1;
    }
  }
  bench::Report report;
  pump(callers, 60000, [&](Steady::time_point now) {
    bool all = true;
    for (auto &c : callers) {
      if (!c.at_prompt && c.seen.find(answer) != std::string::npos) {
        c.at_prompt = true;
        report.samples.push_back(us(c.key_sent, now) / 1000);
      }
      all = all && (c.at_prompt || c.fd < 0);
    }
    return !all;
  });
  report.count = static_cast<double>(report.samples.size());
  return report;
}

// Until the next command, read what the callers get (nothing, while they sit idle).
bench::Command next_command(std::vector<BenchCaller> &callers, const bench::DriverLink &link) {
  for (int turns = 0; turns < 900; ++turns) {  // a quarter of an hour at the most
    std::vector<pollfd> fds{{link.command_fd(), POLLIN, 0}};
    for (auto &c : callers) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 1000) < 0) break;
    if (fds[0].revents) return link.read_command();
    for (size_t i = 1; i < fds.size(); ++i) {
      unsigned char buffer[8192];
      ssize_t n = fds[i].revents & POLLIN ? ::recv(fds[i].fd, buffer, sizeof buffer, 0) : -1;
      if (n > 0) absorb(callers[i - 1], buffer, static_cast<size_t>(n));
      if (n == 0) {
        ::close(callers[i - 1].fd);
        callers[i - 1].fd = -1;
      }
    }
  }
  return {'Q', 0};
}

// One driver process: it does each command for its share of the callers and reports.
int drive(const bench::DriverLink &link, int count, int keys_each) {
  std::vector<BenchCaller> callers, logins;
  int port = 0;
  for (;;) {
    bench::Command command = next_command(callers, link);
    bench::Report report;
    switch (command.what) {
      case 'B':  // the burst: every caller dials at once
        port = command.arg;
        report.samples = dial_to(callers, port, link.share(count), kNamePrompt);
        report.count = static_cast<double>(report.samples.size());
        break;
      case 'F':
        report = flood(callers, keys_each);
        break;
      case 'P':
        report = paced_typing(callers, link, count);
        break;
      case 'N':  // logins: to the password prompt, and wait for the word to give it
        dial_to(logins, port, link.share(command.arg), kNamePrompt);
        report.count =
            send_and_wait(logins, [&](int i) { return login_name(link.place(i)); }, kPasswordPrompt).count;
        break;
      case 'G':
        report = send_and_wait(logins, [](int) { return kLoginPassword; }, kMenu);
        break;
      case 'H':
        for (auto *group : {&callers, &logins}) {
          for (auto &c : *group)
            if (c.fd >= 0) ::close(c.fd);
          group->clear();
        }
        break;
      default:
        return 0;
    }
    link.report(report);
  }
}

// ---- The parent's side: the board, the commands and the figures. ----

// The board's log is a pipe here: a full one would hold the board up.
struct Board {
  live::NodeProcess &process;
  std::set<pid_t> helpers;  // its processes before any caller came (the browser's gateway, the spawners)
  void drain() { process.output(); }
};

// Every driver does a command; its merged report, or nothing after ms (said on stderr).
std::optional<bench::Report> ask(bench::DriverProcesses &drivers, Board &board, bench::Command command, int ms,
                                 const std::function<void()> &tick = {}, int tick_ms = 20) {
  drivers.send(command);
  auto report = drivers.gather(ms, [&] {
    board.drain();
    if (tick) tick();
  }, tick_ms);
  if (!report) std::fprintf(stderr, "board_bench: the drivers did not answer '%c' in time\n", command.what);
  if (report) std::sort(report->samples.begin(), report->samples.end());
  return report;
}

// Wait until the board has no call left; false after ms.
bool calls_gone(Board &board, int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (!calls_of(board.process.pid(), board.helpers).empty()) {
    if (Steady::now() >= deadline) return false;
    board.drain();
    ::poll(nullptr, 0, 100);
  }
  return true;
}

// The figures the summary holds.
struct Figures {
  int callers = 0;
  double burst_p99_ms = -1, idle_board = -1, idle_all = -1, login_peak_mib = -1, login_peak_pss_mib = -1;
  double echo_ansi = -1, echo_utf8 = -1;
};

// The memory of the board and of each idle call.
void print_memory(Board &board) {
  auto board_memory = memory_kb(board.process.pid());
  long rss_total = 0, pss_total = 0, rss_max = 0;
  std::vector<pid_t> calls = calls_of(board.process.pid(), board.helpers);
  for (pid_t pid : calls) {
    auto [rss, pss] = memory_kb(pid);
    rss_total += rss;
    pss_total += pss;
    rss_max = std::max(rss_max, rss);
  }
  if (!calls.empty())
    std::printf("idle node process (%zu): RSS mean %.1f MiB (max %.1f), PSS mean %.1f MiB\n", calls.size(),
                rss_total / 1024.0 / static_cast<double>(calls.size()), rss_max / 1024.0,
                pss_total / 1024.0 / static_cast<double>(calls.size()));
  std::printf("board process: RSS %.1f MiB, PSS %.1f MiB\n", board_memory.first / 1024.0,
              board_memory.second / 1024.0);
}

// CPU the board and its processes spend per second while every caller waits
// at the prompt and nobody types, over a few seconds.
void idle_cpu(Board &board, Figures &figures) {
  constexpr int kSeconds = 20;  // two of the calls' ten-second signs of life
  pid_t pid = board.process.pid();
  std::vector<pid_t> children = tree_of(pid);
  children.erase(children.begin());  // the board itself, counted on its own
  auto total = [&] {
    double all = 0;
    for (pid_t child : children) all += cpu_ms(child);
    return all;
  };
  double board_before = cpu_ms(pid), children_before = total();
  auto start = Steady::now();
  for (int i = 0; i < kSeconds; ++i) {
    ::poll(nullptr, 0, 1000);
    board.drain();
  }
  double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  figures.idle_board = (cpu_ms(pid) - board_before) / seconds;
  figures.idle_all = figures.idle_board + (total() - children_before) / seconds;
  std::printf("idle CPU with %d callers at the prompt: board %.2f ms a second, board and all its processes %.2f ms"
              " a second\n",
              figures.callers, figures.idle_board, figures.idle_all);
}

// The burst, the idle board, and the echo with everyone typing.
bool callers_at_the_prompt(bench::DriverProcesses &drivers, Board &board, Figures &figures, int port) {
  double board_cpu_before = cpu_ms(board.process.pid());
  auto burst = ask(drivers, board, {'B', port}, 90000);
  if (!burst) return false;
  const auto &connect_ms = burst->samples;
  // The calls are new, so what they have used is what the way to the prompt cost them.
  std::vector<pid_t> calls = calls_of(board.process.pid(), board.helpers);
  double calls_cpu = 0;
  for (pid_t call : calls) calls_cpu += cpu_ms(call);
  std::printf("callers at the first prompt: %zu of %d (the board's CPU for them: %.1f ms; the calls' own: %.1f ms a"
              " call)\n",
              connect_ms.size(), figures.callers, cpu_ms(board.process.pid()) - board_cpu_before,
              calls.empty() ? 0 : calls_cpu / static_cast<double>(calls.size()));
  figures.burst_p99_ms = percentile(connect_ms, 0.99);
  std::printf("all dialling at once, connect to first prompt: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
              percentile(connect_ms, 0.5), figures.burst_p99_ms, connect_ms.empty() ? 0 : connect_ms.back());
  print_memory(board);
  idle_cpu(board, figures);

  auto typed = ask(drivers, board, {'F', 0}, 150000);
  if (!typed) return false;
  const auto &latency_us = typed->samples;
  std::printf("keys typed: %.0f, echoed: %zu\n", typed->count, latency_us.size());
  std::printf("key to echo with %d callers typing: median %.2f ms, p99 %.2f ms, max %.2f ms\n", figures.callers,
              percentile(latency_us, 0.5) / 1000, percentile(latency_us, 0.99) / 1000,
              latency_us.empty() ? 0 : latency_us.back() / 1000);
  if (!latency_us.empty())
    std::printf("echo bytes per key (letter and Backspace): %.2f\n",
                typed->bytes / static_cast<double>(latency_us.size()));

  auto paced = ask(drivers, board, {'P', 0}, 60000);
  if (!paced) return false;
  std::printf("key to echo with %d callers typing ten keys a second each: median %.2f ms, p99 %.2f ms, max %.2f ms"
              " (%zu keys)\n",
              figures.callers, percentile(paced->samples, 0.5) / 1000, percentile(paced->samples, 0.99) / 1000,
              paced->samples.empty() ? 0 : paced->samples.back() / 1000, paced->samples.size());
  return ask(drivers, board, {'H', 0}, 30000) && calls_gone(board, 60000);
}

// kLogins callers at the password prompt give the right one at the same
// moment; the peak of the memory of the board and all its processes until
// all are in: as a sum of RSS (shared pages counted in each process) and of
// PSS (shared pages split among the processes that share them).
bool logins_at_once(bench::DriverProcesses &drivers, Board &board, Figures &figures) {
  auto ready = ask(drivers, board, {'N', kLogins}, 90000);
  if (!ready) return false;
  pid_t root = board.process.pid();
  std::vector<pid_t> tree = tree_of(root);
  auto sum = [&] {
    std::pair<long, long> kb{0, 0};
    for (pid_t pid : tree) {
      auto [rss, pss] = memory_kb(pid);
      kb.first += std::max(0L, rss);
      kb.second += std::max(0L, pss);
    }
    return kb;
  };
  std::pair<long, long> before = sum(), peak = before;
  auto walked = Steady::now();
  auto in = ask(drivers, board, {'G', 0}, 90000, [&] {
    if (Steady::now() - walked > std::chrono::milliseconds(100)) {  // a walk of /proc is dear: now and then
      tree = tree_of(root);
      walked = Steady::now();
    }
    auto now = sum();
    peak = {std::max(peak.first, now.first), std::max(peak.second, now.second)};
  }, 2);
  if (!in) return false;
  figures.login_peak_mib = peak.first / 1024.0;
  figures.login_peak_pss_mib = peak.second / 1024.0;
  std::printf("%d right passwords at once: %.0f of %d logged in, password to menu median %.0f ms, max %.0f ms\n",
              kLogins, in->count, kLogins, percentile(in->samples, 0.5), in->samples.empty() ? 0 : in->samples.back());
  std::printf("  the board's processes (%zu): RSS summed %.0f MiB before the passwords, peak %.0f MiB;"
              " PSS summed %.0f MiB before, peak %.0f MiB\n",
              tree.size(), before.first / 1024.0, figures.login_peak_mib, before.second / 1024.0,
              figures.login_peak_pss_mib);
  if (ready->count < kLogins) std::printf("  (only %.0f reached the password prompt)\n", ready->count);
  return ask(drivers, board, {'H', 0}, 30000) && calls_gone(board, 60000);
}

// The chat's echo on node 1 of the board, for both kinds of terminal, both sides typing.
void chat_echo(const std::filesystem::path &board_dir, Figures &figures) {
  for (const char *terminal : {"ansi", "xterm"}) {
    std::optional<bench::ChatEcho> echo = bench::chat_echo(board_dir, terminal);
    if (!echo) continue;
    std::printf("chat echo bytes per key, terminal %s: caller typing %.2f, sysop typing %.2f, both interleaved %.2f\n",
                terminal, echo->caller_typing, echo->sysop_typing, echo->both_typing);
    (std::string(terminal) == "ansi" ? figures.echo_ansi : figures.echo_utf8) = echo->both_typing;
  }
}

// The goals for a number of callers: the burst's goal tightens with the
// larger board, and a figure with no goal at a count (-1) gets no verdict.
struct Goals {
  int callers;
  double idle_board_ms, idle_all_ms, burst_p99_ms;
};
constexpr Goals kGoals[] = {{300, 5, 20, 150}, {999, -1, -1, 100}};

// The goals set for this many callers; all unset when none are.
Goals goals_for(int callers) {
  for (const Goals &g : kGoals)
    if (g.callers == callers) return g;
  return {callers, -1, -1, -1};
}

// One line of the summary: a figure, its goal (at most goal, or below it when
// strict) and whether it is met; without a goal, the figure alone.
void summary_line(const char *what, double value, const char *unit, double goal, bool strict = false) {
  char goal_text[32] = "none";
  if (goal >= 0) std::snprintf(goal_text, sizeof goal_text, "%s %g %s", strict ? "<" : "<=", goal, unit);
  if (value < 0) {
    std::printf("  %-52s %12s  goal %s\n", what, "not measured", goal_text);
    return;
  }
  const char *verdict = goal < 0 ? "" : (strict ? value < goal : value <= goal) ? "met" : "MISSED";
  std::printf("  %-52s %7.2f %-4s  goal %-14s %s\n", what, value, unit, goal_text, verdict);
}

// Every figure against its goal, in one block to read or copy.
void print_summary(const Figures &f, size_t drivers, const std::string &load_before) {
  std::printf("\nSummary: %d callers from %zu driver processes; load average %s at the start, %s at the end\n",
              f.callers, drivers, load_before.c_str(), load_average().c_str());
  Goals goals = goals_for(f.callers);
  if (goals.burst_p99_ms < 0) std::printf("  (goals are set for 300 and 999 callers; none for %d)\n", f.callers);
  summary_line("idle CPU of the board, callers at the prompt", f.idle_board, "ms/s", goals.idle_board_ms);
  summary_line("idle CPU of the board and its calls", f.idle_all, "ms/s", goals.idle_all_ms);
  summary_line("burst, all dialling at once, to the prompt, p99", f.burst_p99_ms, "ms", goals.burst_p99_ms);
  summary_line("peak memory of 40 logins at once (RSS summed)", f.login_peak_mib, "MiB", 1024, true);
  summary_line("peak memory of 40 logins at once (PSS summed)", f.login_peak_pss_mib, "MiB", 1024, true);
  summary_line("chat echo bytes per key, both typing, ansi (CP437)", f.echo_ansi, "", -1);
  summary_line("chat echo bytes per key, both typing, xterm (UTF-8)", f.echo_utf8, "", -1);
}
}  // namespace

int main(int argc, char **argv) {
  // As many drivers as processors unless told: fewer measure their own turns in the flood's echo.
  int processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<long> args = bench::numbers_or_exit(argc, argv, kUsage, {300, 20, std::clamp(processors, 2, 16)});
  Figures figures;
  figures.callers = static_cast<int>(std::min(args[0], 100000L));
  int keys_each = static_cast<int>(std::min(args[1], 100000L));
  int driver_count = static_cast<int>(std::clamp(args[2], 1L, 64L));
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
  setrlimit(RLIMIT_NOFILE, &files);
  signal(SIGPIPE, SIG_IGN);
  std::string load_before = load_average();
  // The drivers first, while this process has one thread and nothing open but its pipes.
  bench::DriverProcesses drivers(driver_count, [&](const bench::DriverLink &link) {
    return drive(link, figures.callers, keys_each);
  });
  if (drivers.size() != static_cast<size_t>(driver_count)) {
    std::fprintf(stderr, "board_bench: could not start %d drivers\n", driver_count);
    return 1;
  }
  std::vector<live::Account> accounts{bench::kChatSysop, bench::kChatCaller};
  for (int i = 0; i < kLogins; ++i) accounts.push_back({login_name(i), kLoginPassword, 10});
  auto board_dir = live::make_board("board-bench", accounts);
  live::set_host_setting(board_dir, "Nodes", std::to_string(std::max(figures.callers, kLogins)));
  live::set_host_setting(board_dir, "IdleSeconds", "0");
  bool ok = false;
  {
    live::NodeProcess process(board_dir, "board");
    if (process.port() <= 0) {
      std::fprintf(stderr, "the board did not start:\n%s\n", process.output().c_str());
      drivers.quit();
      std::filesystem::remove_all(board_dir);
      return 1;
    }
    auto helpers = children_of(process.pid());
    Board board{process, std::set<pid_t>(helpers.begin(), helpers.end())};
    ok = callers_at_the_prompt(drivers, board, figures, process.port()) && logins_at_once(drivers, board, figures);
    drivers.quit();
    process.stop();
  }
  chat_echo(board_dir, figures);  // on a node of its own, once the board is down
  print_summary(figures, static_cast<size_t>(driver_count), load_before);
  std::filesystem::remove_all(board_dir);
  return ok ? 0 : 1;
}
