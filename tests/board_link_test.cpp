// The call's Status frames up its link: one for each change the board can
// see, none for a key that moved the last key within its second.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/board/board_link.h"
#include "platform/console/console_table.h"

namespace platform {
namespace {

// What the board's end of the link holds: the reports sent up so far.
std::vector<CallReport> reports_up(FrameChannel &board) {
  std::vector<CallReport> out;
  // A false read_ready() gives an empty list, which the test counts as nothing sent.
  if (!board.read_ready()) return out;
  // Takes every waiting frame, so that one step's report is not counted in the next; a frame that
  // is no report is skipped.
  while (auto frame = board.next())
    if (auto r = report_from_frame(*frame)) out.push_back(*r);
  return out;
}

TEST(BoardLinkStatus, SendsWhatTheBoardSeesChangeAndNothingForAKeyWithinItsSecond) {
  int pair[2];
  // Non-blocking ends let a read after a step that sent nothing return at once instead of waiting.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
  FrameChannel board(pair[1]);
  BoardLink link(pair[0], 1);
  using std::chrono::seconds;
  // A whole second, so the offsets show which second a key falls in: 100 and 900 ms share one,
  // 1200 ms is in the next.
  auto second = std::chrono::system_clock::time_point(seconds(1'800'000'000));
  CallReport r;
  r.state = CallState::Login;
  r.last_key = second + std::chrono::milliseconds(100);

  struct Step {
    const char *what;
    std::function<void(CallReport &)> change;
    bool sent;
  };
  // The steps build on one another and their order matters: the last one moves the key from 1200
  // to 1201 ms with the state still Paging, so nothing is sent.
  const Step steps[] = {
      {"the first report", [](CallReport &) {}, true},
      {"the same again", [](CallReport &) {}, false},
      {"a key later in the same second", [&](CallReport &c) { c.last_key = second + std::chrono::milliseconds(900); },
       false},
      {"a key in the next second", [&](CallReport &c) { c.last_key = second + std::chrono::milliseconds(1200); }, true},
      {"logged in, same second", [](CallReport &c) { c.caller = "Carla Caller", c.state = CallState::HostMenu; }, true},
      {"a reason typed", [](CallReport &c) { c.reason = "hello"; }, true},
      {"paging", [](CallReport &c) { c.state = CallState::Paging; }, true},
      {"paging still, a key within the second", [&](CallReport &c) { c.last_key += std::chrono::milliseconds(1); },
       false},
  };
  for (const Step &step : steps) {
    step.change(r);
    link.report(r);
    std::vector<CallReport> up = reports_up(board);
    // Stops the test on a wrong count, so up[0] below exists.
    ASSERT_EQ(up.size(), step.sent ? 1u : 0u) << step.what;
    if (!step.sent) continue;
    EXPECT_EQ(up[0].state, r.state) << step.what;
    EXPECT_EQ(up[0].caller, r.caller) << step.what;
    EXPECT_EQ(up[0].reason, r.reason) << step.what;
    // The key's time arrives cut to its second: 1200 ms comes up as 1000.
    EXPECT_EQ(up[0].last_key, std::chrono::floor<seconds>(r.last_key)) << step.what;
  }
}

}  // namespace
}  // namespace platform
