// The whole board under load: N callers (250 unless told) connected at
// once on loopback, each typing at its name prompt. Prints the time from
// connect to the first prompt (the burst: median, p99), the memory of the
// board and of its call processes (RSS and PSS), the CPU the board and its
// calls spend while every caller sits idle at the prompt, key-to-echo latency
// (median, p99) with every caller typing, and echo bytes per key.
//   build/bench/board_bench [CALLERS] [KEYS_PER_CALLER]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "tests/live_node.h"
#include "tests/ws_test_client.h"

namespace {
using Steady = std::chrono::steady_clock;
constexpr unsigned char IAC = 255, DO = 253, WILL = 251, SB = 250, SE = 240, TTYPE = 24;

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
  if (c.seen.size() > 4096) c.seen.erase(0, c.seen.size() - 64);
}

// Resident and proportional memory of a process in kB.
std::pair<long, long> memory_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0, rss = -1, pss = -1;
  std::string unit;
  while (in >> key) {
    if (key == "Rss:" && in >> value >> unit) rss = value;
    else if (key == "Pss:" && in >> value >> unit) pss = value;
    else in.ignore(1 << 20, '\n');
  }
  return {rss, pss};
}

// The children of a process.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  DIR *proc = opendir("/proc");
  while (dirent *e = proc ? readdir(proc) : nullptr) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) out.push_back(pid);
  }
  if (proc) closedir(proc);
  return out;
}

// The CPU time a process has used, in milliseconds (the scheduler's own
// count, finer than the clock ticks of /proc/PID/stat); 0 once it is gone.
double cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  return in >> ns ? ns / 1e6 : 0;
}

// CPU the board and its calls spend per second while every caller waits at
// the prompt and nobody types, over a few seconds.
void idle_cpu(pid_t board, int count) {
  constexpr int kSeconds = 20;  // two of the calls' ten-second signs of life
  std::vector<pid_t> calls = children_of(board);
  auto total = [&] {
    double all = 0;
    for (pid_t pid : calls) all += cpu_ms(pid);
    return all;
  };
  double board_before = cpu_ms(board), calls_before = total();
  auto start = Steady::now();
  ::poll(nullptr, 0, kSeconds * 1000);
  double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  double board_ms = (cpu_ms(board) - board_before) / seconds, calls_ms = (total() - calls_before) / seconds;
  std::printf("idle CPU with %d callers at the prompt: board %.2f ms a second, board and all its calls %.2f ms a"
              " second\n",
              count, board_ms, board_ms + calls_ms);
}

