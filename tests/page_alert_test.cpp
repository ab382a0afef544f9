// The sysop's alert commands: PageCommand= and PageAnsweredCommand= split
// without a shell, the page's details in the environment only, detached so
// that a command that hangs or fails changes nothing of the page.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/services/alert_command.h"
#include "platform/storage/ini_file.h"
#include "tests/live_node.h"
#include "tests/test_waits.h"
#include "tests/module_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The WENDA_ variables of an environment file as /proc/PID/environ holds it,
// once it holds all four (the command may still be writing it).
std::map<std::string, std::string> wenda_environment(const fs::path &file) {
  std::map<std::string, std::string> out;
  std::string text = slurp(file);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos) break;  // the last entry is not whole yet
    std::string entry = text.substr(at, end - at);
    size_t eq = entry.find('=');
    if (entry.rfind("WENDA_", 0) == 0 && eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

// A board of `wendahost init` for scripted runs, removed afterwards.
class ScriptedBoard {
 public:
  explicit ScriptedBoard(const std::string &tag) : dir_(live::make_board("alert-" + tag, {})) {}
  ~ScriptedBoard() { fs::remove_all(dir_); }
  void set(const std::string &key, const std::string &value) { live::set_host_setting(dir_, key, value); }
  // One scripted call at a fixed clock; its JSON outcome.
  json run(const std::vector<std::string> &keys) {
    std::string text = live::run_command(live::wendahost() + " run --json --clock '2026-12-22 14:30' --sysdir " +
                                         live::quote(dir_.string()) + " --keys " + live::quote(json(keys).dump()));
    return json::parse(text, nullptr, false);
  }
  const fs::path &dir() const { return dir_; }

 private:
  fs::path dir_;
};

// The page events of a run: what a sysop's command leaves alone.
json page_events(const json &out) {
  json kept = json::array();
  for (const auto &e : out["events"])
    if (e["op"] != "page_command") kept.push_back(e);
  return kept;
}

// The module's own lines of SYSTEM.LOG, each with its stamp on the run's clock.
std::vector<std::string> module_log_lines(const fs::path &board) {
  std::vector<std::string> out;
  std::istringstream in(slurp(board / "SYSTEM.LOG"));
  for (std::string line; std::getline(in, line);)
    if (line.find("Command") == std::string::npos) out.push_back(line);
  return out;
}

const std::vector<std::string> kUnansweredPage = {"r:Anyone there?\r", "r:y", "r:n", "r:\r"};
}  // namespace

// Blanks split; quotes and backslashes group and escape; nothing else is special.
TEST(AlertCommandLine, SplitsLikeAShellWithoutExpanding) {
  struct Case {
    std::string setting;
    std::vector<std::string> words;
  } cases[] = {
      {"notify-send  -u critical", {"notify-send", "-u", "critical"}},
      {"sh -c 'echo \"$WENDA_REASON\"; date'", {"sh", "-c", "echo \"$WENDA_REASON\"; date"}},
      {"curl -d \"a \\\"b\\\" \\\\ \\n\" x", {"curl", "-d", "a \"b\" \\ \\n", "x"}},
      {"a\\ b '' \"\" c$(id)`id`;d", {"a b", "", "", "c$(id)`id`;d"}},
      {"  \t ", {}},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_EQ(platform::split_command_line(c.setting, error), c.words) << c.setting;
    EXPECT_EQ(error, "") << c.setting;
  }
  for (const char *open : {"say 'unclosed", "say \"unclosed"}) {
    std::string error;
    EXPECT_TRUE(platform::split_command_line(open, error).empty()) << open;
    EXPECT_NE(error, "") << open;
  }
}

