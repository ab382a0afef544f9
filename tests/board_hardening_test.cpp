// The board's files against a hostile or careless world: look-alike names,
// file modes, case-blind board files, odd files in place of data files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/storage/user_base.h"

namespace fs = std::filesystem;

namespace {
// A board directory of its own for each test.
class Board : public testing::Test {
 protected:
  void SetUp() override {
    board_ = fs::temp_directory_path() /
             ("wenda-hard-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(::getpid()));
    fs::remove_all(board_);
    fs::create_directories(board_);
  }
  void TearDown() override { fs::remove_all(board_); }
  fs::path board_;
};

// Names that look alike to a person are one account: letter case (code page
// 437's umlauts too) and the kind or count of blanks make no new name.
TEST_F(Board, LookAlikeNamesAreOneAccount) {
  std::string error;
  auto users = platform::UserBase::open(board_, error);
  ASSERT_TRUE(users) << error;
  ASSERT_TRUE(users->create("The Sysop", "sysop-pass", 255, 0x2, ""));
  ASSERT_TRUE(users->create("J\x94rg M\x81ller", "joerg-pass", 10, 0x2, ""));
  const struct {
    const char *name, *owner;
  } cases[] = {
      {"The\xffSysop", "The Sysop"},         {"the   SYSOP", "The Sysop"},        {" The \xff Sysop ", "The Sysop"},
      {"J\x99RG M\x9aLLER", "J\x94rg M\x81ller"}, {"j\x94rg  m\x81ller", "J\x94rg M\x81ller"},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(users->create(c.name, "other-pass", 10, 0x2, "")) << c.name;
    auto found = users->find(platform::clean_user_name(c.name));
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->name, c.owner);
  }
  EXPECT_EQ(users->count(), 2);
  EXPECT_EQ(platform::clean_user_name("The\xffSysop"), "The Sysop");
  EXPECT_TRUE(users->create("Jorg Muller", "other-pass", 10, 0x2, "")) << "another letter is another name";
}
}  // namespace
