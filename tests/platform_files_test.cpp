// The system tree, atomic rewrites and INI keys.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/storage/ini_file.h"
#include "platform/base/board_files.h"
#include "platform/base/system_tree.h"
#include "platform/base/node_folders.h"
#include "tests/module_harness.h"

namespace fs = std::filesystem;
using platform::SystemTree;

namespace {
// Each test starts from a fresh root holding only wenda/Wenda.Wcl, which TearDown deletes, so no
// test sees another's files. The tests resolve DOS names against that root, then rewrite and read
// back whole files and INI keys in it; the node folder test at the end works in a ModuleHarness
// instead.
class TreeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests of one process
    // reuse the path, so what is left there goes first.
    root = fs::temp_directory_path() / ("wenda-tree-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "wenda");
    // The mixed case lets a test tell the name on disk from the name asked for.
    std::ofstream(root / "wenda" / "Wenda.Wcl") << "x";
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// A name that exists comes back as the disk spells it; a new one keeps its typed spelling under
// the folder found, so WENDA\NEW.TXT gives wenda/NEW.TXT. A "." part is refused even though it
// would stay inside the tree.
TEST_F(TreeTest, NamesAreFoundWithCaseIgnoredAndConfinedToTheTree) {
  SystemTree tree(root);
  const std::string sys = tree.prefix();
  struct {
    std::string dos;
    bool allowed;
    std::string real;  // relative to the root when allowed
  } cases[] = {
      {sys + "WENDA\\WENDA.WCL", true, "wenda/Wenda.Wcl"},
      {sys + "wenda/wenda.wcl", true, "wenda/Wenda.Wcl"},
      {sys + "WENDA\\NEW.TXT", true, "wenda/NEW.TXT"},
      {sys + "WENDA\\..\\..\\etc\\passwd", false, ""},
      {sys + "..", false, ""},
      {sys + "WENDA\\.\\X", false, ""},
      {sys + "C:\\AUTOEXEC.BAT", false, ""},
      {"/etc/passwd", false, ""},
      {sys.substr(0, sys.size() - 1) + "x/file", false, ""},  // a sibling that shares the prefix
  };
  for (const auto &c : cases) {
    auto got = tree.resolve(c.dos);
    EXPECT_EQ(got.has_value(), c.allowed) << c.dos;
    if (got && c.allowed) {
      EXPECT_EQ(*got, root / c.real) << c.dos;
    }
  }
}

TEST_F(TreeTest, ReplaceLeavesTheWholeNewFileAndNoTemporary) {
  fs::path file = root / "LIST.TXT";
  ASSERT_TRUE(platform::replace_file(file, "old\n"));
  ASSERT_TRUE(platform::replace_file(file, "new\ncontent\n"));
  EXPECT_EQ(platform::read_file(file).value_or(""), "new\ncontent\n");
  int entries = 0;
  // Counting the entries catches a leftover temporary whatever its name.
  for ([[maybe_unused]] const auto &e : fs::directory_iterator(root)) ++entries;
  EXPECT_EQ(entries, 2);  // wenda/ and LIST.TXT
  // A missing parent folder is not created: the call returns false.
  EXPECT_FALSE(platform::replace_file(root / "missing-dir" / "X", "x"));
}

// Another node reading while this one rewrites sees one whole version or the other, never a part.
TEST_F(TreeTest, AReaderNeverSeesAHalfWrittenFile) {
  fs::path file = root / "PAGE.MUS";
  // The versions differ in letter and length (20000 and 30001 bytes), so a cut or mixed file
  // equals neither.
  const std::string a(20000, 'a'), b = std::string(30000, 'b') + "\n";
  ASSERT_TRUE(platform::replace_file(file, a));
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) platform::replace_file(file, i % 2 ? a : b);
    done = true;
  });
  int reads = 0, bad = 0;
  // At least ten reads are made, even when the writer finishes first.
  while (!done || reads < 10) {
    auto text = platform::read_file(file);
    ++reads;
    // A failed read counts as bad too: the file exists before the writer starts, and its name must
    // not vanish during a rewrite.
    if (!text || (*text != a && *text != b)) ++bad;
  }
  writer.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
}

