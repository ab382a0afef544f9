// The board beside the servers a sysop would otherwise run, on loopback:
// inetutils telnetd (started per connection, as inetd starts it), OpenSSH's
// sshd, and websockify in front of that telnetd. Each peer runs raw_echo for
// a session, which echoes a key as the board echoes at its name prompt, so
// only the server in front differs. For each transport, both sides: connect
// to the first prompt (median of several sessions; over SSH the board's is its
// menu, and keys are typed at its reason prompt), key to echo (median and
// p99, a letter and a Backspace in turn), the server's CPU a key (every
// process of its tree, every thread), and the memory a session adds (PSS of
// the processes it brought: PSS, RSS and the pages written that no other
// process shares, over a few sessions open side by side, so that what each
// side's sessions share among themselves is split as it is on a busy board).
// Then the ratio board / peer of each figure.
// Rounds take turns (board, peer, then peer, board) so that a load that
// comes and goes falls on both sides; the figures are the rounds' medians,
// with the range of each ratio over the rounds. A peer that is not
// installed is skipped, said so.
//   build/bench/peer_bench [KEYS [SESSIONS [ROUNDS]]] [telnet] [ssh] [web]
#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/chat_echo.h"
#include "bench/proc_tree.h"
#include "tests/live_node.h"
#include "tests/ws_test_client.h"

namespace fs = std::filesystem;