// A caller's reason with quotes, $(), backquotes and ; reaches the command
// in WENDA_REASON byte for byte and runs nothing; the run records the event.
TEST(PageCommand, ScriptedPageHandsTheReasonOverVerbatim) {
  ScriptedBoard board("verbatim");
  board.set("PageCommand", "cp /proc/self/environ page.env");
  board.set("PageAnsweredCommand", "cp /proc/self/environ answered.env");
  board.set("BoardName", "Night Owl BBS");
  const std::string reason = "it's \"late\" $(touch HACKED); touch HACKED2 `touch HACKED3`";
  json out = board.run({"r:" + reason + "\r", "r:y", "l:c", "l:\x1b", "r:\r"});
  ASSERT_FALSE(out.is_discarded());
  std::map<std::string, std::string> want = {{"WENDA_NODE", "1"},
                                             {"WENDA_CALLER", "Test Caller"},
                                             {"WENDA_REASON", reason},
                                             {"WENDA_BOARD", "Night Owl BBS"},
                                             {"WENDA_SYSDIR", board.dir().string()}};
  std::map<std::string, std::string> page, answered;
  ASSERT_TRUE(eventually([&] { return (page = wenda_environment(board.dir() / "page.env")).size() == 5; }));
  EXPECT_EQ(page, want);
  want["WENDA_OUTCOME"] = "answered";
  ASSERT_TRUE(eventually([&] { return (answered = wenda_environment(board.dir() / "answered.env")).size() == 6; }));
  EXPECT_EQ(answered, want);
  for (const char *planted : {"HACKED", "HACKED2", "HACKED3"}) EXPECT_FALSE(fs::exists(board.dir() / planted));
  int commands = 0;
  for (const auto &e : out["events"]) {
    if (e["op"] != "page_command") continue;
    ++commands;
    EXPECT_EQ(e["started"], true) << e.dump();
    EXPECT_EQ(e["env"]["WENDA_REASON"], reason) << e.dump();
    EXPECT_EQ(e["argv"][2], e["setting"] == "PageCommand" ? "page.env" : "answered.env") << e.dump();
  }
  EXPECT_EQ(commands, 2) << out["events"].dump();
}

// A reason the module hands over with a line feed in it arrives whole, and
// the command holds nothing of the node: no descriptor (a caller's
// connection), its output to /dev/null, a process group of its own.
TEST(PageCommand, NewlineInTheReasonAndNothingOfTheNode) {
  ModuleHarness harness;
  int connection[2];
  ASSERT_EQ(pipe(connection), 0);  // stands for the caller's connection
  fs::path ini = harness.sysdir() / "WENDAHOST.INI";
  platform::ini_write_value(ini, "PageCommand", "cp /proc/self/environ page.env");
  platform::ini_write_value(ini, "PageAnsweredCommand",
                            "sh -c 'echo $$ > pid.tmp && mv pid.tmp cmd.pid && exec sleep 60'");
  const std::string reason = "two\nlines; $(id) \"q\" 'a'";
  harness.run([&] {
    HostPageBegin(reason.c_str());
    HostPageEnd('A');
  });
  std::map<std::string, std::string> env;
  ASSERT_TRUE(eventually([&] { return (env = wenda_environment(harness.sysdir() / "page.env")).size() == 5; }));
  EXPECT_EQ(env["WENDA_REASON"], reason);
  pid_t pid = 0;
  ASSERT_TRUE(eventually([&] { return (pid = std::atoi(slurp(harness.sysdir() / "cmd.pid").c_str())) > 0; }));
  fs::path proc = "/proc/" + std::to_string(pid);
  ASSERT_TRUE(eventually([&] { return slurp(proc / "cmdline").rfind("sleep", 0) == 0; }));
  // Right after exec the program's loader holds its libraries open for a
  // moment, so only a descriptor that stays is one the command was given.
  std::set<std::string> fds;
  eventually([&] {
    fds.clear();
    for (const auto &entry : fs::directory_iterator(proc / "fd")) fds.insert(entry.path().filename().string());
    return fds == std::set<std::string>{"0", "1", "2"};
  });
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(fs::read_symlink(proc / "fd" / "1"), "/dev/null");
  EXPECT_EQ(getpgid(pid), pid);
  kill(-pid, SIGKILL);
  close(connection[0]);
  close(connection[1]);
}

