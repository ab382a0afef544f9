// The sysop's reach on a live node: the alert command of a page runs while
// the melody plays and holds nothing of the call, and the transcript of the
// chat that answers it outlives the node's terminal being killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/live_node.h"
#include "tests/test_waits.h"

namespace fs = std::filesystem;

TEST(LivePage, AlertHoldsNothingOfTheCallAndTheTranscriptOutlivesAKilledNode) {
  fs::path board = live::make_board("alert-live", {{"Carla Caller", "carla-pass", 10}});
  live::set_host_setting(board, "PageCommand", "sh -c 'echo $$ > pid.tmp && mv pid.tmp alert.pid && exec sleep 120'");
  live::set_host_setting(board, "PageCommandSeconds", "120");
  pid_t alert = 0;
  {
    live::NodeProcess node(board);
    live::Caller caller(node.port());
    ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << caller.screen();
    caller.type("w");
    ASSERT_TRUE(caller.wait_for("Enter reason to chat")) << caller.screen();
    caller.type("Please chat with me\r\n");
    ASSERT_TRUE(caller.wait_for("[Y] Yell")) << caller.screen();
    caller.type("y");
    ASSERT_TRUE(caller.wait_for("Paging the System Operator right now...")) << caller.screen();
    ASSERT_TRUE(eventually([&] { return (alert = std::atoi(slurp(board / "alert.pid").c_str())) > 0; }))
        << "the alert runs while the melody still plays";
    node.console_keys("c");
    ASSERT_TRUE(caller.wait_for("Hello, this is your Sysop speaking.")) << caller.screen();
    caller.type("first line\r\n");
    ASSERT_TRUE(caller.wait_for("first line")) << caller.screen();
    node.console_keys("sysop answer\r");
    ASSERT_TRUE(caller.wait_for("sysop answer")) << caller.screen();
    caller.type("never finished");
    std::string command = live::wendahost() + " chats --sysdir " + live::quote(board.string()) + " show 1";
    ASSERT_TRUE(eventually([&] { return live::run_command(command).find("sysop answer") != std::string::npos; }));
    ASSERT_EQ(kill(node.pid(), SIGKILL), 0);
    // The alert command still sleeps; had it kept the caller's connection, the line would stay open.
    EXPECT_TRUE(caller.wait_closed(20000)) << "the call's line closes with its node";
    EXPECT_EQ(kill(alert, 0), 0) << "the alert command outlives the node";
    std::string shown = live::run_command(command);
    EXPECT_NE(shown.find("Chat #1 on node 1: Carla Caller and The Sysop, two-window chat\n"
                         "Reason: Please chat with me\n"),
              std::string::npos)
        << shown;
    // The killed process is the node's terminal: its board closes the call, and the chat's end says why.
    size_t ended = shown.find("Ended: ");
    ASSERT_NE(ended, std::string::npos) << shown;
    EXPECT_NE(shown.substr(ended, shown.find('\n', ended) - ended).find("the node stopped"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Carla Caller: first line\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  The Sysop: sysop answer\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("never finished"), std::string::npos) << shown;
  }
  if (alert > 0) kill(-alert, SIGKILL);
  fs::remove_all(board);
}
