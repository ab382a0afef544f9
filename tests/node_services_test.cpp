// The host services a module waits in: line input by mode, key sets,
// yes/no, list paging and the end of a call, driven by a scripted feed.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/base/board_files.h"
#include "platform/services/scripted_run.h"
#include "platform/storage/message_base.h"
#include "tests/full_disk.h"

namespace fs = std::filesystem;
using platform::CallEnded;
using platform::Node;
using platform::ScriptFeed;

namespace {
// The caller's writes one by one, as the line gets them: one an SSH packet.
struct WriteCounter : platform::NodeObserver {
  void caller_bytes(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

struct Harness {
  explicit Harness(std::vector<std::string> keys, int screen_length = 24)
      : feed(keys, platform::Charset::Utf8), clock(0) {
    setup.sysdir = fs::temp_directory_path() / ("wenda-node-" + std::to_string(::getpid()));
    fs::create_directories(setup.sysdir);
    setup.screen_length = screen_length;
    node = std::make_unique<Node>(setup, clock, feed, observer);
  }
  ~Harness() { fs::remove_all(setup.sysdir); }
  std::string row(int r) const {
    std::string text = node->caller_screen().row_text(r - 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  platform::NodeSetup setup;
  ScriptFeed feed;
  platform::VirtualClock clock;
  WriteCounter observer;
  std::unique_ptr<Node> node;
};

// Each echo goes out in one write: a Backspace's "\b \b" in two cost an SSH
// caller a second packet, some 90 bytes a key on the wire instead of 76.
TEST(NodeServices, EachEchoIsOneWrite) {
  for (const char *key : {"b", "\b"}) {
    Harness h({"r:a", std::string("r:") + key, "r:\r"});
    char buffer[16] = "";
    h.node->input_line(buffer, 10, HOST_INPUT_TEXT);
    std::string all;
    for (const std::string &w : h.observer.writes) all += "[" + w + "]";
    ASSERT_EQ(h.observer.writes.size(), 3u) << key << all;  // the cursor home, "a", the key's echo
    EXPECT_EQ(h.observer.writes[2].size(), 3u - 2 * (std::string(key) == "b")) << key << all;
  }
}

TEST(NodeServices, InputLineKeepsWhatTheModeAllows) {
  struct {
    const char *typed;
    int maximum, mode;
    const char *kept;
  } cases[] = {
      {"Hello, world!\r", 60, HOST_INPUT_TEXT, "Hello, world!"},
      {"abcdef\r", 4, HOST_INPUT_TEXT, "abcd"},
      {"ab\x08\x08\x08" "cd\r", 10, HOST_INPUT_TEXT, "cd"},
      {"John O'Neil-Smith Jr.\r", 36, HOST_INPUT_NAME, "John O'Neil-Smith Jr."},
      {"Tab\tbed<>\r", 36, HOST_INPUT_NAME, "Tabbed"},
      {"../../etc\\x:y.wcl\r", 8, HOST_INPUT_FILENAME, "ETCXYWCL"},
      {"my_file!\r", 8, HOST_INPUT_FILENAME, "MY_FILE!"},
      {"a1b2 3\r", 3, HOST_INPUT_DIGITS, "123"},
      {"\r", 10, HOST_INPUT_TEXT, ""},
  };
  for (const auto &c : cases) {
    Harness h({std::string("r:") + c.typed});
    char buffer[64];
    h.node->input_line(buffer, c.maximum, c.mode);
    EXPECT_STREQ(buffer, c.kept) << c.typed;
    EXPECT_EQ(h.row(1), c.kept) << "echo of " << c.typed;
  }
}

TEST(NodeServices, KeySetsAndYesNo) {
  Harness h({"r:xq", "l:Y", "r:\r", "r:n", "r:z\r"});
  EXPECT_EQ(h.node->wait_key_in("YNQ"), 'Q');  // x is not in the set, q is Q
  EXPECT_EQ(h.node->key_was_remote(), 1);
  EXPECT_EQ(h.node->wait_key_in("ynq"), 'y');  // the set's own character
  EXPECT_EQ(h.node->key_was_remote(), 0);
  EXPECT_EQ(h.node->ask_yes_no(1), 1);  // Enter takes the default
  EXPECT_EQ(h.node->ask_yes_no(1), 0);
  EXPECT_EQ(h.node->ask_yes_no(0), 0);  // z is ignored, Enter gives no
  EXPECT_EQ(h.row(1), "(Y/n) Yes(Y/n) No(y/N) No");
  EXPECT_THROW(h.node->wait_key(), CallEnded);  // the keys ran out: the caller is gone
}

TEST(NodeServices, ListsAskForMoreWhenTheScreenIsFull) {
  Harness h({"r:y", "r:=", "r:n"}, 5);  // four lines to a page
  h.node->start_list();
  int shown = 0;
  for (int i = 0; i < 20 && h.node->list_line(); ++i) ++shown;
  EXPECT_EQ(shown, 20);  // y: one more page, =: no more questions
  h.node->start_list();
  int second = 0;
  while (h.node->list_line()) ++second;
  EXPECT_EQ(second, 3);  // the fourth line asks, and n stops it
}

TEST(NodeServices, AHangUpUnwindsWithTheReason) {
  Harness h({});
  try {
    h.node->hang_up();
    FAIL() << "hang_up returned";
  } catch (const CallEnded &ended) {
    EXPECT_EQ(ended.why, CallEnded::Why::HungUp);
  }
}

TEST(NodeServices, MenuFunctionsToggleTheUsersSettings) {
  Harness h({});
  h.node->values().HostUser.UserFlags = HOST_FLAG_ANSI | HOST_FLAG_HOT_KEYS;
  h.node->menu_function(HOST_MENU_TOGGLE_SCREEN_CLEARING, "/q");
  h.node->menu_function(HOST_MENU_TOGGLE_HOT_KEYS, "/q");
  h.node->menu_function(HOST_MENU_TOGGLE_FULL_SCREEN_EDITOR, "/q");
  EXPECT_EQ(h.node->values().HostUser.UserFlags,
            HOST_FLAG_ANSI | HOST_FLAG_SCREEN_CLEARING | HOST_FLAG_FULL_SCREEN_EDITOR);
  h.node->values().HostUser.UserFlags = 0;
  h.node->menu_function(HOST_MENU_ANSI_ON, "");
  EXPECT_EQ(h.node->values().HostUser.UserFlags, HOST_FLAG_ANSI);
  EXPECT_EQ(h.row(2), "ANSI graphics on.");  // without /q the host says so
}

// A message a full disk will not take is not passed off as posted: the
// caller reads that it was not saved. Written by the editor but refused by
// the base, its text leaves MSGTMP., which the next message on the node would
// overwrite, for a file of the system directory that the log names.
TEST(NodeServices, AMessageAFullDiskWillNotTakeIsToldAndItsTextKeptForTheSysop) {
  for (bool full_from_editor : {false, true}) {
    SCOPED_TRACE(full_from_editor ? "full from the editor on" : "full at the post");
    Harness h({"r:Hello sysop\r", "r:/s\r"});
    {
      std::optional<FullDisk> full;
      if (full_from_editor) full.emplace();
      h.node->message_editor();
      if (!full) full.emplace();
      if (fs::exists(h.setup.sysdir / "NODE1" / "MSGTMP.")) h.node->post_message("Carla Caller", "The Sysop", "Help", 1, 1);
    }
    std::string screen;
    for (int r = 1; r <= platform::kRows; ++r) screen += h.row(r) + "\n";
    EXPECT_NE(screen.find("Your message could not be saved"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("is saved"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(h.setup.sysdir / "NODE1" / "MSGTMP."));
    std::vector<fs::path> kept;
    for (const auto &entry : fs::directory_iterator(h.setup.sysdir))
      if (entry.path().filename().string().rfind("UNSAVED-NODE1-", 0) == 0) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), full_from_editor ? 0u : 1u) << "a text the base refused is kept in the system directory";
    if (!kept.empty()) {
      EXPECT_EQ(platform::read_file(kept[0]).value_or(""), "Hello sysop\n");
    }
    EXPECT_TRUE(platform::MessageBase(h.setup.sysdir / "MESSAGES.DB").all().empty());
  }
}
}  // namespace
