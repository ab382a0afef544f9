// The board's shared files under stress: writers killed at random moments
// (the old file or the new one, never none; the message base readable), and
// several nodes in separate `wendahost run` processes on one board at once:
// paging (PAGE.MUS rebuilt for every page), posting, and WENDACFG rewriting
// a list that another node reads. Every loop is bounded in count.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/services/scripted_run.h"
#include "platform/base/board_files.h"
#include "platform/storage/ini_file.h"
#include "platform/storage/message_base.h"
#include "tests/live_node.h"
#include "tests/test_directory.h"

namespace fs = std::filesystem;

namespace {
// A board made with `wendahost init` for each test.
class SharedFiles : public testing::Test {
 protected:
  void SetUp() override {
    board_ = fresh_test_directory("wenda-shared");
    live::run_command(live::wendahost() + " init " + board_.string());
  }
  void TearDown() override { fs::remove_all(board_); }
  // One scripted call on a node of a two-node board; its JSON outcome.
  nlohmann::json run(int node, const std::string &user, const std::string &module, const nlohmann::json &keys,
                     const std::string &more = "") {
    std::string out = live::run_command(live::wendahost() + " run --sysdir " + board_.string() + " --node " +
                                        std::to_string(node) + " --nodes 2 --module " + module + " --user '" + user +
                                        "' " + more + " --json --keys '" + keys.dump() + "'");
    nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << out;
    return j;
  }
  fs::path board_;
};

// The events of a run with that op.
std::vector<nlohmann::json> events(const nlohmann::json &run, const std::string &op) {
  std::vector<nlohmann::json> out;
  if (run.is_object())
    for (const auto &e : run["events"])
      if (e["op"] == op) out.push_back(e);
  return out;
}

// The whole text of a file, or "<missing>".
std::string slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two versions of a file's text, large enough that a write takes a while.
std::string version(char tag, size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += std::string(1, tag) + " line " + std::to_string(i) + "\n";
  return text;
}

// A writer that rewrites files and posts messages for ever, as a node would.
[[noreturn]] void write_for_ever(const fs::path &board, const std::string &a, const std::string &b) {
  platform::ScriptFeed feed({}, platform::Charset::Utf8);
  platform::VirtualClock clock(0);
  platform::NodeObserver observer;
  platform::NodeSetup setup;
  setup.sysdir = board;
  platform::Node node(setup, clock, feed, observer);
  std::string list = node.tree().prefix() + "WENDA\\WENDA.CTL";
  for (int i = 0;; ++i) {
    const std::string &text = i % 2 ? a : b;
    platform::replace_file(board / "WENDA/WENDA.HOT", text);
    int h = node.file_open(list.c_str(), HOST_OPEN_REWRITE_TEXT);
    node.file_write(h, text.data(), static_cast<int>(text.size()));
    node.file_close(h);
    platform::ini_write_value(board / "WENDACFG.INI", "User1", i % 2 ? "Anna" : "Bert");
    platform::MessageBase base(board / "MESSAGES.DB");
    platform::StoredMessage m;
    m.text = "message " + std::to_string(i) + "\n" + text.substr(0, 4000);
    base.post(m);
  }
}

// kill -9 at random moments: every rewritten file is the old or the new one,
// the message base opens and reads whole, and a node's start removes what
// the killed rewrites left behind.
TEST_F(SharedFiles, WriterKilledAtRandomLeavesOldOrNewFiles) {
  const std::string a = version('a', 20000), b = version('b', 30000);
  platform::replace_file(board_ / "WENDA/WENDA.HOT", a);
  platform::replace_file(board_ / "WENDA/WENDA.CTL", a);
  platform::ini_write_value(board_ / "WENDACFG.INI", "User1", "Anna");
  std::mt19937 random(20261224);
  size_t messages = 0;
  for (int round = 0; round < 40; ++round) {
    pid_t writer = fork();
    if (writer == 0) write_for_ever(board_, a, b);
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 40000));
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    for (const char *name : {"WENDA/WENDA.HOT", "WENDA/WENDA.CTL"}) {
      std::string now = slurp(board_ / name);
      EXPECT_TRUE(now == a || now == b) << name << " after kill " << round << ": " << now.size() << " bytes";
    }
    std::string user = platform::ini_read_value(board_ / "WENDACFG.INI", "User1");
    EXPECT_TRUE(user == "Anna" || user == "Bert") << user;
    platform::MessageBase base(board_ / "MESSAGES.DB");
    ASSERT_TRUE(base.ok()) << base.error();
    auto all = base.all();
    EXPECT_GE(all.size(), messages);
    messages = all.size();
    for (const auto &m : all) EXPECT_EQ(m.text.rfind("message ", 0), 0u);
  }
  platform::remove_leftovers(board_);
  for (const auto &entry : fs::recursive_directory_iterator(board_)) {
    std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_EQ(name.find(".new"), std::string::npos) << name;
  }
}

