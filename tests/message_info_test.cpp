// What WendaChat hands the host's message editor in MSGINF.: the file exists
// only while the editor runs, so it is looked at when the editor starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/clock.h"
#include "platform/storage/ini_file.h"
#include "platform/services/scripted_run.h"
#include "platform/base/board_files.h"

namespace fs = std::filesystem;

namespace {
// Keeps MSGINF. as it is at the moment the editor starts.
class EditorWatch : public platform::NodeObserver {
 public:
  explicit EditorWatch(fs::path info) : info_(std::move(info)) {}
  void event(const std::string &op, const nlohmann::json &) override {
    if (op == "editor") seen = platform::read_file(info_);
  }
  std::optional<std::string> seen;

 private:
  fs::path info_;
};

TEST(MessageInfo, FiveLinesWithoutALineEndAfterTheAreaName) {
  fs::path board = fs::temp_directory_path() / ("wenda-msginf-" + std::to_string(::getpid()));
  fs::remove_all(board);
  std::string init = std::string(WENDA_BUILD_DIR) + "/wendahost init " + board.string() + " >/dev/null";
  ASSERT_EQ(std::system(init.c_str()), 0);
  std::string area(200, 'A');  // a long area name is handed on whole
  platform::ini_write_value(board / "WENDAHOST.INI", "Area1", area);
  platform::NodeSetup setup;
  setup.sysdir = board;
  setup.module_folder = fs::path(WENDA_BUILD_DIR) / "modules";
  platform::ScriptFeed keys({"r:Please call me back\r", "r:q", "r:y", "r:n", "r:\r", "r:/a\r", "r:\r"},
                            platform::Charset::Utf8);
  platform::VirtualClock clock(platform::parse_clock("2026-12-22 14:30"));
  EditorWatch watch(board / "NODE1" / "MSGINF.");
  platform::Node node(setup, clock, keys, watch);
  EXPECT_EQ(node.run("WENDACHAT", {}, nullptr), platform::Node::End::Returned);
  ASSERT_TRUE(watch.seen);
  EXPECT_EQ(*watch.seen, "Test Caller\nThe Sysop\nPlease call me back\n\n" + area);
  EXPECT_FALSE(fs::exists(board / "NODE1" / "MSGINF."));
  fs::remove_all(board);
}

// A caller who drops the line in the editor leaves no MSGINF. behind.
TEST(MessageInfo, GoneWhenTheCallerDropsInTheEditor) {
  fs::path board = fs::temp_directory_path() / ("wenda-msginf-drop-" + std::to_string(::getpid()));
  fs::remove_all(board);
  std::string init = std::string(WENDA_BUILD_DIR) + "/wendahost init " + board.string() + " >/dev/null";
  ASSERT_EQ(std::system(init.c_str()), 0);
  platform::NodeSetup setup;
  setup.sysdir = board;
  setup.module_folder = fs::path(WENDA_BUILD_DIR) / "modules";
  platform::ScriptFeed keys({"r:Please call me back\r", "r:q", "r:y", "r:n", "r:\r", "r:half a line"},
                            platform::Charset::Utf8);
  platform::VirtualClock clock(platform::parse_clock("2026-12-22 14:30"));
  EditorWatch watch(board / "NODE1" / "MSGINF.");
  platform::Node node(setup, clock, keys, watch);
  EXPECT_EQ(node.run("WENDACHAT", {}, nullptr), platform::Node::End::CallerGone);
  ASSERT_TRUE(watch.seen) << "the editor ran";
  EXPECT_FALSE(fs::exists(board / "NODE1" / "MSGINF."));
  EXPECT_FALSE(fs::exists(board / "NODE1" / "MSGTMP."));
  fs::remove_all(board);
}
}  // namespace
