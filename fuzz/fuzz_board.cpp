// The fuzz targets' board and module runs.
#define WENDA_MODULE
#include "fuzz/fuzz_board.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "app/board_init.h"
#include "platform/base/clock.h"
#include "platform/services/scripted_run.h"

namespace fs = std::filesystem;

namespace fuzz {
namespace {
// Boards live in memory where there is a tmpfs: a target writes files at every run.
fs::path scratch_root() {
  std::error_code ec;
  fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  return base / ("wenda-fuzz-" + std::to_string(::getpid()));
}

// The folder made once per process: the defaults and a board to damage.
struct Scratch {
  fs::path root = scratch_root();
  fs::path defaults = root / "defaults";
  fs::path board = root / "board";
  Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
    std::string error;
    if (!app::init_board(defaults, error)) {
      std::fprintf(stderr, "fuzz: cannot make the default board: %s\n", error.c_str());
      std::abort();
    }
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Scratch &scratch() {
  static Scratch s;
  return s;
}

// Tuesday 2026-12-22 14:30 UTC, in milliseconds: inside the default paging hours.
int64_t start_ms() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 22;
  t.tm_hour = 14;
  t.tm_min = 30;
  return static_cast<int64_t>(timegm(&t)) * 1000;
}

// What a call showed, for whoever writes a key script (FUZZ_TRACE=1).
void trace(const ModuleRun &run, const platform::Node &node, platform::Node::End end) {
  std::fprintf(stderr, "---- %s, %zu key items, end %d\n", run.name, run.keys.size(), static_cast<int>(end));
  for (int r = 0; r < platform::kRows; ++r)
    std::fprintf(stderr, "%s|%s\n", node.caller_screen().row_text(r).c_str(), node.local_screen().row_text(r).c_str());
}

// The body of the run in progress.
std::function<void()> &current_body() {
  static std::function<void()> body;
  return body;
}

// The module entry of run_body: bind the host, run the body.
int body_entry(int, char **, const HostOperationTable *ops, HostValueBlock *values) {
  HostBind(ops, values);
  current_body()();
  return 0;
}
}  // namespace

void fail(const char *what, const char *file, int line) {
  std::fprintf(stderr, "fuzz: broken promise at %s:%d: %s\n", file, line, what);
  std::abort();
}

const fs::path &board() { return scratch().board; }

void reset_board() {
  Scratch &s = scratch();
  std::error_code ec;
  // libFuzzer's timer signal may interrupt a copy: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(s.board, ec);
    fs::copy(s.defaults, s.board, fs::copy_options::recursive, ec);
    if (!ec) return;
  }
  if (ec) {
    std::fprintf(stderr, "fuzz: cannot copy the default board: %s\n", ec.message().c_str());
    std::abort();
  }
}

void put_file(std::string_view relative, std::string_view bytes) {
  fs::path path = board() / fs::path(std::string(relative));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

platform::Node::End run_module(const ModuleRun &run) {
  platform::NodeSetup setup;
  setup.sysdir = board();
  if (run.setup) run.setup(setup);
  platform::ScriptFeed feed(run.keys, setup.charset);
  platform::VirtualClock clock(start_ms());
  platform::NodeObserver observer;
  platform::Node node(setup, clock, run.feed ? *run.feed : feed, observer);
  platform::Node::End end = node.run_entry(run.entry, run.name, run.args, nullptr);
  if (run.after) run.after(node);
  if (std::getenv("FUZZ_TRACE")) trace(run, node, end);
  return end;
}

platform::Node::End run_body(std::function<void()> body, const std::vector<std::string> &keys,
                             std::function<void(platform::Node &)> after, platform::KeyFeed *feed) {
  current_body() = std::move(body);
  return run_module({body_entry, "FUZZ", {}, keys, {}, std::move(after), feed});
}

}  // namespace fuzz