// Processes that make a new message base at the same moment all post:
// none is refused as busy while another switches the base to WAL.
TEST_F(SharedFiles, ProcessesMakingTheBaseAtOnceAllPost) {
  for (int round = 0; round < 5; ++round) {
    fs::path file = board_ / ("RACE" + std::to_string(round) + ".DB");
    std::vector<pid_t> posters;
    for (int i = 0; i < 8; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        platform::MessageBase base(file);
        platform::StoredMessage m;
        m.text = "poster " + std::to_string(i);
        _exit(base.ok() && base.post(m) > 0 ? 0 : 1);
      }
      posters.push_back(pid);
    }
    for (pid_t pid : posters) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(platform::MessageBase(file).all().size(), 8u);
  }
}

// Run body(node, round) on nodes 1 and 2 at the same time, rounds times each.
void on_two_nodes(int rounds, const std::function<void(int, int)> &body) {
  std::vector<std::thread> nodes;
  for (int node = 1; node <= 2; ++node)
    nodes.emplace_back([node, rounds, &body] {
      for (int round = 0; round < rounds; ++round) body(node, round);
    });
  for (auto &t : nodes) t.join();
}

// Two nodes paging at once, each rebuilding PAGE.MUS for its page: every
// page plays a whole melody until the sysop's A.
TEST_F(SharedFiles, TwoNodesPageAtOnce) {
  std::vector<nlohmann::json> plays[3];
  on_two_nodes(20, [&](int node, int) {
    nlohmann::json out = run(node, "Pager " + std::to_string(node), "WENDACHAT",
                             {"r:Please chat\r", "r:y", "l:a", "r:n", "r:\r"});
    for (const auto &p : events(out, "play")) plays[node].push_back(p);
  });
  for (int node = 1; node <= 2; ++node) {
    ASSERT_EQ(plays[node].size(), 20u) << "node " << node;
    for (const auto &p : plays[node]) {
      EXPECT_EQ(p["result"], 65) << p.dump();
      EXPECT_GT(p["notes"].get<int>(), 0) << p.dump();
    }
  }
}

// Two callers posting at once: each message is his own text under his name.
TEST_F(SharedFiles, TwoCallersPostAtOnce) {
  on_two_nodes(15, [&](int node, int round) {
    std::string text = "from node " + std::to_string(node) + " round " + std::to_string(round);
    run(node, "Caller " + std::to_string(node), "WENDACHAT",
        {"r:Please call me back\r", "r:q", "r:y", "r:n", "r:\r", "r:" + text + "\r", "r:/s\r", "r:\r"});
  });
  platform::MessageBase base(board_ / "MESSAGES.DB");
  auto all = base.all();
  ASSERT_EQ(all.size(), 30u);
  for (const auto &m : all) {
    ASSERT_EQ(m.from.rfind("Caller ", 0), 0u);
    EXPECT_EQ(m.text.rfind("from node " + m.from.substr(7) + " round ", 0), 0u) << m.from << ": " << m.text;
  }
}

// WENDACFG on node 1 adds to the forbidden list and deletes again (a whole
// rewrite each time) while a listed caller pages on node 2: the list is
// never missing, so his page is always the quiet one.
TEST_F(SharedFiles, ListRewrittenWhileAnotherNodeReadsIt) {
  platform::replace_file(board_ / "WENDA/WENDA.CTL", "Listed Caller\n");
  std::vector<nlohmann::json> pages;
  std::mutex lock;
  on_two_nodes(20, [&](int node, int round) {
    if (node == 1) {
      run(1, "The Sysop", "WENDACFG",
          {"r:g2aTemp " + std::to_string(round) + "\r", "r:d2\r", "r:\r", "r:\u001b\u001b\u001b"});
      return;
    }
    nlohmann::json out = run(2, "Listed Caller", "WENDACHAT", {"r:Let me in\r", "r:y", "r:n", "r:\r"},
                             "--page-length 1");
    std::lock_guard<std::mutex> hold(lock);
    pages.push_back(out);
  });
  ASSERT_EQ(pages.size(), 20u);
  for (const auto &p : pages) {
    EXPECT_TRUE(events(p, "play").empty()) << "a real page: the list was not read";
    EXPECT_EQ(p["page_reason"], "Let me in -Q-");
  }
  EXPECT_EQ(slurp(board_ / "WENDA/WENDA.CTL"), "Listed Caller\n");
}
}  // namespace
