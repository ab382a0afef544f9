// Inputs that could grow without end are bounded: past a limit the input is
// cut, or the call ends with a line of text saying why.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/live_node.h"

namespace {
class InputLimits : public testing::Test {
 protected:
  void SetUp() override {
    board_ = live::make_board(testing::UnitTest::GetInstance()->current_test_info()->name(),
                              {{"Carla Caller", "carla-pass", 10}});
  }
  void TearDown() override { std::filesystem::remove_all(board_); }
  std::filesystem::path board_;
};

// A subnegotiation past the protocol buffer ends the call with a line, and
// its bytes never leak into the login as typed text; the node serves on.
TEST_F(InputLimits, EndlessTelnetSubnegotiationEndsTheCallWithALine) {
  live::NodeProcess node(board_);
  {
    live::Caller caller(node.port());
    ASSERT_TRUE(caller.wait_for("Your name:"));
    caller.send_raw(std::string("\xff\xfa\x18\x00", 4) + std::string(40000, 'x'));
    EXPECT_TRUE(caller.wait_for("That telnet negotiation is too long: the line closes.")) << caller.screen();
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_EQ(caller.screen().find("xxxx"), std::string::npos) << caller.screen();
  }
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  live::Caller next(node.port());
  EXPECT_TRUE(live::to_menu(next, "Carla Caller", "carla-pass")) << next.screen();
  EXPECT_TRUE(node.stop()) << node.output();
}

// A name or password typed on and on is cut at its limit.
TEST_F(InputLimits, EndlessNameIsCutAtItsLimit) {
  live::NodeProcess node(board_);
  live::Caller caller(node.port());
  ASSERT_TRUE(caller.wait_for("Your name:"));
  caller.type(std::string(5000, 'n') + "\r\n");
  ASSERT_TRUE(caller.wait_for("No caller named")) << caller.screen();
  EXPECT_NE(caller.screen().find(std::string(36, 'n')), std::string::npos);
  EXPECT_EQ(caller.screen().find(std::string(37, 'n')), std::string::npos) << caller.screen();
  EXPECT_TRUE(node.stop()) << node.output();
}
// A connection that keeps typing but never logs in is ended when the
// login's time is up, so it cannot hold the node for ever.
TEST_F(InputLimits, LoginThatNeverEndsIsClosedWhenItsTimeIsUp) {
  live::set_host_setting(board_, "LoginSeconds", "2");
  live::NodeProcess node(board_);
  live::Caller caller(node.port());
  ASSERT_TRUE(caller.wait_for("Your name:"));
  for (int i = 0; i < 40 && !caller.closed(); ++i) {
    caller.type("a\x08");
    caller.pump(250);
  }
  EXPECT_TRUE(caller.wait_for("The login took too long: the line closes.")) << caller.screen();
  EXPECT_TRUE(caller.wait_closed());
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  live::Caller next(node.port());
  EXPECT_TRUE(live::to_menu(next, "Carla Caller", "carla-pass")) << next.screen();
  EXPECT_TRUE(node.stop()) << node.output();
}
}  // namespace