namespace {
using Steady = std::chrono::steady_clock;
const char kUsage[] =
    "usage: peer_bench [KEYS [SESSIONS [ROUNDS]]] [telnet] [ssh] [web]\n"
    "  the board against inetutils telnetd, OpenSSH's sshd and websockify (where installed), each\n"
    "  peer running raw_echo: connect to prompt over SESSIONS sessions (10), key to echo and CPU a\n"
    "  key over KEYS keys (400), memory a session (PSS, RSS and private dirty, 4 sessions open at once);\n"
    "  ROUNDS rounds (1), board and peer in turn (A B B A),\n"
    "  each figure the rounds' median; then the ratio board / peer of each figure and its range over\n"
    "  the rounds. Naming transports measures only those.\n";
const std::string kPrompt = "Your name: ";
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// One session, whatever carries it: keys out, data in.
struct Session {
  std::function<void(const std::string &)> type;
  std::function<std::string(int ms)> read;  // the data that came within ms
};

// What one side measures on one transport.
constexpr int kMemorySessions = 4;  // open at once while memory is read

struct Figures {
  double connect_ms = -1, echo_p50_us = -1, echo_p99_us = -1, cpu_us_per_key = -1;
  double pss_kb = -1, rss_kb = -1, dirty_kb = -1;  // a session, kMemorySessions open
};

// A server under test: the processes whose CPU and memory are its, and a way to open a session.
struct Server {
  std::string name;
  std::function<std::vector<pid_t>()> roots;
  std::function<std::optional<Session>()> open;  // at the first prompt, or nothing
};

double elapsed_us(Steady::time_point since) {
  return std::chrono::duration<double, std::micro>(Steady::now() - since).count();
}

// Every process of the servers' trees.
std::set<pid_t> processes(const Server &server) {
  std::set<pid_t> all;
  for (pid_t root : server.roots())
    for (pid_t pid : bench::tree_of(root)) all.insert(pid);
  return all;
}

double cpu_of(const std::set<pid_t> &pids) {
  double ms = 0;
  for (pid_t pid : pids) ms += bench::cpu_ms(pid);
  return ms;
}

// Read until the data holds text; false after ms.
bool read_until(Session &s, const std::string &text, int ms = 10000) {
  std::string seen;
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (seen.find(text) == std::string::npos && Steady::now() < deadline) seen += s.read(50);
  return seen.find(text) != std::string::npos;
}

// A session, tried once more a second later when the first try fails: the
// same account's call before may still be ending on a busy machine, and the
// board takes one call an account. t0 is when the try that got through began.
std::optional<Session> open_session(const Server &server, Steady::time_point &t0) {
  t0 = Steady::now();
  if (std::optional<Session> s = server.open()) return s;
  std::printf("  %s: a session did not open; once more\n", server.name.c_str());
  ::poll(nullptr, 0, 1000);
  t0 = Steady::now();
  return server.open();
}

// Connect to prompt over sessions one after another, then key to echo, CPU and memory on one more.
Figures measure(const Server &server, int keys, int sessions) {
  Figures f;
  std::vector<double> connect;
  Steady::time_point t0;
  for (int i = 0; i < sessions; ++i) {
    std::optional<Session> s = open_session(server, t0);
    if (!s) {
      std::printf("  %s: no session (%d opened)\n", server.name.c_str(), i);
      return f;
    }
    connect.push_back(elapsed_us(t0) / 1000);
  }
  ::poll(nullptr, 0, 500);  // the closed sessions' processes leave
  std::set<pid_t> before = processes(server);
  std::vector<Session> open;  // side by side at their prompts; the keys go to the first
  for (int i = 0; i < kMemorySessions; ++i) {
    std::optional<Session> s = open_session(server, t0);
    if (!s) {
      std::printf("  %s: no session (%d open side by side)\n", server.name.c_str(), i);
      return f;
    }
    open.push_back(std::move(*s));
  }
  ::poll(nullptr, 0, 300);
  long pss = 0, rss = 0, dirty = 0;
  for (pid_t pid : processes(server)) {
    if (before.count(pid)) continue;
    auto [r, p] = bench::memory_kb(pid);
    pss += std::max(0L, p);
    rss += std::max(0L, r);
    dirty += std::max(0L, bench::private_dirty_kb(pid));
  }
  Session *s = &open.front();
  std::set<pid_t> during = processes(server);
  double cpu_before = cpu_of(during);
  std::vector<double> echo;
  for (int i = 0; i < keys; ++i) {
    bool letter = i % 2 == 0;
    auto t0 = Steady::now();
    s->type(letter ? "a" : "\x7f");
    size_t want = letter ? 1 : 3, got = 0;
    while (got < want && elapsed_us(t0) < 5e6) got += s->read(5000).size();
    echo.push_back(elapsed_us(t0));
  }
  f.cpu_us_per_key = (cpu_of(during) - cpu_before) * 1000 / keys;
  f.connect_ms = bench::quantile(connect, 0.5);
  f.echo_p50_us = bench::quantile(echo, 0.5);
  f.echo_p99_us = bench::quantile(echo, 0.99);
  f.pss_kb = static_cast<double>(pss) / kMemorySessions;
  f.rss_kb = static_cast<double>(rss) / kMemorySessions;
  f.dirty_kb = static_cast<double>(dirty) / kMemorySessions;
  return f;
}

// ---- Telnet: the tests' caller, a libvterm terminal that answers every option. ----

// A telnet session on a port, at its first prompt.
std::optional<Session> telnet_line(int port) {
  auto caller = std::make_shared<live::Caller>(port);
  // Its answers to the server's options go at once: held back until the first one is
  // acknowledged, they would wait out the server's delayed ACK, some 40 ms, on both sides alike.
  int one = 1;
  setsockopt(caller->fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Byte by byte, not in the tests' steps of 50 ms, so the prompt is timed as it comes.
  auto deadline = Steady::now() + std::chrono::seconds(10);
  while (caller->screen().find(kPrompt.substr(0, 9)) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0 || !caller->wait_received(caller->bytes_received() + 1, static_cast<int>(left))) return std::nullopt;
  }
  auto seen = std::make_shared<size_t>(caller->bytes_received());
  return Session{[caller](const std::string &k) { caller->type(k); },
                 [caller, seen](int ms) {
                   caller->wait_received(*seen + 1, ms);
                   caller->pump(0);
                   std::string got(caller->bytes_received() - *seen, '?');
                   *seen = caller->bytes_received();
                   return got;
                 }};
}

// ---- The browser's way: WebSocket frames; behind websockify they carry telnet. ----

// Telnet's options out of the data; the answers to send back (every option refused but echo and SGA).
std::string telnet_plain(const std::string &in, std::string &answers) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b != IAC || i + 1 >= in.size()) {
      out += in[i];
      continue;
    }
    auto verb = static_cast<unsigned char>(in[i + 1]);
    if (verb == IAC) {
      out += in[++i];
    } else if (verb == SB) {
      while (i + 1 < in.size() && !(static_cast<unsigned char>(in[i]) == IAC && static_cast<unsigned char>(in[i + 1]) == SE)) ++i;
      ++i;
    } else if (verb >= WILL && i + 2 < in.size()) {
      auto option = static_cast<unsigned char>(in[i + 2]);
      bool take = option == 1 || option == 3;
      unsigned char reply = verb == DO ? WONT : verb == WILL ? (take ? DO : DONT) : 0;
      if (reply) answers += std::string{char(IAC), char(reply), char(option)};
      i += 2;
    } else {
      ++i;
    }
  }
  return out;
}