// A command that hangs, one that fails and one that is missing leave the
// page exactly as it is without one: the same events, the same times on the
// run's clock, the same screens. The hanging one is stopped at its limit.
TEST(PageCommand, HangingOrFailingCommandsLeaveThePageAlone) {
  ScriptedBoard plain("plain"), hanging("hanging"), failing("failing"), missing("missing");
  hanging.set("PageCommand", "sleep 600");
  hanging.set("PageAnsweredCommand", "sleep 600");
  hanging.set("PageCommandSeconds", "2");
  failing.set("PageCommand", "false");
  failing.set("PageAnsweredCommand", "sh -c 'exit 3'");
  missing.set("PageCommand", "no-such-program-of-the-sysop --now");
  json base = plain.run(kUnansweredPage);
  ASSERT_FALSE(base.is_discarded());
  ASSERT_NE(page_events(base).dump().find("\"PAGE\""), std::string::npos) << "the page melody played";
  for (ScriptedBoard *board : {&hanging, &failing, &missing}) {
    json out = board->run(kUnansweredPage);
    ASSERT_FALSE(out.is_discarded()) << board->dir();
    EXPECT_EQ(page_events(out), page_events(base)) << board->dir();
    EXPECT_EQ(out["caller"], base["caller"]) << board->dir();
    EXPECT_EQ(out["page_count"], base["page_count"]) << board->dir();
    EXPECT_EQ(module_log_lines(board->dir()), module_log_lines(plain.dir())) << board->dir();
  }
  auto log_says = [](const ScriptedBoard &board, const std::string &text) {
    return eventually([&] { return slurp(board.dir() / "SYSTEM.LOG").find(text) != std::string::npos; });
  };
  EXPECT_TRUE(log_says(hanging, "PageCommand was stopped after 2 s")) << slurp(hanging.dir() / "SYSTEM.LOG");
  EXPECT_TRUE(log_says(hanging, "PageAnsweredCommand was stopped after 2 s")) << slurp(hanging.dir() / "SYSTEM.LOG");
  EXPECT_TRUE(log_says(failing, "PageCommand ended with status 1")) << slurp(failing.dir() / "SYSTEM.LOG");
  EXPECT_TRUE(log_says(failing, "PageAnsweredCommand ended with status 3")) << slurp(failing.dir() / "SYSTEM.LOG");
  EXPECT_TRUE(log_says(missing, "PageCommand was not started: there is no program no-such-program-of-the-sysop"));
}

// A quiet page alerts nobody: no command runs.
TEST(PageCommand, QuietPageRunsNoCommand) {
  ScriptedBoard board("quiet");
  board.set("PageCommand", "cp /proc/self/environ page.env");
  std::string text = live::run_command(live::wendahost() + " run --json --scroll-lock --page-length 2 --sysdir " +
                                       live::quote(board.dir().string()) + " --keys " +
                                       live::quote(json(kUnansweredPage).dump()));
  json out = json::parse(text, nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << text;
  EXPECT_EQ(out["page_reason"], "Anyone there? -Q-");
  EXPECT_EQ(out["events"].dump().find("page_command"), std::string::npos) << out["events"].dump();
}

// PageAnsweredCommand is told how the page ended, also when the call ended
// inside it: the module's answer, or the host's own end of the call.
TEST(PageCommand, AnsweredCommandTellsHowThePageEnded) {
  struct Case {
    std::vector<std::string> after_yell;
    bool melody;
    std::string outcome;
  } cases[] = {
      {{"l:c", "l:\x1b", "r:\r"}, true, "answered"},
      {{"l:a", "r:n", "r:\r"}, true, "refused"},
      {{"r:n", "r:\r"}, true, "unanswered"},
      {{"alt:h"}, true, "hung up"},
      {{"r:\r"}, false, "not played"},
  };
  for (const Case &c : cases) {
    ScriptedBoard board("outcome");
    board.set("PageAnsweredCommand", "true");
    if (!c.melody) fs::remove(board.dir() / "PAGE.MUS");
    std::vector<std::string> keys = {"r:Anyone there?\r", "r:y"};
    keys.insert(keys.end(), c.after_yell.begin(), c.after_yell.end());
    json out = board.run(keys);
    ASSERT_FALSE(out.is_discarded()) << c.outcome;
    std::vector<std::string> told;
    for (const auto &e : out["events"])
      if (e["op"] == "page_command") told.push_back(e["env"]["WENDA_OUTCOME"].get<std::string>());
    EXPECT_EQ(told, std::vector<std::string>{c.outcome}) << out["events"].dump();
  }
}
