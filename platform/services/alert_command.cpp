// Alert commands run detached: the node forks a short-lived go-between that
// forks the command's keeper and ends, so the node only ever waits for a
// process that exits at once. The keeper runs the program, waits for it up
// to its time limit, stops its whole process group when it runs longer and
// notes a failure in the log. Between fork and exec only async-signal-safe
// calls are made: everything they need is prepared before the fork.
#include "platform/services/alert_command.h"

#include "platform/services/host_settings.h"
#include "platform/base/descriptors.h"
#include "platform/base/system_tree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace fs = std::filesystem;

namespace platform {
namespace {
std::function<std::string(const AlertCommand &)> handed_to;  // set once, in a fenced call

constexpr int kStopGraceTenths = 20;  // after SIGTERM, two seconds before SIGKILL

// What the processes after the fork read; nothing in it is changed there.
struct Prepared {
  std::string program, directory, prefix;
  std::vector<std::string> argv_text, env_text;
  std::vector<char *> argv, envp;
  int log_fd = -1;
  int limit_seconds = 30;
};

// One log line built in place, for a process that may not allocate.
class LogLine {
 public:
  // Add text.
  void add(const char *text) {
    while (*text && used_ < sizeof data_ - 2) data_[used_++] = *text++;
  }
  // Add a number in decimal.
  void add_number(long number) {
    char digits[24];
    int k = 0;
    unsigned long value = number < 0 ? 0ul - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
    do {
      digits[k++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value && k < 23);
    if (number < 0) add("-");
    while (k > 0) {
      char one[2] = {digits[--k], 0};
      add(one);
    }
  }
  // Write the line, with its line end, in one append.
  void write_to(int fd) {
    if (fd < 0) return;
    data_[used_++] = '\n';
    ssize_t ignored = ::write(fd, data_, used_);
    (void)ignored;
  }

 private:
  char data_[512];
  size_t used_ = 0;
};

// "<stamp> [node N] PageCommand <what><number><after>" in the log.
void note(const Prepared &p, int fd, const char *what, long number, const char *after) {
  LogLine line;
  line.add(p.prefix.c_str());
  line.add(what);
  line.add_number(number);
  line.add(after);
  line.write_to(fd);
}

// A pause of a tenth of a second.
void tenth_of_a_second() {
  timespec pause{0, 100 * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

// Signals as a fresh program expects them: none blocked, none ignored.
void default_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int sig : {SIGCHLD, SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2})
    sigaction(sig, &plain, nullptr);
}

// The outcome of a command that ended by itself; success says nothing.
void note_ending(const Prepared &p, int log, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 127)
    note(p, log, "ended with status ", WEXITSTATUS(status), "");
  else if (WIFSIGNALED(status))
    note(p, log, "ended by signal ", WTERMSIG(status), "");
}

// The keeper: run the program, wait up to the limit, stop it past it.
[[noreturn]] void keep_command(const Prepared &p) {
  default_signals();
  int log = p.log_fd >= 0 ? fcntl(p.log_fd, F_DUPFD_CLOEXEC, 10) : -1;
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0)
    for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
  close_from(3, log);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    if (chdir(p.directory.c_str()) != 0) {
      // The system directory went away: the program runs where the node runs.
    }
    execve(p.program.c_str(), p.argv.data(), p.envp.data());
    note(p, log, "could not be started (error ", errno, ")");
    _exit(127);
  }
  if (child < 0) {
    note(p, log, "could not be started (error ", errno, ")");
    _exit(1);
  }
  setpgid(child, child);
  int status = 0;
  for (long tenths = 0; tenths < p.limit_seconds * 10L; ++tenths) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      note_ending(p, log, status);
      _exit(0);
    }
    if (done < 0 && errno != EINTR) _exit(0);
    tenth_of_a_second();
  }
  kill(-child, SIGTERM);
  for (int tenths = 0; tenths < kStopGraceTenths && waitpid(child, &status, WNOHANG) == 0; ++tenths)
    tenth_of_a_second();
  kill(-child, SIGKILL);
  waitpid(child, &status, 0);
  note(p, log, "was stopped after ", p.limit_seconds, " s");
  _exit(0);
}

// Whether a path is a file this process may run.
bool runnable(const fs::path &path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Name of an environment entry "NAME=value".
std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The node's environment with the command's own variables set over it.
std::vector<std::string> command_environment(const AlertCommand &c) {
  std::vector<std::string> out;
  for (char **e = environ; e && *e; ++e) {
    bool replaced = false;
    for (const auto &[name, value] : c.extra) replaced = replaced || entry_name(*e) == name;
    if (!replaced) out.emplace_back(*e);
  }
  for (const auto &[name, value] : c.extra) out.push_back(name + "=" + value);
  return out;
}

// Pointers to each text, ended by a null, as exec wants them.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  for (auto &t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}
}  // namespace

