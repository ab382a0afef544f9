// A call that ends under a module, for modules built as a module's maker
// may build one (tests/modules): the host ends it without its end passing
// through the module's frames, runs nothing more of the module, and drops
// what the module left half done.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/services/module_loader.h"
#include "platform/services/node.h"
#include "platform/services/scripted_run.h"
#include "tests/test_waits.h"

namespace fs = std::filesystem;
using platform::Node;

namespace {
// A board of its own with ABRUPT.DAT as a finished rewrite left it.
struct AbruptBoard {
  AbruptBoard() {
    fs::remove_all(sysdir);
    fs::create_directories(sysdir);
    std::ofstream(sysdir / "ABRUPT.DAT") << "whole\n";
  }
  ~AbruptBoard() { fs::remove_all(sysdir); }
  // Run the module with the keys given; what it showed goes to shown.
  Node::End run(const std::string &module, const std::vector<std::string> &args,
                const std::vector<std::string> &keys, int *result, std::string *shown) {
    platform::NodeSetup setup;
    setup.sysdir = sysdir;
    setup.module_folder = fs::path(WENDA_BUILD_DIR) / "test_modules";
    platform::ScriptFeed feed(keys, platform::Charset::Utf8);
    platform::VirtualClock clock(0);
    platform::NodeObserver observer;
    Node node(setup, clock, feed, observer);
    Node::End end = node.run(module, args, result);
    std::string row = node.caller_screen().row_text(0);
    *shown = row.substr(0, row.find_last_not_of(' ') + 1);
    EXPECT_EQ(node.module(), "") << module << ": every run the node started is over";
    EXPECT_FALSE(node.in_sysop_key()) << module << ": the handler's key is no longer being served";
    return end;
  }
  // The files of the board but its node folders.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(sysdir))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
  }
  fs::path sysdir = fs::temp_directory_path() / ("wenda-boundary-" + std::to_string(::getpid()));
};

// The end of the call in a host wait, in a handler the host called from that
// wait, and in a module started by one that catches everything. A throw
// through them would end the process at the C module's frame, which has no
// unwind tables, or be taken by the catch-all, which would run on after it.
TEST(ModuleBoundary, ACallEndedUnderAModuleLeavesItWithoutUnwindingIt) {
  struct {
    const char *module;
    std::vector<std::string> args, keys;
    Node::End end;
    const char *shown;
  } cases[] = {
      {"ABRUPT", {}, {}, Node::End::CallerGone, "waiting"},
      {"ABRUPT", {"alt"}, {"alt:H"}, Node::End::HungUp, "waitinghanging up"},
      {"CATCH_ALL", {}, {"alt:H"}, Node::End::HungUp, "waitinghanging up"},
  };
  for (const auto &c : cases) {
    AbruptBoard board;
    int result = -1;
    std::string shown;
    EXPECT_EQ(board.run(c.module, c.args, c.keys, &result, &shown), c.end) << c.module;
    EXPECT_EQ(shown, c.shown) << c.module << ": nothing of the module ran after the end";
    EXPECT_EQ(result, -1) << c.module << ": the module never returned";
    EXPECT_EQ(slurp(board.sysdir / "ABRUPT.DAT"), "whole\n") << c.module << ": the half rewrite is not installed";
    EXPECT_EQ(board.files(), std::vector<std::string>{"ABRUPT.DAT"}) << c.module << ": nor left beside it";
  }
}

// After calls that ended under it, the same module in the same process runs
// to its end and finishes what it began.
TEST(ModuleBoundary, AModuleRunsWholeAfterCallsThatEndedUnderIt) {
  AbruptBoard board;
  int result = -1;
  std::string shown;
  EXPECT_EQ(board.run("ABRUPT", {"alt"}, {"alt:H"}, &result, &shown), Node::End::HungUp);
  EXPECT_EQ(board.run("CATCH_ALL", {}, {}, &result, &shown), Node::End::CallerGone);
  EXPECT_EQ(board.run("ABRUPT", {}, {"r:x"}, &result, &shown), Node::End::Returned);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(shown, "waitingresumed");
  EXPECT_EQ(slurp(board.sysdir / "ABRUPT.DAT"), "half and whole\n");
}
// Every slot of the host's table is filled: a module calls any of them.
TEST(ModuleBoundary, EverySlotOfTheHostTableIsFilled) {
  const auto &table = platform::host_operation_table();
  void (*const *slots)(void) = reinterpret_cast<void (*const *)(void)>(&table);
  for (int i = 0; i < HOST_OPERATION_COUNT; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

// The loader refuses a module built against a longer table, naming both
// sizes, and runs nothing of it; the modules of this build it takes.
TEST(ModuleBoundary, AModuleThatWantsMoreOperationsIsRefused) {
  fs::path folder = fs::path(WENDA_BUILD_DIR) / "test_modules";
  std::string error;
  EXPECT_EQ(platform::load_module(folder, "TOO_NEW", error), nullptr);
  EXPECT_EQ(error, "too_new.so was built against " + std::to_string(HOST_OPERATION_COUNT + 1) +
                       " host operations; this host has " + std::to_string(HOST_OPERATION_COUNT) +
                       ": build the module against this host's host/host.h");
  AbruptBoard board;
  int result = -1;
  std::string shown;
  EXPECT_EQ(board.run("TOO_NEW", {}, {}, &result, &shown), Node::End::Returned);
  EXPECT_EQ(result, -1) << "its entry never ran";
  for (const char *name : {"ABRUPT", "CATCH_ALL"}) EXPECT_NE(platform::load_module(folder, name, error), nullptr) << error;
  EXPECT_NE(platform::load_module(fs::path(WENDA_BUILD_DIR) / "modules", "WENDACHAT", error), nullptr) << error;
}
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_do_recoverable_leak_check();
#endif

// A module that holds heap memory across the ending call loses it, as the
// interface says; under the sanitizers the leak is seen, so a module of ours
// that broke the rule would fail the sanitized suite. The call itself ends
// cleanly either way. In a child, so the leak is not this test's.
TEST(ModuleBoundary, HeapHeldAcrossTheEndingCallIsLostAndSeen) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AbruptBoard board;
    int result = -1;
    std::string shown;
    bool clean = board.run("HOLDS_HEAP", {}, {}, &result, &shown) == Node::End::CallerGone && shown == "holding";
    int leaked = 0;
#if defined(__SANITIZE_ADDRESS__)
    leaked = __lsan_do_recoverable_leak_check();
#endif
    _exit(!clean ? 1 : leaked ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the sanitizer saw the lost memory";
#else
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the call ended cleanly";
#endif
}
}  // namespace