// A WebSocket session at its first prompt; telnet is spoken over it when told.
std::optional<Session> web_line(int port, const std::string &protocol, bool telnet) {
  auto client = std::make_shared<wstest::Client>(port, protocol);
  if (!client->ok()) return std::nullopt;
  Session s{[client](const std::string &k) { client->frame(2, k); },
            [client, telnet](int ms) {
              std::string payload = client->next_payload(ms);
              if (!telnet) return payload;
              std::string answers, plain = telnet_plain(payload, answers);
              if (!answers.empty()) client->frame(2, answers);
              return plain;
            }};
  if (!read_until(s, kPrompt.substr(0, 9))) return std::nullopt;
  return s;
}

// ---- SSH through libssh's client. ----

// An SSH session at its first data: a password, or a key when the password is empty.
std::optional<Session> ssh_line(int port, const std::string &user, const std::string &password,
                                   const std::string &key_file, const std::string &first, const std::string &then = "",
                                   const std::string &prompt = "") {
  auto session = std::shared_ptr<ssh_session_struct>(ssh_new(), [](ssh_session s) {
    ssh_disconnect(s);
    ssh_free(s);
  });
  ssh_session s = session.get();
  int verbosity = SSH_LOG_NOLOG;
  ssh_options_set(s, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
  ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  if (ssh_connect(s) != SSH_OK) return std::nullopt;
  int auth = SSH_AUTH_DENIED;
  if (!password.empty()) {
    auth = ssh_userauth_password(s, nullptr, password.c_str());
  } else {
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(key_file.c_str(), nullptr, nullptr, nullptr, &key) == SSH_OK)
      auth = ssh_userauth_publickey(s, nullptr, key);
    ssh_key_free(key);
  }
  if (auth != SSH_AUTH_SUCCESS) return std::nullopt;
  ssh_channel channel = ssh_channel_new(s);
  if (ssh_channel_open_session(channel) != SSH_OK || ssh_channel_request_pty_size(channel, "xterm", 80, 25) != SSH_OK ||
      ssh_channel_request_shell(channel) != SSH_OK)
    return std::nullopt;
  auto held = std::shared_ptr<ssh_channel_struct>(channel, [session](ssh_channel c) { ssh_channel_free(c); });
  Session out{[held](const std::string &k) { ssh_channel_write(held.get(), k.data(), static_cast<uint32_t>(k.size())); },
              [held](int ms) {
                char buffer[4096];
                int n = ssh_channel_read_timeout(held.get(), buffer, sizeof buffer, 0, ms);
                return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
              }};
  if (!read_until(out, first)) return std::nullopt;
  if (!then.empty()) {  // the board's SSH caller lands at its menu: on to a prompt that echoes
    out.type(then);
    if (!read_until(out, prompt)) return std::nullopt;
  }
  return out;
}

// ---- The peers' processes. ----

// A free loopback port.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof sa;
  ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length);
  ::close(fd);
  return ntohs(sa.sin_port);
}

// Wait until a port takes connections; false after ms.
bool port_open(int port, int ms) {
  for (auto deadline = Steady::now() + std::chrono::milliseconds(ms); Steady::now() < deadline;) {
    int fd = wstest::dial(port);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    ::poll(nullptr, 0, 50);
  }
  return false;
}