// Blanks split, quotes group, a backslash escapes; nothing else is special.
std::vector<std::string> split_command_line(std::string_view setting, std::string &error) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < setting.size(); ++i) {
    char c = setting[i];
    bool escapes = c == '\\' && i + 1 < setting.size();
    if (quote == '\'') {
      if (c == '\'') quote = 0; else word += c;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else if (escapes && (setting[i + 1] == '"' || setting[i + 1] == '\\')) word += setting[++i];
      else word += c;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      if (c == '\'' || c == '"') quote = c;
      else if (escapes) word += setting[++i];
      else word += c;
    }
  }
  if (quote) {
    error = "a quote is not closed";
    return {};
  }
  if (in_word) words.push_back(word);
  return words;
}

// A slash makes a path (from directory when relative); else the PATH's folders in order.
fs::path find_program(const std::string &name, const fs::path &directory) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) {
    fs::path path = fs::path(name).is_relative() ? directory / name : fs::path(name);
    return runnable(path) ? fs::absolute(path) : fs::path();
  }
  const char *env = std::getenv("PATH");
  std::string folders = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (size_t at = 0; at <= folders.size();) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(at, end - at);
    // An empty or relative entry would mean "wherever the node runs": never searched.
    if (!folder.empty() && folder[0] == '/' && runnable(fs::path(folder) / name)) return fs::path(folder) / name;
    at = end + 1;
  }
  return {};
}

// Prepare everything, fork the go-between, and wait only for it.
std::string start_alert_command(const AlertCommand &c) {
  if (handed_to) return handed_to(c);
  if (c.argv.empty()) return "it names no program";
  fs::path program = find_program(c.argv[0], c.directory);
  if (program.empty()) return "there is no program " + c.argv[0];
  Prepared p;
  p.program = program.string();
  p.directory = c.directory.string();
  p.prefix = c.log_prefix + c.setting + " ";
  p.argv_text = c.argv;
  p.env_text = command_environment(c);
  p.argv = pointers(p.argv_text);
  p.envp = pointers(p.env_text);
  p.limit_seconds = c.time_limit_seconds > 0 ? c.time_limit_seconds : 1;
  p.log_fd = c.log_file.empty() ? -1 : ::open(c.log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  pid_t between = fork();
  if (between == 0) {
    setsid();  // away from the console's terminal and its Ctrl-C
    pid_t keeper = fork();
    if (keeper == 0) keep_command(p);
    _exit(keeper < 0 ? 1 : 0);
  }
  int fork_error = errno;
  if (p.log_fd >= 0) ::close(p.log_fd);
  if (between < 0) return std::string("no process could be made: ") + std::strerror(fork_error);
  int status = 0;
  pid_t done;
  while ((done = waitpid(between, &status, 0)) < 0 && errno == EINTR) {
  }
  // Where the node's children are reaped for it, there is nothing to look at.
  if (done == between && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "no process could be made";
  return "";
}

// WENDA_NODE, WENDA_CALLER, WENDA_REASON, WENDA_BOARD and WENDA_SYSDIR of a page.
std::vector<std::pair<std::string, std::string>> page_alert_environment(const fs::path &sysdir, int node,
                                                                        const std::string &caller,
                                                                        const std::string &reason) {
  std::string board = read_host_settings(sysdir).board_name;
  if (board.empty()) board = sysdir.filename().string();
  if (board.empty()) board = sysdir.parent_path().filename().string();
  return {{"WENDA_NODE", std::to_string(node)},
          {"WENDA_CALLER", caller},
          {"WENDA_REASON", reason},
          {"WENDA_BOARD", board},
          {"WENDA_SYSDIR", sysdir.string()}};
}

// The command a setting names, to run in the system directory.
AlertCommand alert_command_of(const char *setting, const std::string &command, int seconds, const fs::path &sysdir,
                              const std::string &log_prefix, std::vector<std::pair<std::string, std::string>> extra,
                              std::string &error) {
  AlertCommand c;
  c.setting = setting;
  c.argv = split_command_line(command, error);
  c.extra = std::move(extra);
  c.directory = sysdir;
  c.log_file = SystemTree(sysdir).file("SYSTEM.LOG");
  c.log_prefix = log_prefix;
  c.time_limit_seconds = seconds;
  return c;
}

// No alert command from this process any more.
void hand_alert_commands_to(std::function<std::string(const AlertCommand &)> runner) { handed_to = std::move(runner); }

}  // namespace platform
