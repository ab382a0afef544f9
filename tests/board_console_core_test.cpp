// The board's console apart from its terminal, as screen cases: a table
// from the board and the sysop's keys in, the rows, the status line and the
// cursor out. The terminal and the browser draw these same screens.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/console/board_console_core.h"
#include "platform/console/console_drawing.h"
#include "tests/live_node.h"
#include "tests/test_directory.h"
#include "tests/vterm_terminal.h"

namespace {
using platform::BoardConsoleCore;
using platform::ConsoleTable;

// Words enough for a row and a half.
std::string long_line() {
  std::string words;
  for (int i = 1; i <= 24; ++i) words += "word" + std::to_string(i) + " ";
  return words + "end";
}

// n lines "line 1" to "line n".
std::string numbered_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// A board's table as the console gets it.
ConsoleTable table_of(const std::string &sysdir) {
  ConsoleTable t;
  t.sysdir = sysdir;
  t.dial = "telnet 127.0.0.1 2323";
  t.sysop = "The Sysop";
  t.sound = "on";
  t.nodes = {platform::free_row(1), platform::free_row(2)};
  return t;
}

struct Case {
  const char *name;
  std::string message;                  // the one message to the sysop ("" none)
  std::vector<std::string> keys;        // the sysop's, one write each
  std::map<int, std::string> rows;      // row (from 1) -> its text, blanks at the end left out
  int cursor_row = 0;                   // from 1; 0: not judged
};

const Case kReaderCases[] = {
    {"every line of a message, row 25 left free",
     "First line\nSecond line\n\nFourth, after a blank\n",
     {"m", "1", "\r"},
     {{1, " From Carla Caller  To The Sysop  2026-12-24 10:00:00"},
      {2, " Subject About the files"},
      {4, " First line"},
      {5, " Second line"},
      {6, ""},
      {7, " Fourth, after a blank"},
      {8, ""},
      {24, " Any key: back to the list"},
      {25, ""}},
     24},
    {"a long line wrapped at a word end",
     long_line(),
     {"m", "1", "\r"},
     {{4, " word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11 word12"},
      {5, " word13 word14 word15 word16 word17 word18 word19 word20 word21 word22 word23"},
      {6, " word24 end"}},
     24},
    {"a long message a page at a time",
     numbered_lines(45),
     {"m", "1", "\r"},
     {{4, " line 1"}, {23, " line 20"}, {24, " Rows 1-20 of 45. Space: next page, B: back a page, Esc: the list"}},
     24},
    {"the next page",
     numbered_lines(45),
     {"m", "1", "\r", " "},
     {{1, " From Carla Caller  To The Sysop  2026-12-24 10:00:00"}, {4, " line 21"}, {23, " line 40"}},
     24},
    {"the last page, then back one",
     numbered_lines(45),
     {"m", "1", "\r", " ", " "},
     {{4, " line 41"}, {8, " line 45"}, {9, ""}, {24, " Rows 41-45 of 45. B: back a page, any other key: the list"}},
     24},
    {"back a page", numbered_lines(45), {"m", "1", "\r", " ", " ", "b"}, {{4, " line 21"}}, 24},
    {"Esc from a page goes to the list",
     numbered_lines(45),
     {"m", "1", "\r", "\x1b"},
     {{1, " Messages for the sysop (newest first)"}, {24, " Number+Enter reads (* unread); Esc or Ctrl-] back:"}},
     24},
};

class ConsoleCore : public testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_test_directory("wenda-console-core"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A console that got table t, with the keys typed (a lone Esc taken as one).
  std::unique_ptr<BoardConsoleCore> console(const ConsoleTable &t, const std::vector<std::string> &keys) {
    auto core = std::make_unique<BoardConsoleCore>(dir_, [](const std::string &) {}, [] {});
    core->board_frame(platform::Frame{platform::FrameKind::Table, nlohmann::json(t).dump()});
    for (const std::string &k : keys) {
      core->keys(k);
      if (core->esc_pending()) core->idle();
    }
    return core;
  }
  void post(const std::string &text) { ASSERT_TRUE(live::post_for_sysop(dir_, text)); }
  std::filesystem::path dir_;
};

// A screen row without the blanks at its end.
std::string row_of(const platform::Screen &s, int row) {
  std::string text = s.row_text(row - 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The message reader shows every line of a message, wrapped and a page at
// a time, and writes nothing below row 24.
TEST_F(ConsoleCore, MessageReaderCases) {
  for (const Case &c : kReaderCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "MESSAGES.DB");
    post(c.message);
    auto core = console(table_of(dir_.string()), c.keys);
    platform::Screen s = core->screen();
    for (const auto &[row, text] : c.rows) EXPECT_EQ(row_of(s, row), text) << "row " << row;
    if (c.cursor_row) {
      EXPECT_EQ(s.cursor_row() + 1, c.cursor_row);
    }
  }
}

// On a terminal of 24 rows (the status in the title) and of 25 (the status
// below), a message's head stays on the top row, as a real terminal shows it.
TEST_F(ConsoleCore, ReaderKeepsItsHeadOnTerminalsOf24And25Rows) {
  post(numbered_lines(45));
  for (int height : {24, 25}) {
    SCOPED_TRACE(height);
    auto core = console(table_of(dir_.string()), {"m", "1", "\r"});
    platform::ConsoleDrawing drawing;
    drawing.resize(80, height);
    bool titled = false;
    vterm_judge::Terminal term(height, 80);
    term.feed(drawing.frame(core->screen(), core->status(), titled));
    std::u32string top;
    for (int c = 0; c < 6; ++c) top += term.glyph(c, 0);
    EXPECT_EQ(top, U" From ");
  }
}

// The header keeps the end of a long board path behind an ellipsis; the
// status line of a viewed node keeps its page and Scroll Lock whole within
// 80 columns; a last caller's ending shows whole, a refused caller by name.
TEST_F(ConsoleCore, HeaderStatusAndLastCallersFitTheirRows) {
  std::string path = "/home/a-sysop-with-a-long-name/boards/the-friday-night-board-of-the-club/board";
  ConsoleTable t = table_of(path);
  platform::NodeRow row = platform::free_row(1);
  row.busy = true;
  row.call.caller = "Bartholomew Longname-Caller";
  row.call.state = platform::CallState::Paging;
  row.call.reason = "Help";
  row.online = 75;
  t.nodes = {row, platform::free_row(2)};
  t.last_calls = {{0, 2, "Carla Caller", "telnet", "", "2026-12-25 19:00:00", "2026-12-25 19:01:00", "hung up by the sysop"},
                  {0, 1, "", "ssh", "", "2026-12-25 18:00:00", "2026-12-25 18:05:00", "idle caller disconnected"}};
  auto table = console(t, {});
  platform::Screen s = table->screen();
  EXPECT_EQ(row_of(s, 1), " WendaHost board  ..." + path.substr(path.size() - 58));
  EXPECT_EQ(row_of(s, 20), " 2026-12-25 19:00:00  node 2   Carla Caller           hung up by the sysop");
  EXPECT_EQ(row_of(s, 21), " 2026-12-25 18:00:00  node 1   -                      idle caller disconnected");

  auto viewing = console(t, {"1", "\r"});
  std::string status = viewing->status();
  EXPECT_LE(status.size(), 80u) << status;
  EXPECT_NE(status.find(" | PAGE from node 1! | Scroll Lock off"), std::string::npos) << status;
  EXPECT_EQ(status, " Ctrl-] back | Node 1 | Bartholomew Lon... | PAGE from node 1! | Scroll Lock off");
  // Without a page, the caller's part has more room; the time online gives way first.
  t.nodes[0].call.state = platform::CallState::Chat;
  t.nodes[0].call.caller = "Carla Caller";
  EXPECT_EQ(console(t, {"1", "\r"})->status(), " Ctrl-] back | Node 1 | Carla Caller | WendaChat: chat | Scroll Lock off");
  t.nodes[0].call.caller = "Carla";
  EXPECT_EQ(console(t, {"1", "\r"})->status(),
            " Ctrl-] back | Node 1 | Carla | WendaChat: chat | 00:01:15 | Scroll Lock off");
}

// Ctrl-C on a viewed node is that node's key; on the table it asks, as S
// does, and only Y stops the board (or, on an attached console, it detaches).
TEST_F(ConsoleCore, CtrlCGoesToTheViewedNodeAndAsksOnTheTable) {
  std::vector<std::string> sent;
  BoardConsoleCore core(dir_, [&](const std::string &frame) { sent.push_back(frame); }, [] {});
  core.board_frame(platform::Frame{platform::FrameKind::Table, nlohmann::json(table_of(dir_.string())).dump()});
  core.keys("1\r");
  sent.clear();
  core.keys("\x03");
  EXPECT_FALSE(core.done());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], platform::keys_frame(1, "\x03"));
  core.keys("\x1d\x03");
  EXPECT_FALSE(core.done());
  EXPECT_EQ(row_of(core.screen(), 24), " Stop the board and every call? (y/n)");
  core.keys("n");
  EXPECT_FALSE(core.done());
  core.keys("\x03y");
  EXPECT_TRUE(core.stopping());

