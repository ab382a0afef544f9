// The memory a burst of logins takes: N processes (as the board's call
// processes) check the right password at the same moment, and the sum of
// their resident memory is sampled until the last is done. Once with the
// board's password-check slots, once with every hash run at once as a
// board without them would.
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/user_base.h"

namespace fs = std::filesystem;

namespace {
// A process's resident memory in KiB, 0 once it is gone.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// One burst: the peak of the children's summed memory in MiB, and the seconds until all were in.
// Without slots each child verifies unbounded_hash itself, as the board's own check did before.
std::pair<double, double> burst(const fs::path &board, int callers, bool slots, const std::string &unbounded_hash) {
  int go[2];
  if (pipe(go) != 0) return {0, 0};
  std::vector<pid_t> children;
  for (int i = 0; i < callers; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      std::string error;
      auto users = platform::UserBase::open(board, error);
      auto account = users ? users->find("Carla Caller") : std::nullopt;
      char byte;
      if (!account || read(go[0], &byte, 1) != 0) _exit(2);
      bool right = slots ? users->password_matches(*account, "carla-pass")
                         : crypto_pwhash_str_verify(unbounded_hash.c_str(), "carla-pass", 10) == 0;
      _exit(right ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(go[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every child at its start line
  auto start = std::chrono::steady_clock::now();
  close(go[1]);
  long peak = 0;
  size_t left = children.size();
  while (left > 0) {
    long sum = 0;
    for (pid_t pid : children) sum += resident_kib(pid);
    peak = std::max(peak, sum);
    left = 0;
    for (pid_t &pid : children)
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) ++left;
      else pid = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {peak / 1024.0, seconds};
}
}  // namespace

int main(int argc, char **argv) {
  int callers = argc > 1 ? std::stoi(argv[1]) : 40;
  fs::path board = fs::temp_directory_path() / ("wenda-login-bench-" + std::to_string(::getpid()));
  fs::create_directories(board);
  std::string error;
  {
    auto users = platform::UserBase::open(board, error);
    if (!users || !users->create("Carla Caller", "carla-pass", 10, HOST_FLAG_ANSI, "utf8")) {
      std::fprintf(stderr, "login_bench: %s\n", error.c_str());
      return 1;
    }
  }
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, "carla-pass", 10, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE))
    return 1;
  auto [bounded, bounded_s] = burst(board, callers, true, hash);
  auto [unbounded, unbounded_s] = burst(board, callers, false, hash);
  std::printf("%d right passwords at once, peak memory of their processes together:\n", callers);
  std::printf("  %d checks at a time (the board):  %7.0f MiB, all in after %.2f s\n", platform::kPasswordChecksAtOnce,
              bounded, bounded_s);
  std::printf("  every check at once (no slots):  %7.0f MiB, all in after %.2f s\n", unbounded, unbounded_s);
  fs::remove_all(board);
  return 0;
}
