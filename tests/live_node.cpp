// Test peers for live nodes.
#include "tests/live_node.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <thread>

#include <vterm.h>

#include "platform/base/net_address.h"
#include "platform/terminal/cp437.h"
#include "platform/storage/ini_file.h"
#include "platform/storage/message_base.h"

namespace fs = std::filesystem;

namespace live {

// The first folder from the build up that others may not pass through.
std::string build_closed_to_others() {
  for (std::filesystem::path p = std::filesystem::absolute(WENDA_BUILD_DIR); ; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) return p.string();
    if (p == p.root_path() || p.empty()) return "";
  }
}
namespace {
using Steady = std::chrono::steady_clock;

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char BINARY = 0, OPT_ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

// Milliseconds left until a deadline.
int left_ms(Steady::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}
}  // namespace

// Quote a text for the shell.
std::string quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The wendahost of this build.
std::string wendahost() { return std::string(WENDA_BUILD_DIR) + "/wendahost"; }

// The level and flags columns of the account's line in `wendahost user list`.
ListedAccount listed_account(const fs::path &board, const std::string &name) {
  std::istringstream in(run_command(wendahost() + " user --sysdir " + quote(board.string()) + " list"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + " ", 0) != 0) continue;
    std::istringstream fields(line.substr(name.size()));
    ListedAccount account;
    std::string flags;
    fields >> account.level >> flags;
    account.flags = std::stol(flags, nullptr, 16);
    return account;
  }
  return {};
}

// The flags column alone.
long account_flags(const fs::path &board, const std::string &name) { return listed_account(board, name).flags; }

