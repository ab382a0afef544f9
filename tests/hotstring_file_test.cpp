// The hotstring file's reader and writers as both modules call them.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/board_files.h"
#include "shared/hotstring_file.h"
#include "tests/module_harness.h"

namespace {
class HotstringFile : public testing::Test {
 protected:
  // The board's hotstring file: its path, writing it, reading it back.
  std::filesystem::path file() const { return harness.sysdir() / "WENDA" / "WENDA.HOT"; }
  void write(const std::string &bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
  std::string content() const { return platform::read_file(file()).value_or("<missing>"); }
  // The count read, with the table in entries.
  int read(int capacity = kHotstringFileMax) {
    int count = 0;
    harness.run([&] {
      char path[HOST_PATH_SIZE + 32];
      HotstringFilePath(path, sizeof path);
      count = HotstringFileRead(path, entries, capacity);
    });
    return count;
  }
  // Run a writer with the file's name.
  void with_path(const std::function<void(const char *)> &writer) {
    harness.run([&] {
      char path[HOST_PATH_SIZE + 32];
      HotstringFilePath(path, sizeof path);
      writer(path);
    });
  }
  ModuleHarness harness;
  HotstringEntry entries[kHotstringFileMax + 1] = {};
};

TEST_F(HotstringFile, ReadsPairsInOrderAndKeepsALoneLastShortcutUncounted) {
  struct {
    const char *bytes;
    int count;
    const char *third_shortcut, *third_replacement;
  } cases[] = {
      {"a\nA\nb\nB\nc\nC\n", 3, "c", "C"},
      {"a\r\nA\r\nb\r\nB\r\nc\r\nC", 3, "c", "C"},  // CR LF, last line without its line end
      {"a\nA\nb\nB\nc\n", 2, "c", ""},                // the lone shortcut keeps its place
      {"a\nA\nb\nB\n\n\n", 3, "", ""},                // an empty pair is still a pair
      {"", 0, "", ""},
  };
  for (const auto &c : cases) {
    write(c.bytes);
    EXPECT_EQ(read(), c.count) << c.bytes;
    if (c.count >= 2) {
      EXPECT_STREQ(entries[1].Replacement, "B") << c.bytes;
    }
    EXPECT_STREQ(entries[2].Shortcut, c.third_shortcut) << c.bytes;
    EXPECT_STREQ(entries[2].Replacement, c.third_replacement) << c.bytes;
  }
}

TEST_F(HotstringFile, MissingFileLongLinesAndTheLimit) {
  EXPECT_EQ(read(), -1);
  std::string exact(25, 's'), long_line(60, 'l');
  write(exact + "\n" + exact + "\n" + long_line + "\n" + long_line + "\nx\ny\n");
  EXPECT_EQ(read(), 3);
  EXPECT_EQ(std::string(entries[0].Shortcut), exact);
  EXPECT_EQ(std::string(entries[0].Replacement), exact);
  EXPECT_EQ(std::string(entries[1].Shortcut), std::string(25, 'l'));
  EXPECT_STREQ(entries[2].Shortcut, "x");  // the rest of a long line never becomes a line of its own
  std::string many;
  for (int i = 1; i <= 32; ++i) many += "k" + std::to_string(i) + "\nv" + std::to_string(i) + "\n";
  write(many);
  EXPECT_EQ(read(), 30);
  EXPECT_STREQ(entries[29].Replacement, "v30");
  EXPECT_STREQ(entries[30].Shortcut, "");  // nothing stored past the 30th pair
}

TEST_F(HotstringFile, AppendAddsOnePairAndMakesAMissingFile) {
  with_path([](const char *path) { HotstringFileAppend(path, "brb", "be right back"); });
  EXPECT_EQ(content(), "brb\nbe right back\n");
  write("");
  with_path([](const char *path) { HotstringFileAppend(path, "a", ""); });
  EXPECT_EQ(content(), "a\n\n");
  with_path([](const char *path) { HotstringFileAppend(path, "b", "B"); });
  EXPECT_EQ(content(), "a\n\nb\nB\n");
}

TEST_F(HotstringFile, AppendNeverJoinsAnUnfinishedEnd) {
  struct {
    const char *before, *after;
  } cases[] = {
      {"a\nA", "a\nA\nn\nN\n"},          // the last line has no line end
      {"a\nA\nlone\n", "a\nA\nn\nN\n"},  // a shortcut without its replacement, as WENDACFG drops it
      {"a\r\nA\r\n", "a\r\nA\r\nn\nN\n"},
  };
  for (const auto &c : cases) {
    write(c.before);
    with_path([](const char *path) { HotstringFileAppend(path, "n", "N"); });
    EXPECT_EQ(content(), c.after) << c.before;
  }
}

TEST_F(HotstringFile, RewriteWritesAllPairsInOrder) {
  write("old\nOLD\n");
  HotstringEntry table[3] = {{"one", "1"}, {"two", ""}, {"", ""}};
  std::string exact(25, 'x');
  std::snprintf(table[2].Shortcut, sizeof table[2].Shortcut, "%s", exact.c_str());
  std::snprintf(table[2].Replacement, sizeof table[2].Replacement, "%s", exact.c_str());
  with_path([&](const char *path) { HotstringFileRewrite(path, table, 3); });
  EXPECT_EQ(content(), "one\n1\ntwo\n\n" + exact + "\n" + exact + "\n");
  with_path([&](const char *path) { HotstringFileRewrite(path, table, 0); });
  EXPECT_EQ(content(), "");
  EXPECT_EQ(read(), 0);
}
}  // namespace