// A process of the bench's, stopped (its group) when the bench ends.
struct Child {
  pid_t pid = -1;
  Child() = default;
  explicit Child(std::function<void()> body) {
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a bench stopped short leaves no server behind
      body();
      _exit(127);
    }
  }
  Child(Child &&o) noexcept : pid(o.pid) { o.pid = -1; }
  Child &operator=(Child &&o) noexcept {
    std::swap(pid, o.pid);
    return *this;
  }
  ~Child() {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// inetd's part for telnetd: accept, and start telnetd on the connection.
[[noreturn]] void inetd(int port, const std::string &raw_echo) {
  signal(SIGCHLD, SIG_IGN);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) _exit(1);
  for (;;) {
    int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    if (fork() == 0) {
      dup2(c, 0), dup2(c, 1), dup2(c, 2);
      if (c > 2) ::close(c);
      ::close(fd);
      execl("/usr/sbin/telnetd", "telnetd", "-h", "-E", raw_echo.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    ::close(c);
  }
}

// Run a command line through the shell, quietly; its status.
int run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// sshd's own folder: its host key, the bench's client key, its settings.
std::optional<fs::path> sshd_folder(const fs::path &tmp, int port, const std::string &raw_echo) {
  fs::path dir = tmp / "sshd";
  fs::create_directories(dir);
  fs::create_directories("/run/sshd");
  if (run("ssh-keygen -q -t ed25519 -N '' -f " + (dir / "host").string()) != 0 ||
      run("ssh-keygen -q -t ed25519 -N '' -f " + (dir / "client").string()) != 0)
    return std::nullopt;
  fs::copy_file(dir / "client.pub", dir / "authorized_keys");
  std::ofstream config(dir / "sshd_config");
  config << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (dir / "host").string()
         << "\nPidFile " << (dir / "sshd.pid").string() << "\nAuthorizedKeysFile " << (dir / "authorized_keys").string()
         << "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
            "PermitRootLogin yes\nLogLevel ERROR\nForceCommand "
         << raw_echo << "\n";
  return dir;
}

// What a file holds ("" when it cannot be read).
std::string bench_file_text(const fs::path &file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string user_name() {
  const char *user = std::getenv("USER");
  return user ? user : (getuid() == 0 ? "root" : "");
}

// One figure of a side's rounds.
using Field = double Figures::*;

// The median over the rounds of one figure; -1 when a round lacks it.
double median_of(const std::vector<Figures> &rounds, Field field) {
  std::vector<double> v;
  for (const Figures &f : rounds) {
    if (f.*field < 0) return -1;
    v.push_back(f.*field);
  }
  return v.empty() ? -1 : bench::quantile(v, 0.5);
}

// The ratio of the board's figure to the peer's: of the medians, and its range over the rounds.
void print_pair(const char *what, const std::vector<Figures> &ours, const std::vector<Figures> &peer,
                const std::string &peer_name) {
  auto line = [&](const char *figure, Field field, const char *unit) {
    double a = median_of(ours, field), b = median_of(peer, field);
    if (a < 0 || b <= 0) return (void)std::printf("  %-26s board %9.1f %-3s  %-12s %9s\n", figure, a, unit, peer_name.c_str(), "-");
    std::printf("  %-26s board %9.1f %-3s  %-12s %9.1f %-3s  ratio %.2fx", figure, a, unit, peer_name.c_str(), b, unit,
                a / b);
    if (ours.size() > 1 && ours.size() == peer.size()) {
      double low = 1e18, high = 0;
      for (size_t i = 0; i < ours.size(); ++i) {
        double r = ours[i].*field / (peer[i].*field);
        low = std::min(low, r), high = std::max(high, r);
      }
      std::printf(" (rounds %.2f-%.2f)", low, high);
    }
    std::printf("\n");
  };
  std::printf("%s\n", what);
  line("connect to prompt (p50)", &Figures::connect_ms, "ms");
  line("key to echo (p50)", &Figures::echo_p50_us, "us");
  line("key to echo (p99)", &Figures::echo_p99_us, "us");
  line("server CPU a key", &Figures::cpu_us_per_key, "us");
  line("memory a session (PSS)", &Figures::pss_kb, "kB");
  line("memory a session (RSS)", &Figures::rss_kb, "kB");
  line("private dirty a session", &Figures::dirty_kb, "kB");
}

// Board and peer in turn over the rounds (A B B A ...); the peer's side empty when it has none.
void compare(const char *what, const Server &board, const std::optional<Server> &peer, const std::string &peer_name,
             int keys, int sessions, int rounds) {
  std::vector<Figures> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    bool board_first = round % 2 == 0;
    if (board_first) ours.push_back(measure(board, keys, sessions));
    if (peer) theirs.push_back(measure(*peer, keys, sessions));
    if (!board_first) ours.push_back(measure(board, keys, sessions));
  }
  print_pair(what, ours, theirs, peer_name);
}
}  // namespace

int main(int argc, char **argv) {
  // The transports named go; the numbers before them are the bench's.
  std::set<std::string> named;
  std::vector<char *> numbers{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "telnet" || word == "ssh" || word == "web")
      named.insert(word);
    else
      numbers.push_back(argv[i]);
  }
  std::vector<long> args =
      bench::numbers_or_exit(static_cast<int>(numbers.size()), numbers.data(), kUsage, {400, 10, 1});
  int keys = static_cast<int>(std::min(args[0], 100000L)), sessions = static_cast<int>(std::min(args[1], 1000L));
  int rounds = static_cast<int>(std::min(args[2], 100L));
  auto wanted = [&](const std::string &transport) { return named.empty() || named.count(transport) > 0; };
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path tmp = fs::temp_directory_path() / ("wenda-peer-bench-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  std::string raw_echo = (fs::path(WENDA_BUILD_DIR) / "bench" / "raw_echo").string();
  std::string user = user_name();

  // The peers first, forked while this process has one thread.
  bool have_telnetd = fs::exists("/usr/sbin/telnetd"), have_sshd = fs::exists("/usr/sbin/sshd");
  bool have_websockify = run("command -v websockify") == 0;
  int telnetd_port = free_port(), sshd_port = free_port(), websockify_port = free_port();
  Child telnetd, sshd, websockify;
  if (have_telnetd) telnetd = Child([&] { inetd(telnetd_port, raw_echo); });
  std::optional<fs::path> sshd_dir = have_sshd ? sshd_folder(tmp, sshd_port, raw_echo) : std::nullopt;
  if (sshd_dir) {
    std::string config = (*sshd_dir / "sshd_config").string(), log = (*sshd_dir / "sshd.log").string();
    sshd = Child([&] {
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1), dup2(out, 2);
      execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", config.c_str(), static_cast<char *>(nullptr));
    });
  }
  if (have_websockify && have_telnetd) {
    std::string listen = "127.0.0.1:" + std::to_string(websockify_port), target = "127.0.0.1:" + std::to_string(telnetd_port);
    websockify = Child([&] {
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1), dup2(null, 2);
      execlp("websockify", "websockify", listen.c_str(), target.c_str(), static_cast<char *>(nullptr));
    });
  }

  auto board = live::make_board("peer-bench", {{"Carla Caller", "carla-pass", 10}});
  live::set_host_setting(board, "IdleSeconds", "0");
  live::set_host_setting(board, "Nodes", "8");  // room for the sessions of the memory reading and those still leaving
  live::set_host_setting(board, "MultipleLogins", "Yes");  // the SSH sessions read side by side are one account's
  live::NodeProcess ours(board, "board");
  if (ours.port() <= 0) {
    std::fprintf(stderr, "the board did not start:\n%s\n", ours.output().c_str());
    return 1;
  }
  std::vector<pid_t> board_roots{ours.pid()};
  std::printf("%d keys and %d sessions a transport and round, %d round%s, loopback, memory over %d sessions open at once;"
              " the board's figures first, then the peer's\n",
              keys, sessions, rounds, rounds == 1 ? "" : "s", kMemorySessions);

  // Telnet.
  if (wanted("telnet")) {
    Server board_telnet{"board telnet", [&] { return board_roots; }, [&] { return telnet_line(ours.port()); }};
    std::optional<Server> peer;
    if (have_telnetd && port_open(telnetd_port, 5000))
      peer = Server{"telnetd", [&] { return std::vector<pid_t>{telnetd.pid}; }, [&] { return telnet_line(telnetd_port); }};
    else
      std::printf("  (inetutils telnetd is not installed: apt-get install inetutils-telnetd)\n");
    compare("telnet", board_telnet, peer, "telnetd", keys, sessions, rounds);
  }

  // SSH.
  if (wanted("ssh")) {
    Server board_ssh{"board ssh", [&] { return board_roots; }, [&] {
                       return ssh_line(ours.ssh_port(), "Carla Caller", "carla-pass", "", "Goodbye", "w",
                                       "Enter reason to chat");
                     }};
    std::optional<Server> peer;
    if (sshd_dir && port_open(sshd_port, 5000)) {
      std::string key = (*sshd_dir / "client").string();
      peer = Server{"sshd", [&] { return std::vector<pid_t>{sshd.pid}; },
                    [&, key] { return ssh_line(sshd_port, user, "", key, kPrompt.substr(0, 9)); }};
    } else {
      std::printf("  (OpenSSH's sshd is not installed or did not start: apt-get install openssh-server)\n");
      if (sshd_dir) std::printf("%s", bench_file_text(*sshd_dir / "sshd.log").c_str());
    }
    compare("ssh", board_ssh, peer, "sshd", keys, sessions, rounds);
  }

  // The browser's WebSocket.
  if (wanted("web")) {
    Server board_web{"board websocket", [&] { return board_roots; },
                     [&] { return web_line(ours.web_port(), "wenda-caller", false); }};
    std::optional<Server> peer;
    if (websockify.pid > 0 && port_open(websockify_port, 10000))
      peer = Server{"websockify", [&] { return std::vector<pid_t>{websockify.pid, telnetd.pid}; },
                    [&] { return web_line(websockify_port, "binary", true); }};
    else
      std::printf("  (websockify or telnetd is not installed: apt-get install websockify inetutils-telnetd)\n");
    compare("websocket", board_web, peer, "websockify", keys, sessions, rounds);
  }

  ours.stop();
  fs::remove_all(board);
  fs::remove_all(tmp);
  return 0;
}
