// The local screen writer on our host's local console: cells of the sysop's
// screen only, in the segment of the video mode; Scroll Lock from the BIOS flags.
#include <gtest/gtest.h>

#include "chat/wendachat.h"
#include "tests/module_harness.h"

namespace {
// The harness's node with a video mode and Scroll Lock state.
platform::NodeSetup Console(int video_mode, bool scroll_lock = false) {
  platform::NodeSetup setup;
  setup.video_mode = video_mode;
  setup.scroll_lock = scroll_lock;
  return setup;
}

TEST(LocalScreenWriter, OneCellWithItsAttributeOnTheLocalScreenOnly) {
  for (int mode : {3, 7}) {  // 0xB800 on a colour adapter, 0xB000 in mode 7
    ModuleHarness h(Console(mode));
    h.run([] {
      HostGotoXY(3, 4);
      LocalWriteAt(9, 48, 14, 1, "%i", 5);
    });
    const platform::Screen &local = h.node().local_screen();
    EXPECT_EQ(local.at(48, 9).ch, '5') << "mode " << mode;
    EXPECT_EQ(local.at(48, 9).attr, 0x1E) << "mode " << mode;
    EXPECT_EQ(local.at(49, 9).ch, ' ');
    EXPECT_EQ(local.cursor_column(), 2);
    EXPECT_EQ(local.cursor_row(), 3);
    EXPECT_EQ(h.node().caller_screen().at(48, 9).ch, ' ');
  }
}

TEST(LocalScreenWriter, RunsOnIntoTheNextRowAndInterpretsNothing) {
  ModuleHarness h(Console(3));
  h.run([] {
    LocalWriteAt(2, 70, 15, 9, "%s", "abcdefghij\x0a\x01xyz");
    LocalWriteAt(5, 0, 7, 0, "%d%%", 42);
  });
  const platform::Screen &local = h.node().local_screen();
  EXPECT_EQ(local.row_text(2).substr(70), "abcdefghij");
  EXPECT_EQ(local.at(0, 3).ch, 0x0a);
  EXPECT_EQ(local.at(1, 3).ch, 0x01);
  EXPECT_EQ(local.at(2, 3).ch, 'x');
  EXPECT_EQ(local.at(4, 3).ch, 'z');
  EXPECT_EQ(local.at(4, 3).attr, 0x9F);
  EXPECT_EQ(local.row_text(5).substr(0, 3), "42%");
}

TEST(LocalScreenWriter, VideoModeColumnsAndScrollLock) {
  struct {
    int mode, columns;
  } modes[] = {{0, 40}, {1, 40}, {2, 80}, {3, 80}, {7, 80}, {4, 0}, {19, 0}};
  for (const auto &m : modes) {
    ModuleHarness h(Console(m.mode));
    int mode = -1, columns = -1;
    h.run([&] {
      mode = LocalVideoMode();
      columns = LocalScreenColumns();
    });
    EXPECT_EQ(mode, m.mode);
    EXPECT_EQ(columns, m.columns) << "mode " << m.mode;
  }
  for (bool on : {false, true}) {
    ModuleHarness h(Console(3, on));
    bool seen = !on;
    h.run([&] { seen = ScrollLockOn(); });
    EXPECT_EQ(seen, on);
  }
}
}  // namespace
