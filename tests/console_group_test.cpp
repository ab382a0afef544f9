// The board as the service runs it: its own user, its folder 0710 for its
// group. A member of the group attaches `wendahost console` as himself; a
// stranger is kept out by the folder, and by the peer check where the
// folder and socket are opened to all. Users and group are the test's own.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/console/console_protocol.h"
#include "tests/live_node.h"
#include "tests/tmux_window.h"

namespace {
namespace fs = std::filesystem;

// A group, the board's user in it, a member and a stranger; gone with the test.
class ServiceUsers : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making users and a group needs root";
    if (std::string closed = live::build_closed_to_others(); !closed.empty())
      GTEST_SKIP() << closed << " lets no other user through to the built program";
    std::string tag = std::to_string(getpid() % 100000);
    group_ = group_name(tag);
    owner_ = "wendao" + tag;
    member_ = "wendam" + tag;
    stranger_ = "wendas" + tag;
    live::run_command("groupadd " + group_);
    live::run_command("useradd -M -s /usr/sbin/nologin -g " + group_ + " " + owner_);
    live::run_command("useradd -M -s /usr/sbin/nologin -U -G " + group_ + " " + member_);
    live::run_command("useradd -M -s /usr/sbin/nologin -U " + stranger_);
    if (!getgrnam(group_.c_str()) || !getpwnam(stranger_.c_str())) GTEST_SKIP() << "useradd or groupadd failed";
    board_ = make_board();
    live::run_command("chown -R " + owner_ + ":" + group_ + " " + live::quote(board_.string()));
    fs::permissions(board_, fs::perms(0710));
  }
  virtual std::string group_name(const std::string &tag) const { return "wendag" + tag; }
  virtual fs::path make_board() const { return live::make_board("service-group", {{"The Sysop", "sysop-secret", 255}}); }
  void TearDown() override {
    for (const std::string &user : {owner_, member_, stranger_})
      if (!user.empty()) live::run_command("userdel " + user + " 2>/dev/null");
    if (!group_.empty()) live::run_command("groupdel " + group_ + " 2>/dev/null");
    if (!board_.empty()) fs::remove_all(board_);
  }
  // The command line that runs a command as user, with his groups.
  static std::vector<std::string> as(const std::string &user) {
    return {"setpriv", "--reuid=" + user, "--regid=" + std::to_string(getpwnam(user.c_str())->pw_gid),
            "--init-groups", "--"};
  }
  // `wendahost console` as user in a terminal of its own; what it ended with stays on the screen.
  std::string console_as(const std::string &user, bool with_sysdir = true) const {
    std::string command = "env HOME=/nonexistent ";
    for (const std::string &word : as(user)) command += live::quote(word) + " ";
    return command + live::quote(live::wendahost()) + " console" +
           (with_sysdir ? " --sysdir " + live::quote(board_.string()) : "") + "; echo console-ended=$?; sleep 30";
  }
  uid_t uid(const std::string &user) const { return getpwnam(user.c_str())->pw_uid; }

  std::string group_, owner_, member_, stranger_;
  fs::path board_;
};

// The socket is the group's to open, and a member's console attaches, shows
// the board and detaches; the board names him in its log.
TEST_F(ServiceUsers, MemberOfTheBoardsGroupAttachesAConsole) {
  live::NodeProcess board(board_, "board", 1, as(owner_));
  ASSERT_GT(board.port(), 0) << board.output();
  struct stat st {};
  ASSERT_EQ(stat(platform::console_socket_path(board_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, getgrnam(group_.c_str())->gr_gid);
  live::Tmux member("member", console_as(member_));
  EXPECT_TRUE(member.wait_for("nodes busy", 15000)) << member.capture() << board.output();
  EXPECT_TRUE(board.wait_output("A console of user " + std::to_string(uid(member_)) + " attached", 5000))
      << board.output();
  member.keys("d");
  EXPECT_TRUE(member.wait_for("console-ended=0", 10000)) << member.capture();
  EXPECT_TRUE(board.stop()) << board.output();
}

// A stranger cannot reach the socket through the folder; with the folder
// and the socket opened to all, the peer check still refuses him.
TEST_F(ServiceUsers, StrangerIsRefused) {
  live::NodeProcess board(board_, "board", 1, as(owner_));
  ASSERT_GT(board.port(), 0) << board.output();
  {
    live::Tmux stranger("stranger", console_as(stranger_));
    EXPECT_TRUE(stranger.wait_for("console-ended=", 15000)) << stranger.capture();
    EXPECT_NE(stranger.capture().find("Permission denied"), std::string::npos) << stranger.capture();
    EXPECT_NE(stranger.capture().find("does not let this user in"), std::string::npos) << stranger.capture();
    EXPECT_EQ(stranger.capture().find("no board runs"), std::string::npos) << "a board runs: " << stranger.capture();
  }
  fs::permissions(board_, fs::perms(0711));
  fs::permissions(platform::console_socket_path(board_), fs::perms(0666));
  live::Tmux stranger("stranger-open", console_as(stranger_));
  EXPECT_TRUE(stranger.wait_for("console-ended=", 15000)) << stranger.capture();
  EXPECT_NE(stranger.capture().find("refused"), std::string::npos) << stranger.capture();
  EXPECT_TRUE(board.wait_output("A console of user " + std::to_string(uid(stranger_)) + " was refused", 5000))
      << board.output();
  EXPECT_TRUE(board.stop()) << board.output();
}

// The package's own layout: the group wendahost and the system board, made
// here only where no package made them.
class SystemBoard : public ServiceUsers {
 protected:
  void SetUp() override {
    if (getgrnam("wendahost") || fs::exists("/var/lib/wendahost"))
      GTEST_SKIP() << "this machine has the package's group or folder; the test makes its own";
    made_ = true;
    ServiceUsers::SetUp();
  }
  void TearDown() override {
    if (!made_) return;
    ServiceUsers::TearDown();
    fs::remove_all("/var/lib/wendahost");
  }
  std::string group_name(const std::string &) const override { return "wendahost"; }
  // Empty, as the package leaves it: the board makes its files on its first start.
  fs::path make_board() const override {
    fs::path board = "/var/lib/wendahost/board";
    fs::create_directories(board);
    live::run_command("chown " + owner_ + ":wendahost /var/lib/wendahost && chmod 0750 /var/lib/wendahost");
    return board;
  }
  bool made_ = false;
};

// The service's first start, and a member with no board of his own:
// `wendahost console` finds the system board.
TEST_F(SystemBoard, MemberWithoutABoardOfHisOwnFindsIt) {
  live::NodeProcess board(board_, "board", 1, as(owner_));
  ASSERT_GT(board.port(), 0) << board.output();
  EXPECT_NE(board.output().find("no sysop's account"), std::string::npos) << board.output();
  EXPECT_EQ(fs::status(board_).permissions(), fs::perms(0710)) << "the first start keeps the folder the group's";
  live::Tmux member("system-board", console_as(member_, false));
  EXPECT_TRUE(member.wait_for("nodes busy", 15000)) << member.capture() << board.output();
  member.keys("d");
  EXPECT_TRUE(member.wait_for("console-ended=0", 10000)) << member.capture();
  EXPECT_TRUE(board.stop()) << board.output();
}

}  // namespace