// Values come back as written, blanks at either end and quotes included;
// the values of files written before keep reading as they did.
TEST_F(TreeTest, IniValuesKeepTheirBlanksAndQuotes) {
  fs::path ini = root / "WENDA.INI";
  // The value "\" spaced \"" is the hard one: stored bare, it would look like a blank-edged value
  // that the writer had put in quotes.
  for (std::string value : {"   Hi there   ", "   ", " x", "x\t", "\"quoted\"", "\" spaced \"", "\"\"", "\"", "a \"b\" c",
                            "plain text", ""}) {
    ASSERT_TRUE(platform::ini_write_value(ini, "Begin", value)) << value;
    EXPECT_EQ(platform::ini_read_value(ini, "Begin"), value);
  }
  ASSERT_TRUE(platform::ini_write_value(ini, "User1", " Jane Doe "));
  EXPECT_NE(platform::read_file(ini).value_or("").find("User1 = \" Jane Doe \""), std::string::npos);
  // Written directly, without the INI writer: quotes with no blank inside them belong to the
  // value, while bare padding is dropped.
  std::ofstream(root / "OLD.INI") << "Begin = \"quoted\"\nName =   padded   \nEmpty = \"\"\n";
  EXPECT_EQ(platform::ini_read_value(root / "OLD.INI", "Begin"), "\"quoted\"");
  EXPECT_EQ(platform::ini_read_value(root / "OLD.INI", "Name"), "padded");
  EXPECT_EQ(platform::ini_read_value(root / "OLD.INI", "Empty"), "\"\"");
}

TEST_F(TreeTest, IniKeysIgnoreCaseAndKeepTheRestOfTheFile) {
  fs::path ini = root / "WENDACFG.INI";
  std::ofstream(ini) << "; the sysop's note\nLang2File=GERMAN\nother = kept\n";
  EXPECT_EQ(platform::ini_read_value(ini, "Lang2file"), "GERMAN");
  EXPECT_EQ(platform::ini_read_value(ini, "LANG2FILE"), "GERMAN");
  EXPECT_EQ(platform::ini_read_value(ini, "missing"), "");
  // The key's case differs from the file's, yet the old entry must give way: a reader must not
  // find GERMAN again.
  ASSERT_TRUE(platform::ini_write_value(ini, "lang2file", "DUTCH"));
  ASSERT_TRUE(platform::ini_write_value(ini, "User1", "Jane Doe"));
  EXPECT_EQ(platform::ini_read_value(ini, "Lang2File"), "DUTCH");
  EXPECT_EQ(platform::ini_read_value(ini, "user1"), "Jane Doe");
  std::string text = platform::read_file(ini).value_or("");
  EXPECT_NE(text.find("; the sysop's note"), std::string::npos);
  EXPECT_NE(text.find("other"), std::string::npos);
  // A missing file reads as empty, just like a missing key, and a write creates the file.
  EXPECT_EQ(platform::ini_read_value(root / "NONE.INI", "x"), "");
  ASSERT_TRUE(platform::ini_write_value(root / "NEW.INI", "Scrolling", "N"));
  EXPECT_EQ(platform::ini_read_value(root / "NEW.INI", "scrolling"), "N");
}
// A node makes its own folder and no other; a setting WENDACFG writes for a
// node of the count that has had no call yet makes that node's folder. The
// count the modules see reaches every node that has a folder (a door's).
TEST(NodeFolders, OnlyNodesThatRanOrWereSetUpHaveFolders) {
  platform::NodeSetup setup;
  setup.node = 2;
  setup.nodes = 3;
  ModuleHarness h(setup);
  EXPECT_TRUE(fs::is_directory(h.sysdir() / "NODE2"));
  EXPECT_FALSE(fs::exists(h.sysdir() / "NODE1"));
  EXPECT_FALSE(fs::exists(h.sysdir() / "NODE3"));
  int count = 0;
  h.run([&] {
    count = HostConfig.NodeCount;
    std::string prefix = HostSysDir;
    HostIniWrite((prefix + "NODE3\\WENDA").c_str(), "Begin", "Hi");
    // Node 4 is above the count of 3, so this write must leave no folder behind, unlike the one
    // for node 3.
    HostIniWrite((prefix + "NODE4\\WENDA").c_str(), "Begin", "Hi");
  });
  EXPECT_EQ(count, 3);
  EXPECT_EQ(platform::ini_read_value(h.sysdir() / "NODE3" / "WENDA.INI", "Begin"), "Hi");
  EXPECT_FALSE(fs::exists(h.sysdir() / "NODE4")) << "beyond the node count";
  fs::create_directories(h.sysdir() / "node12");
  // Were the leading zero accepted, this folder would make the highest node 123 instead of 12.
  fs::create_directories(h.sysdir() / "NODE0123");
  std::ofstream(h.sysdir() / "NODE20") << "a file, not a node's folder";
  EXPECT_EQ(platform::highest_node_folder(h.sysdir()), 12);
  fs::create_directory_symlink(h.sysdir() / "node12", h.sysdir() / "NODE15");  // a link to a folder is one
  EXPECT_EQ(platform::highest_node_folder(h.sysdir()), 15);
  // Zero means the name is no node's folder. Case is ignored and 999 still counts, but four
  // digits, a leading zero or other text do not.
  for (auto [name, node] : {std::pair{"NODE7", 7}, {"node999", 999}, {"NODE1000", 0}, {"NODE07", 0}, {"NODES", 0},
                            {"NODE", 0}, {"XNODE1", 0}})
    EXPECT_EQ(platform::node_of_folder(name), node) << name;
}

}  // namespace