// A percentile of sorted figures.
double percentile(const std::vector<double> &sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

// Read what every socket has, until the condition holds for all or the time is out;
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
      if (n == 0) callers[i].fd = -1;
    }
    if (!step(now)) return;
  }
}
// People type a few keys a second, not as fast as echoes come back: every
// caller types ten keys a second for three seconds, the callers spread over
// the tenth of a second, and each key's echo is timed.
void paced_typing(std::vector<BenchCaller> &callers, int count) {
  constexpr auto kEvery = std::chrono::milliseconds(100);
  constexpr int kKeys = 30;
  auto start = Steady::now() + std::chrono::milliseconds(50);
  std::vector<Steady::time_point> next(callers.size());
  std::vector<int> sent(callers.size(), 0);
  for (size_t i = 0; i < callers.size(); ++i) {
    next[i] = start + kEvery * static_cast<long>(i) / static_cast<long>(callers.size());
    callers[i].waiting_echo = false;
  }
  std::vector<double> latency_us;
  pump(callers, 30000, [&](Steady::time_point now) {
    bool busy = false;
    for (size_t i = 0; i < callers.size(); ++i) {
      BenchCaller &c = callers[i];
      if (c.fd < 0 || !c.at_prompt) continue;
      if (c.waiting_echo && !c.seen.empty()) {
        latency_us.push_back(us(c.key_sent, now));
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
  std::sort(latency_us.begin(), latency_us.end());
  std::printf("key to echo with %d callers typing ten keys a second each: median %.2f ms, p99 %.2f ms, max %.2f ms"
              " (%zu keys)\n",
              count, percentile(latency_us, 0.5) / 1000, percentile(latency_us, 0.99) / 1000,
              latency_us.empty() ? 0 : latency_us.back() / 1000, latency_us.size());
}
}  // namespace

int main(int argc, char **argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 250;
  int keys_each = argc > 2 ? std::atoi(argv[2]) : 20;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
  setrlimit(RLIMIT_NOFILE, &files);
  signal(SIGPIPE, SIG_IGN);
  auto board_dir = live::make_board("board-bench", {});
  live::set_host_setting(board_dir, "Nodes", std::to_string(count));
  live::set_host_setting(board_dir, "IdleSeconds", "0");
  live::NodeProcess board(board_dir, "board");
  if (board.port() <= 0) {
    std::fprintf(stderr, "the board did not start:\n%s\n", board.output().c_str());
    return 1;
  }
  std::vector<BenchCaller> callers(static_cast<size_t>(count));
  double board_cpu_before = cpu_ms(board.pid());
  for (auto &c : callers) {
    c.connected = Steady::now();
    c.fd = dial(board.port());
  }
  pump(callers, 60000, [&](Steady::time_point now) {
    board.output();  // the board's log is a pipe here: a full one would hold the board up
    bool all = true;
    for (auto &c : callers) {
      if (!c.at_prompt && c.seen.find("Your name: ") != std::string::npos) {
        c.at_prompt = true;
        c.prompted = now;
        c.seen.clear();
      }
      all = all && (c.at_prompt || c.fd < 0);
    }
    return !all;
  });
  std::vector<double> connect_ms;
  for (auto &c : callers)
    if (c.at_prompt) connect_ms.push_back(us(c.connected, c.prompted) / 1000);
  std::sort(connect_ms.begin(), connect_ms.end());
  std::printf("callers at the first prompt: %zu of %d (the board's CPU for them: %.1f ms)\n", connect_ms.size(),
              count, cpu_ms(board.pid()) - board_cpu_before);
  std::printf("all dialling at once, connect to first prompt: median %.1f ms, p99 %.1f ms, max %.1f ms\n", percentile(connect_ms, 0.5),
              percentile(connect_ms, 0.99), connect_ms.empty() ? 0 : connect_ms.back());

  // Memory of idle nodes, before anyone types.
  auto board_memory = memory_kb(board.pid());
  long rss_total = 0, pss_total = 0, rss_max = 0;
  std::vector<pid_t> calls = children_of(board.pid());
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
  idle_cpu(board.pid(), count);

  // Everyone types: a letter, then its Backspace, each key after the last one's echo.
  std::vector<double> latency_us;
  size_t bytes_before = 0;
  for (auto &c : callers) bytes_before += c.bytes;
  int typed = 0;
  auto send_key = [&](BenchCaller &c, Steady::time_point now) {
    char key = c.keys % 2 == 0 ? static_cast<char>('a' + c.keys / 2 % 26) : '\x08';
    if (::send(c.fd, &key, 1, MSG_NOSIGNAL) != 1) return;
    c.key_sent = now;
    c.waiting_echo = true;
    c.seen.clear();
    ++typed;
  };
  for (auto &c : callers)
    if (c.at_prompt && c.fd >= 0) send_key(c, Steady::now());
  pump(callers, 120000, [&](Steady::time_point now) {
    bool busy = false;
    for (auto &c : callers) {
      if (!c.waiting_echo || c.fd < 0) continue;
      busy = true;
      if (c.seen.empty()) continue;  // the echo is one write: its first byte is the answer
      latency_us.push_back(us(c.key_sent, now));
      c.waiting_echo = false;
      if (++c.keys < keys_each) send_key(c, now);
    }
    return busy;
  });
  size_t bytes_after = 0;
  for (auto &c : callers) bytes_after += c.bytes;
  std::sort(latency_us.begin(), latency_us.end());
  std::printf("keys typed: %d, echoed: %zu\n", typed, latency_us.size());
  std::printf("key to echo with %d callers typing: median %.2f ms, p99 %.2f ms, max %.2f ms\n", count,
              percentile(latency_us, 0.5) / 1000, percentile(latency_us, 0.99) / 1000,
              latency_us.empty() ? 0 : latency_us.back() / 1000);
  if (!latency_us.empty())
    std::printf("echo bytes per key (letter and Backspace): %.2f\n",
                static_cast<double>(bytes_after - bytes_before) / static_cast<double>(latency_us.size()));
  paced_typing(callers, count);
  for (auto &c : callers)
    if (c.fd >= 0) ::close(c.fd);
  board.stop();
  std::filesystem::remove_all(board_dir);
  return 0;
}
