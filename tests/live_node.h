// Test peers for live nodes: a board made with `wendahost init`, a
// `wendahost node` process with a pipe for the sysop's keys, and a caller of
// our own that speaks raw telnet and renders what it receives in libvterm.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace live {

// A fresh board with accounts: name, password, level.
struct Account {
  std::string name, password;
  int level;
};
std::filesystem::path make_board(const std::string &tag, const std::vector<Account> &accounts);
// Set a key of WENDAHOST.INI.
void set_host_setting(const std::filesystem::path &board, const std::string &key, const std::string &value);
// A message from Carla Caller to the sysop, "About the files", posted in the board's message base.
bool post_for_sysop(const std::filesystem::path &board, const std::string &text);
// Whether every folder above the build lets other users through, so that a
// test may run the built program as a user of its own ("" when so, else the
// folder that keeps them out: a clone in a folder only its owner may enter).
std::string build_closed_to_others();
// A text as one shell word.
std::string quote(const std::string &text);
// Run a shell command; its standard output.
std::string run_command(const std::string &command, const std::string &input = "");
std::string wendahost();
// The level and flags of an account as `wendahost user list` shows them; -1 each when it is not listed.
struct ListedAccount {
  int level = -1;
  long flags = -1;
};
ListedAccount listed_account(const std::filesystem::path &board, const std::string &name);
long account_flags(const std::filesystem::path &board, const std::string &name);

// `wendahost node` on a loopback port the system picks; run_as, when given,
// is the command that runs it as another user (setpriv ...).
class NodeProcess {
 public:
  explicit NodeProcess(const std::filesystem::path &board, const std::string &command = "node", int node = 1,
                       const std::vector<std::string> &run_as = {});
  // A node or board on the listen options given (--listen ... and the others), not loopback's port 0.
  NodeProcess(const std::filesystem::path &board, const std::string &command, const std::vector<std::string> &listen);
  ~NodeProcess();
  int port() const { return port_; }
  int ssh_port() const { return ssh_port_; }
  int web_port() const { return web_port_; }
  // Keys on the sysop's console (the process's standard input).
  void console_keys(const std::string &bytes);
  // Everything it printed so far.
  const std::string &output();
  // SIGTERM and wait; true when it ended by itself with status 0.
  bool stop();
  bool wait_output(const std::string &text, int ms);
  // Wait until the output holds text n times.
  bool wait_output_times(const std::string &text, int n, int ms);
  // Wait until n calls are over.
  bool wait_calls_over(int n, int ms = 20000) { return wait_output_times("Call over", n, ms); }
  pid_t pid() const { return pid_; }

 private:
  void start(const std::filesystem::path &board, const std::string &command, std::vector<std::string> args);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int port_ = 0, ssh_port_ = 0, web_port_ = 0;
  std::string output_;
};

// How an SSH caller's OpenSSH client logs in.
struct SshLogin {
  std::string user;
  std::string password;  // typed by sshpass; "" for none
  std::string key_file;  // an identity to offer; "" for none
  std::string host = "127.0.0.1";
};

// A caller over raw telnet whose terminal is libvterm; or OpenSSH's client
// on a pseudo-terminal whose output libvterm renders the same way.
class Caller {
 public:
  explicit Caller(int port, const std::string &terminal_type = "xterm", int rows = 25,
                  const std::string &host = "127.0.0.1");
  Caller(int ssh_port, const SshLogin &login, const std::string &terminal_type = "xterm", int rows = 25);
  // Any client program on a pseudo-terminal of rows x 80 (the Debian telnet client, OpenSSH's).
  Caller(const std::vector<std::string> &client, const std::string &terminal_type, int rows = 25);
  // The window changes size: the SSH client's pty (so the client reports it),
  // or a telnet client's, told in a window size message.
  void resize(int rows, int columns = 80);
  // A telnet caller's window of fewer than 80 columns, told in its window size (call before the first pump).
  void set_columns(int columns);
  // The SSH client's exit status once it has ended; -1 while it runs.
  int client_status(int ms = 10000);
  ~Caller();
  Caller(const Caller &) = delete;
  Caller &operator=(const Caller &) = delete;
  // Data bytes for the node (0xFF escaped) or raw bytes as they stand.
  void type(const std::string &text);
  void send_raw(const std::string &bytes);
  // Read for up to ms; false when the line closed.
  bool pump(int ms);
  // Wait until the screen shows text; false after ms.
  bool wait_for(const std::string &text, int ms = 10000);
  bool wait_closed(int ms = 10000);
  bool closed() const { return fd_ < 0; }
  int fd() const { return fd_; }  // the connection (or the client's pty), for a bench's socket options
  std::string screen() const;        // all rows, '\n' after each
  std::string row(int row) const;    // from 1, trailing blanks cut
  int foreground(int column, int row) const;  // ANSI index + 8 when bold; from 1
  std::pair<int, int> cursor() const;         // column and row of the terminal's cursor, from 1
  size_t bytes_received() const { return received_; }
  // Wait until at least total data bytes have come; false after ms.
  bool wait_received(size_t total, int ms);
  void hang_up();

 private:
  bool read_once(int ms);
  void data(const std::string &bytes);
  void telnet(const unsigned char *bytes, size_t n);
  void reply(unsigned char verb, unsigned char option);

  int fd_ = -1;
  pid_t client_ = -1;  // the SSH client, when the line is its pty
  int client_status_ = -1;
  std::string terminal_type_;
  int rows_;
  int columns_ = 80;
  VTerm *vt_ = nullptr;
  VTermScreen *screen_ = nullptr;
  enum { Data, Iac, Verb, Sb, SbIac } state_ = Data;
  unsigned char verb_ = 0;
  std::string sb_;
  size_t received_ = 0;
};

// Name and password at the login prompts; false when a prompt did not come.
bool log_in(Caller &caller, const std::string &name, const std::string &password, const std::string &enter = "\r\n");
// Log in and wait for the host menu.
bool to_menu(Caller &caller, const std::string &name, const std::string &password);

}  // namespace live