  BoardConsoleCore attached(dir_, [](const std::string &) {}, [] {});
  attached.set_ctrl_c(BoardConsoleCore::CtrlC::Detach);
  attached.keys("\x03");
  EXPECT_TRUE(attached.done());
  EXPECT_FALSE(attached.stopping());
}

}  // namespace

namespace {
// A table of the nodes some host serves, which need not begin at 1 nor
// follow each other: free runs are shown by their numbers, and a number
// typed is a node only when the table lists it. A door's console asks
// whether to end the door, and Y sends the stop.
TEST_F(ConsoleCore, NodesAreTheTablesNumbersAndADoorsSEndsTheDoor) {
  ConsoleTable t = table_of(dir_.string());
  platform::NodeRow busy = platform::free_row(7);
  busy.busy = true;
  busy.call.caller = "Door Caller";
  busy.call.state = platform::CallState::Door;
  busy.call.place = "WENDACHAT";
  t.nodes = {platform::free_row(3), platform::free_row(4), busy, platform::free_row(9)};
  platform::Screen s = console(t, {})->screen();
  EXPECT_EQ(row_of(s, 5), " 3-4   waiting for a caller");
  EXPECT_EQ(row_of(s, 6).substr(0, 19), " 7     Door Caller ");
  EXPECT_EQ(row_of(s, 7), " 9     waiting for a caller");
  struct Typed {
    const char *keys;
    int viewing;  // 0: still the table
  };
  for (Typed c : {Typed{"1\r", 0}, Typed{"2\r", 0}, Typed{"4\r", 4}, Typed{"7\r", 7}, Typed{"8\r", 0}}) {
    SCOPED_TRACE(c.keys);
    auto core = console(t, {c.keys});
    EXPECT_EQ(core->state().viewing, c.viewing);
    if (!c.viewing) EXPECT_NE(row_of(core->screen(), 24).find("There is no node"), std::string::npos);
  }

  t.nodes = {busy};
  std::vector<std::string> sent;
  BoardConsoleCore door(dir_, [&](const std::string &frame) { sent.push_back(frame); }, [] {});
  door.serve_door();
  door.board_frame(platform::Frame{platform::FrameKind::Table, nlohmann::json(t).dump()});
  EXPECT_NE(row_of(door.screen(), 23).find("D detach S end"), std::string::npos) << row_of(door.screen(), 23);
  EXPECT_EQ(row_of(door.screen(), 23).find("L local"), std::string::npos) << "a door has no local login";
  door.keys("s");
  EXPECT_EQ(row_of(door.screen(), 24), " End the door and send the caller back to his board? (y/n)");
  sent.clear();
  door.keys("y");
  EXPECT_TRUE(door.stopping());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], platform::order_frame({platform::Order::Kind::Stop}));
}
}  // namespace
