// Chat transcripts: every chat's finished lines in CHATS.DB as the chat read
// (wraps, Backspace and hotstrings applied), read back with `wendahost chats`,
// and kept when the call or the node ends in the middle of a chat.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/storage/chat_base.h"
#include "platform/storage/ini_file.h"
#include "tests/live_node.h"
#include "tests/module_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// A board of `wendahost init` for scripted chats, removed afterwards.
class ChatBoard : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = live::make_board(std::string("chats-") + testing::UnitTest::GetInstance()->current_test_info()->name(), {});
  }
  void TearDown() override { fs::remove_all(dir_); }
  // One scripted call; how it ended.
  std::string run(const std::vector<std::string> &keys, const std::string &options = "") {
    std::string text = live::run_command(live::wendahost() + " run --json --clock '2026-12-22 14:30' --sysdir " +
                                         live::quote(dir_.string()) + " " + options + " --keys " +
                                         live::quote(json(keys).dump()));
    json out = json::parse(text, nullptr, false);
    return out.is_discarded() ? "run failed: " + text : out["end"].get<std::string>();
  }
  // What `wendahost chats` prints.
  std::string chats(const std::string &action = "") {
    return live::run_command(live::wendahost() + " chats --sysdir " + live::quote(dir_.string()) + " " + action);
  }
  fs::path dir_;
};

const std::string kPage[] = {"r:Please chat\r", "r:y", "l:c"};
}  // namespace

// Both sides interleaved: the caller's line is finished after the sysop's
// that came in the middle of it; a hotstring is expanded, a word wrap
// finishes a line and carries its word on, Backspace edits are applied, and
// each line has the time it was finished (Alt-J's second moves the clock).
// The keys run out before the last line is finished: the chat is kept up to
// there, ended as the caller's line dropped.
TEST_F(ChatBoard, TwoWindowChatCutOffByTheCallerReadsAsItWasTyped) {
  std::vector<std::string> keys(std::begin(kPage), std::end(kPage));
  for (std::string k : {"r:hi sysop, ", "l:Hello there\r", "r:brb in a sec\r"}) keys.push_back(k);
  std::string words;
  for (int i = 0; i < 15; ++i) words += "word ";
  keys.push_back("r:" + words + "wrapped here\r");
  keys.push_back("alt:j");
  keys.push_back("l:tpyo\b\b\bypo fixed\r");
  keys.push_back("r:never finished");
  ASSERT_EQ(run(keys), "caller-gone");
  EXPECT_EQ(chats("show 1"),
            "Chat #1 on node 1: Test Caller and The Sysop, two-window chat\n"
            "Reason: Please chat\n"
            "Began: 2026-12-22 14:30:00\n"
            "Ended: 2026-12-22 14:30:01, caller gone\n"
            "\n"
            "14:30:00  The Sysop: Hello, this is your Sysop speaking.\n"
            "14:30:00  The Sysop: Hello there\n"
            "14:30:00  Test Caller: hi sysop, be right back in a sec\n"
            "14:30:00  Test Caller: " + words.substr(0, words.size() - 1) + "\n"
            "14:30:00  Test Caller: wrapped here\n"
            "14:30:01  The Sysop: typo fixed\n");
  EXPECT_EQ(chats(), "#1  2026-12-22 14:30:00  node 1  Test Caller  two-window chat  6 lines  ended 14:30:01\n");
}

// The sysop's Alt-H ends the call inside the chat; what was finished stays.
// The sysop's Esc closes a chat with each side's unfinished line in it; a
// window cleared with Ctrl-L keeps the line it wiped, a Ctrl-R redraw adds nothing.
TEST_F(ChatBoard, HangUpAndEscEndTheTranscript) {
  std::vector<std::string> keys(std::begin(kPage), std::end(kPage));
  for (std::string k : {"r:one line\r", "l:not sent yet", "alt:h"}) keys.push_back(k);
  ASSERT_EQ(run(keys), "hung-up");
  keys.assign(std::begin(kPage), std::end(kPage));
  for (std::string k : {"r:said then cleared\x0c", "r:half\x12 a line", "l:bye for now", "l:\x1b", "r:\r"})
    keys.push_back(k);
  ASSERT_EQ(run(keys), "returned");
  std::string first = chats("show 1"), second = chats("show 2");
  EXPECT_NE(first.find("Ended: 2026-12-22 14:30:03, hung up\n"), std::string::npos) << first;
  EXPECT_NE(first.find("14:30:00  Test Caller: one line\n"), std::string::npos) << first;
  EXPECT_EQ(first.find("not sent yet"), std::string::npos) << first;
  EXPECT_NE(second.find("Ended: 2026-12-22 14:30:00, closed\n"), std::string::npos) << second;
  EXPECT_NE(second.find("Test Caller: said then cleared\n14:30:00  The Sysop: bye for now\n"
                        "14:30:00  Test Caller: half a line\n"),
            std::string::npos)
      << second;
}