// Run a command with text on its standard input.
std::string run_command(const std::string &command, const std::string &input) {
  std::string tmp = (fs::temp_directory_path() / ("wenda-in-" + std::to_string(getpid()) + "-" +
                                                  std::to_string(Steady::now().time_since_epoch().count())))
                        .string();
  FILE *f = std::fopen(tmp.c_str(), "w");
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
  std::string out;
  FILE *pipe = popen((command + " < " + quote(tmp) + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pipe) pclose(pipe);
  fs::remove(tmp);
  return out;
}

// A board in a fresh temporary folder with the accounts given.
fs::path make_board(const std::string &tag, const std::vector<Account> &accounts) {
  fs::path board = fs::temp_directory_path() / ("wenda-live-" + tag + "-" + std::to_string(getpid()));
  fs::remove_all(board);
  run_command(wendahost() + " init " + quote(board.string()));
  for (const Account &a : accounts)
    run_command(wendahost() + " user --sysdir " + quote(board.string()) + " add " + quote(a.name) + " --level " +
                    std::to_string(a.level),
                a.password + "\n");
  return board;
}

// One key of the board's host settings.
void set_host_setting(const fs::path &board, const std::string &key, const std::string &value) {
  platform::ini_write_value(board / "WENDAHOST.INI", key, value);
}

bool post_for_sysop(const std::filesystem::path &board, const std::string &text) {
  platform::MessageBase base(board / "MESSAGES.DB");
  platform::StoredMessage m;
  m.area = 1;
  m.from = "Carla Caller";
  m.to = "The Sysop";
  m.subject = "About the files";
  m.date = "2026-12-24 10:00:00";
  m.text = text;
  return base.post(m) > 0;
}

// Start the node and learn its port from the first lines it prints.
NodeProcess::NodeProcess(const fs::path &board, const std::string &command, int node,
                         const std::vector<std::string> &run_as) {
  std::vector<std::string> args = run_as;
  args.insert(args.end(), {wendahost(), command, "--sysdir", board.string()});
  if (command == "node") args.insert(args.end(), {"--node", std::to_string(node)});
  if (command == "node" || command == "board")
    args.insert(args.end(), {"--listen", "127.0.0.1:0", "--ssh-listen", "127.0.0.1:0", "--web-listen", "127.0.0.1:0"});
  start(board, command, args);
}

// The same on the addresses given.
NodeProcess::NodeProcess(const fs::path &board, const std::string &command, const std::vector<std::string> &listen) {
  std::vector<std::string> args = {wendahost(), command, "--sysdir", board.string()};
  args.insert(args.end(), listen.begin(), listen.end());
  start(board, command, args);
}

// Run it; a node or board is ready once it tells where the browser page is.
void NodeProcess::start(const fs::path &, const std::string &command, std::vector<std::string> args) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    setenv("TERM", "dumb", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  std::string ready = "Browser page on http";  // http:// or https://
  if ((command == "node" || command == "board") && wait_output(ready, 20000)) {
    std::smatch m;
    // The first address of each: 127.0.0.1:PORT or [::1]:PORT.
    const std::string address = "(?:[0-9.]+|\\[[0-9a-f:.]+\\]):([0-9]+)";
    if (std::regex_search(output_, m, std::regex("listens on " + address))) port_ = std::stoi(m[1]);
    if (std::regex_search(output_, m, std::regex("SSH on " + address))) ssh_port_ = std::stoi(m[1]);
    if (std::regex_search(output_, m, std::regex("https?://" + address + "/"))) web_port_ = std::stoi(m[1]);
  }
}

// A node never outlives its test.
NodeProcess::~NodeProcess() { stop(); }

// Bytes typed on the sysop's console.
void NodeProcess::console_keys(const std::string &bytes) {
  if (in_ >= 0 && ::write(in_, bytes.data(), bytes.size()) < 0) {
  }
}

// Collect what is there to read.
const std::string &NodeProcess::output() {
  char buffer[4096];
  ssize_t n;
  while (out_ >= 0 && (n = ::read(out_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<size_t>(n));
  return output_;
}

// Wait until the output holds text.
bool NodeProcess::wait_output(const std::string &text, int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (output().find(text) != std::string::npos) return true;
    if (left_ms(deadline) == 0) return false;
    pollfd p{out_, POLLIN, 0};
    poll(&p, 1, std::min(100, left_ms(deadline)));
  }
}

// Count where text stands in the output, as more of it comes.
bool NodeProcess::wait_output_times(const std::string &text, int n, int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int count = 0;
    for (size_t at = output().find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++count;
    if (count >= n) return true;
    if (left_ms(deadline) == 0) return false;
    pollfd p{out_, POLLIN, 0};
    poll(&p, 1, std::min(100, left_ms(deadline)));
  }
}

// Ask the node to stop; it must end within a few seconds.
bool NodeProcess::stop() {
  if (pid_ <= 0) return false;
  kill(pid_, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  output();
  pid_ = -1;
  close(in_);
  close(out_);
  in_ = out_ = -1;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The terminal and the size it tells take the width.
void Caller::set_columns(int columns) {
  columns_ = columns;
  vterm_set_size(vt_, rows_, columns);
}

// Dial the node.
namespace {
// A client program on a new pty of rows x 80 with TERM set; its pid, the pty's master in master.
pid_t start_on_pty(std::vector<std::string> args, const std::string &terminal_type, int rows, int &master) {
  winsize size{static_cast<unsigned short>(rows), 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", terminal_type.c_str(), 1);
    unsetenv("SSH_AUTH_SOCK");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}
}  // namespace

Caller::Caller(int port, const std::string &terminal_type, int rows, const std::string &host)
    : terminal_type_(terminal_type), rows_(rows) {
  vt_ = vterm_new(rows, 80);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  std::string error;
  fd_ = platform::connect_to(platform::ListenAddress{host, port}, error);
}

// Start OpenSSH's client on a pseudo-terminal of rows x 80.
Caller::Caller(int ssh_port, const SshLogin &login, const std::string &terminal_type, int rows)
    : terminal_type_(terminal_type), rows_(rows) {
  vt_ = vterm_new(rows, 80);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  std::vector<std::string> args;
  if (!login.password.empty()) args = {"sshpass", "-p", login.password};
  for (const char *a : {"ssh", "-F", "/dev/null", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                        "-o", "LogLevel=ERROR", "-o", "ConnectTimeout=20", "-o", "NumberOfPasswordPrompts=1", "-tt"})
    args.push_back(a);
  if (login.key_file.empty()) {
    args.insert(args.end(), {"-o", "PubkeyAuthentication=no"});
  } else {
    args.insert(args.end(), {"-i", login.key_file, "-o", "IdentitiesOnly=yes", "-o", "PasswordAuthentication=no",
                             "-o", "KbdInteractiveAuthentication=no"});
  }
  args.insert(args.end(), {"-p", std::to_string(ssh_port), "-l", login.user, login.host});
  client_ = start_on_pty(args, terminal_type, rows, fd_);
}

// Any client on a pty.
Caller::Caller(const std::vector<std::string> &client, const std::string &terminal_type, int rows)
    : terminal_type_(terminal_type), rows_(rows) {
  vt_ = vterm_new(rows, 80);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  client_ = start_on_pty(client, terminal_type, rows, fd_);
}

// A new size for the window: the SSH client's pty, whose client tells the
// server, or the telnet client's own window size message.
void Caller::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  if (client_ > 0) {
    if (fd_ >= 0) ioctl(fd_, TIOCSWINSZ, &size);
    return;
  }
  send_raw({char(IAC), char(SB), char(NAWS), 0, char(columns_), 0, char(rows_), char(IAC), char(SE)});
}

// Wait for the SSH client to end and give its exit status.
int Caller::client_status(int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (client_ > 0 && client_status_ < 0) {
    int status = 0;
    pid_t got = waitpid(client_, &status, WNOHANG);
    if (got == client_) {
      client_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (left_ms(deadline) == 0) break;
    if (fd_ >= 0) pump(50);
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return client_status_;
}

// Hang up and free the terminal; an SSH client still running is ended.
Caller::~Caller() {
  hang_up();
  if (client_ > 0 && client_status_ < 0) {
    kill(client_, SIGTERM);
    waitpid(client_, nullptr, 0);
  }
  vterm_free(vt_);
}

// Close the line from the caller's side.
void Caller::hang_up() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Data bytes, 0xFF doubled as telnet wants.
void Caller::type(const std::string &text) {
  if (client_ > 0) return send_raw(text);  // a pty: keys as they are
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (static_cast<unsigned char>(c) == IAC) escaped += c;
  }
  send_raw(escaped);
}

// Bytes on the line as they stand.
void Caller::send_raw(const std::string &bytes) {
  if (fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) < 0) hang_up();
}

// Answer an option the way a capable client does.
void Caller::reply(unsigned char verb, unsigned char option) {
  std::string out;
  bool ours = option == NAWS || option == TTYPE || option == BINARY || option == SGA;
  if (verb == DO) out = {char(IAC), char(ours ? WILL : WONT), char(option)};
  if (verb == WILL) out = {char(IAC), char(option == OPT_ECHO || option == SGA || option == BINARY ? DO : DONT), char(option)};
  send_raw(out);
  if (verb == DO && option == NAWS) {
    std::string naws = {char(IAC), char(SB), char(NAWS), 0, char(columns_), 0, char(rows_), char(IAC), char(SE)};
    send_raw(naws);
  }
}

// Telnet commands out of the stream, data into the terminal.
void Caller::telnet(const unsigned char *bytes, size_t n) {
  std::string plain;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = bytes[i];
    switch (state_) {
      case Data:
        if (b == IAC) state_ = Iac;
        else plain += static_cast<char>(b);
        break;
      case Iac:
        if (b == IAC) { plain += static_cast<char>(b); state_ = Data; }
        else if (b == SB) { sb_.clear(); state_ = Sb; }
        else if (b >= WILL) { verb_ = b; state_ = Verb; }
        else state_ = Data;
        break;
      case Verb:
        reply(verb_, b);
        state_ = Data;
        break;
      case Sb:
        if (b == IAC) state_ = SbIac;
        else sb_ += static_cast<char>(b);
        break;
      case SbIac:
        if (b == SE) {
          if (sb_.size() >= 2 && static_cast<unsigned char>(sb_[0]) == TTYPE && sb_[1] == 1)
            send_raw(std::string{char(IAC), char(SB), char(TTYPE), 0} + terminal_type_ + std::string{char(IAC), char(SE)});
          state_ = Data;
        } else {
          sb_ += static_cast<char>(b);
          state_ = Sb;
        }
        break;
    }
  }
  data(plain);
}

// Data bytes into the terminal emulator.
void Caller::data(const std::string &bytes) {
  received_ += bytes.size();
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

// One read of what arrives within ms; false when nothing came or the line closed.
bool Caller::read_once(int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&p, 1, ms) <= 0) return false;
  unsigned char buffer[8192];
  ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n <= 0) {
    hang_up();
    return false;
  }
  if (client_ > 0)
    data(std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(n)));
  else
    telnet(buffer, static_cast<size_t>(n));
  return true;
}

// Read what arrives within ms.
bool Caller::pump(int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (read_once(left_ms(deadline)) && left_ms(deadline) > 0) {
  }
  return fd_ >= 0;
}

// Read until the screen shows text.
bool Caller::wait_for(const std::string &text, int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (screen().find(text) != std::string::npos) return true;
    if (fd_ < 0 || left_ms(deadline) == 0) return false;
    pump(std::min(50, left_ms(deadline)));
  }
}

// Read until that many data bytes have come.
bool Caller::wait_received(size_t total, int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (received_ < total && read_once(left_ms(deadline))) {
  }
  return received_ >= total;
}

// Read until the node closes the line.
bool Caller::wait_closed(int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (fd_ >= 0 && left_ms(deadline) > 0) pump(left_ms(deadline));
  return fd_ < 0;
}

// Name and password at the login prompts, with the line end given.
bool log_in(Caller &caller, const std::string &name, const std::string &password, const std::string &enter) {
  if (!caller.wait_for("Your name:")) return false;
  caller.type(name + enter);
  if (!caller.wait_for("Password:")) return false;
  caller.type(password + enter);
  return true;
}

// Log in and wait for the host menu.
bool to_menu(Caller &caller, const std::string &name, const std::string &password) {
  return log_in(caller, name, password, "\r\n") && caller.wait_for("[W] WendaChat");
}

// One row of the rendered terminal.
std::string Caller::row(int r) const {
  std::string out;
  for (int c = 0; c < columns_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
    platform::utf8_append(out, cell.chars[0] ? cell.chars[0] : U' ');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every row of the rendered terminal.
std::string Caller::screen() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) out += row(r) + "\n";
  return out;
}

// The foreground colour index of a cell, + 8 when bold.
int Caller::foreground(int column, int r) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{r - 1, column - 1}, &cell);
  int index = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : -1;
  return index + (cell.attrs.bold ? 8 : 0);
}

// Where the terminal's cursor stands.
std::pair<int, int> Caller::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1};
}

}  // namespace live