// The line chat keeps each side's line apart although both run together on
// the screen; the forced chat has no reason and says it was forced.
TEST_F(ChatBoard, LineChatAndForcedChat) {
  std::vector<std::string> keys = {"r:n"};  // no ANSI, and the caller keeps it off
  keys.insert(keys.end(), std::begin(kPage), std::end(kPage));
  for (std::string k : {"r:hi", "l:hello\b\b\b\b\bbye", "r:\tthere\r", "l:\r", "l:\x1b", "r:\r"}) keys.push_back(k);
  ASSERT_EQ(run(keys, "--no-ansi"), "returned");
  ASSERT_EQ(run({"r:forced one\r", "l:\x1b"}, "--arg F"), "returned");
  std::string line = chats("show 1");
  EXPECT_NE(line.find(", line chat\n"), std::string::npos) << line;
  EXPECT_NE(line.find("14:30:00  Test Caller: hi     there\n14:30:00  The Sysop: bye\n"), std::string::npos) << line;
  std::string forced = chats("show 2");
  EXPECT_NE(forced.find(", two-window chat, forced\nBegan:"), std::string::npos) << forced;
  EXPECT_NE(forced.find("Test Caller: forced one\n"), std::string::npos) << forced;
  EXPECT_EQ(chats("show 3"), "wendahost: there is no chat #3\n");
}

// ChatTranscripts=No keeps nothing; a kept base is its owner's alone.
TEST_F(ChatBoard, TranscriptsCanBeTurnedOffAndAreOwnerOnly) {
  std::vector<std::string> keys(std::begin(kPage), std::end(kPage));
  keys.push_back("r:secret\r");
  live::set_host_setting(dir_, "ChatTranscripts", "No");
  ASSERT_EQ(run(keys), "caller-gone");
  EXPECT_FALSE(fs::exists(dir_ / "CHATS.DB"));
  EXPECT_EQ(chats("list"), "No chats.\n");
  live::set_host_setting(dir_, "ChatTranscripts", "Yes");
  ASSERT_EQ(run(keys), "caller-gone");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "CHATS.DB").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A node killed in the middle of a chat leaves every line it had finished,
// and the chat shows as cut off.
TEST(ChatTranscript, KilledNodeKeepsTheFinishedLines) {
  ModuleHarness harness;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    harness.run([] {
      HostChatOpen(HOST_CHAT_TWO_WINDOW);
      HostChatLine(HOST_CHAT_CALLER, "first line");
      HostChatLine(HOST_CHAT_SYSOP, "an answer   ");
      raise(SIGKILL);
    });
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  platform::ChatBase base(harness.sysdir() / "CHATS.DB");
  auto chats = base.chats();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].ended, "");
  EXPECT_EQ(chats[0].caller, "Test Caller");
  auto lines = base.lines(chats[0].id);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].side, "caller");
  EXPECT_EQ(lines[0].text, "first line");
  EXPECT_EQ(lines[1].side, "sysop");
  EXPECT_EQ(lines[1].text, "an answer");
  std::string shown = live::run_command(live::wendahost() + " chats --sysdir " + live::quote(harness.sysdir().string()));
  EXPECT_NE(shown.find("2 lines  cut off"), std::string::npos) << shown;
}

// A full window that scrolls or clears moves lines on the screen, but each
// line is in the transcript once, in the order it was finished.
TEST_F(ChatBoard, FullWindowsRecordEachLineOnce) {
  for (const char *scrolling : {"Y", "N"}) {
    platform::ini_write_value(dir_ / "NODE1" / "WENDA.INI", "Scrolling", scrolling);
    std::vector<std::string> keys(std::begin(kPage), std::end(kPage));
    for (int i = 1; i <= 23; ++i) keys.push_back("r:line " + std::to_string(i) + "\r");
    ASSERT_EQ(run(keys), "caller-gone");
  }
  for (const char *chat : {"show 1", "show 2"}) {
    std::string shown = chats(chat);
    std::string caller_lines;
    for (size_t at = 0; (at = shown.find("Test Caller: line ", at)) != std::string::npos; ++at)
      caller_lines += shown.substr(at + 18, shown.find('\n', at) - at - 18) + ",";
    std::string want;
    for (int i = 1; i <= 23; ++i) want += std::to_string(i) + ",";
    EXPECT_EQ(caller_lines, want) << chat << "\n" << shown;
  }
}
