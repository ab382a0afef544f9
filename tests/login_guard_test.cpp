// Password guessing and mass registration held back: the guard's counts in
// LOGINS.DB, and the login waiting its turn on a node's clock.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "platform/base/clock.h"
#include "platform/call/ssh_login.h"
#include "platform/storage/login_guard.h"
#include "platform/storage/password_slots.h"
#include "tests/full_disk.h"
#include "tests/live_node.h"
#include "tests/test_directory.h"
#include "tests/login_harness.h"

namespace fs = std::filesystem;
using platform::LoginGuard;

namespace {
// A board directory of its own for each test.
class Guarded : public testing::Test {
 protected:
  void SetUp() override {
    board_ = fresh_test_directory("wenda-guard");
  }
  void TearDown() override { fs::remove_all(board_); }
  // A guard on the board, as another process or a reconnect would open it.
  std::unique_ptr<LoginGuard> guard() {
    std::string error;
    auto g = LoginGuard::open(board_, error);
    EXPECT_TRUE(g) << error;
    return g;
  }
  // The board's user base with one caller's account.
  std::unique_ptr<platform::UserBase> users_with_carla() {
    std::string error;
    auto users = platform::UserBase::open(board_, error);
    EXPECT_TRUE(users) << error;
    if (users) {
      EXPECT_TRUE(users->create("Carla Caller", "carla-pass", 10, HOST_FLAG_ANSI, "utf8"));
    }
    return users;
  }
  fs::path board_;
};

constexpr int64_t kNoon = 1'800'000'000;

// A guard opened when needed makes nothing until its first use, then counts as any other.
TEST_F(Guarded, OpenedWhenNeededTheBaseComesWithTheFirstTry) {
  std::string error;
  auto lazy = LoginGuard::open_when_needed(board_, error);
  ASSERT_TRUE(lazy) << error;
  EXPECT_EQ(fs::file_size(board_ / "LOGINS.DB"), 0u);  // the file only, made owner-only
  EXPECT_EQ(fs::status(board_ / "LOGINS.DB").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(lazy->note_wrong_password("192.0.2.7", "Carla Caller", kNoon));
  EXPECT_GT(fs::file_size(board_ / "LOGINS.DB"), 0u);
  EXPECT_EQ(guard()->wrong_passwords("192.0.2.7", "", kNoon), 1);
}

// A file that cannot be opened is known at once; a base SQLite cannot open
// at the first try leaves nothing unguarded: each use fails as an
// unwritable base's does, and says why.
TEST_F(Guarded, OpenedWhenNeededABaseThatCannotOpenRefusesEveryUse) {
  fs::create_directories(board_ / "LOGINS.DB");  // no base can be made where a folder is
  std::string error;
  EXPECT_FALSE(LoginGuard::open_when_needed(board_, error));
  EXPECT_NE(error.find("LOGINS.DB"), std::string::npos) << error;
  fs::remove(board_ / "LOGINS.DB");
  std::ofstream(board_ / "LOGINS.DB") << "not a base of SQLite's, and longer than its header of a hundred bytes; "
                                         "a file a crash or a stranger left behind, which SQLite refuses.\n";
  auto lazy = LoginGuard::open_when_needed(board_, error);
  ASSERT_TRUE(lazy) << error;
  EXPECT_EQ(lazy->book_password_try("192.0.2.7", "Carla Caller", kNoon), platform::kTryUnrecorded);
  EXPECT_NE(lazy->error().find("LOGINS.DB"), std::string::npos) << lazy->error();
  EXPECT_FALSE(lazy->note_wrong_password("192.0.2.7", "Carla Caller", kNoon));
  EXPECT_FALSE(lazy->note_right_password("192.0.2.7", "Carla Caller"));
  EXPECT_FALSE(lazy->may_register("192.0.2.7", kNoon));
  EXPECT_EQ(lazy->reserve_registration("192.0.2.7", kNoon).answer, platform::RegistrationHold::Answer::Unrecorded);
}

TEST(LoginGuardDelay, DoublesAfterTheThirdWrongPasswordUpToAMinute) {
  const int expected[] = {0, 0, 0, 2, 4, 8, 16, 32, 60, 60, 60};
  for (int wrong = 0; wrong < 11; ++wrong) EXPECT_EQ(platform::password_delay(wrong), expected[wrong]) << wrong;
}

TEST(LoginGuardDelay, AddressOfAPeer) {
  EXPECT_EQ(platform::address_of_peer("127.0.0.1:40112"), "127.0.0.1");
  EXPECT_EQ(platform::address_of_peer("[::1]:40112"), "::1");
  EXPECT_EQ(platform::address_of_peer("fe80::1"), "fe80::1");
  EXPECT_EQ(platform::address_of_peer("10.0.0.2"), "10.0.0.2");
}

TEST(LoginGuardDelay, AnIpv6SlashSixtyFourCountsAsOneAddress) {
  const std::pair<const char *, const char *> cases[] = {
      {"10.0.0.2", "10.0.0.2"},
      {"::ffff:10.0.0.2", "10.0.0.2"},  // an IPv4 caller on a dual-stack socket is that IPv4 address
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:0DB8:0001:0002::1", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"", ""},
  };
  for (const auto &[address, counted] : cases) EXPECT_EQ(platform::counted_address(address), counted) << address;
}

// A guesser who takes a fresh address of his /64 for each try is still one
// address; the next /64 is another subscriber's.
TEST_F(Guarded, TriesFromOneIpv6NetworkShareTheirCount) {
  auto g = guard();
  for (const char *address : {"2001:db8:1:2::a", "2001:db8:1:2::b", "2001:db8:1:2:ffff::c"})
    g->note_wrong_password(address, "", kNoon);
  EXPECT_EQ(g->wrong_passwords("2001:db8:1:2::d", "", kNoon), 3);
  EXPECT_EQ(g->book_password_try("2001:db8:1:2::e", "Carla Caller", kNoon), 2);
  EXPECT_EQ(g->book_password_try("2001:db8:1:3::a", "Carla Caller", kNoon), 0);
  for (int i = 0; i < platform::kRegistrationsPerAddress; ++i)
    g->reserve_registration("2001:db8:9:9::" + std::to_string(i + 1), kNoon);
  EXPECT_FALSE(g->may_register("2001:db8:9:9::77", kNoon));
  EXPECT_TRUE(g->may_register("2001:db8:9:a::1", kNoon));
}

// Each try after the third wrong one waits twice as long, whichever
// connection or process makes it; the right password clears the count.
TEST_F(Guarded, WaitsDoubleAcrossReconnectsAndClearOnSuccess) {
  int64_t now = kNoon;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(guard()->book_password_try("10.0.0.1", "The Sysop", now), 0);
    guard()->note_wrong_password("10.0.0.1", "The Sysop", now);
  }
  for (int expected : {2, 4, 8, 16, 32, 60, 60}) {
    int wait = guard()->book_password_try("10.0.0.1", "The Sysop", now);
    EXPECT_EQ(wait, expected);
    now += wait;
    guard()->note_wrong_password("10.0.0.1", "The Sysop", now);
  }
  guard()->note_right_password("10.0.0.1", "The Sysop");
  EXPECT_EQ(guard()->wrong_passwords("", "The Sysop", now), 0) << "the account's own password clears it";
  EXPECT_EQ(guard()->wrong_passwords("10.0.0.1", "", now), 10) << "only time clears the address";
  EXPECT_EQ(guard()->book_password_try("10.0.0.2", "The Sysop", now), 0);
}

// A guesser who logs into an account of his own from his address keeps the
// address's count: his guesses at other accounts are still held back.
TEST_F(Guarded, AnotherAccountsRightPasswordKeepsTheAddressCount) {
  auto g = guard();
  for (const char *account : {"Anna A", "Bert B", "Cora C"}) g->note_wrong_password("10.0.0.1", account, kNoon);
  g->note_right_password("10.0.0.1", "Guesser G");
  EXPECT_EQ(g->wrong_passwords("10.0.0.1", "", kNoon), 3);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "Dora D", kNoon), 2);
}

// The account is counted whatever the address (letter case and blanks do not
// make it another account), the address whatever the account.
TEST_F(Guarded, AccountAndAddressAreCountedApart) {
  auto g = guard();
  for (int i = 0; i < 3; ++i) g->note_wrong_password("10.0.0.1", "The Sysop", kNoon);
  EXPECT_EQ(g->book_password_try("10.0.0.2", "the  SYSOP", kNoon), 0) << "same account, an address with no guesses";
  g->note_wrong_password("10.0.0.4", "Carla Caller", kNoon);
  EXPECT_EQ(g->book_password_try("10.0.0.4", "the  SYSOP", kNoon), 2) << "same account, an address that guessed";
  EXPECT_EQ(g->book_password_try("10.0.0.1", "Carla Caller", kNoon), 2) << "same address, other account";
  EXPECT_EQ(g->book_password_try("10.0.0.3", "Carla Caller", kNoon), 0);
  EXPECT_EQ(g->book_password_try("", "", kNoon), 0) << "nothing counted, nothing held";
}

// Tries made at the same moment on several connections queue up instead of
// all going through after one wait.
TEST_F(Guarded, TriesAtOnceQueueOneBehindTheOther) {
  auto g = guard();
  for (int i = 0; i < 3; ++i) g->note_wrong_password("10.0.0.1", "The Sysop", kNoon);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "The Sysop", kNoon), 2);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "The Sysop", kNoon), 4);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "The Sysop", kNoon), 6);
}

// The queue never grows past the longest delay: a try that would wait longer
// is turned away without booking, so it pushes no later try further, and a
// caller who can wait less (SSH's handshake) is turned away sooner. The
// owner from an address with no guesses is not held by the account's queue.
TEST_F(Guarded, QueuedTriesNeverWaitPastTheLongestDelay) {
  auto g = guard();
  for (int i = 0; i < 3; ++i) g->note_wrong_password("10.0.0.1", "The Sysop", kNoon);
  int wait = 0;
  for (int i = 0; i < 30; ++i) wait = g->book_password_try("10.0.0.1", "The Sysop", kNoon);
  EXPECT_EQ(wait, platform::kLongestPasswordDelay);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "The Sysop", kNoon), platform::kTryRefused);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "The Sysop", kNoon + 1), platform::kTryRefused);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "The Sysop", kNoon + 2), platform::kLongestPasswordDelay)
      << "the turned-away tries pushed nothing on";
  EXPECT_EQ(g->book_password_try("10.0.0.3", "Other One", kNoon, 20), 0);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "Other One", kNoon + 10, 20), platform::kTryRefused);
  EXPECT_EQ(g->book_password_try("10.0.0.2", "The Sysop", kNoon, 20), 0) << "the owner from elsewhere";
}

TEST_F(Guarded, WrongPasswordsAreForgottenAfterAQuietHour) {
  auto g = guard();
  for (int i = 0; i < 5; ++i) g->note_wrong_password("10.0.0.1", "The Sysop", kNoon);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "The Sysop", kNoon + 1), 7);
  EXPECT_EQ(g->book_password_try("10.0.0.1", "The Sysop", kNoon + platform::kForgetFailuresAfter + 1), 0);
}

TEST_F(Guarded, RegistrationsAreLimitedPerAddressAndWindow) {
  for (int i = 0; i < platform::kRegistrationsPerAddress; ++i) {
    EXPECT_TRUE(guard()->may_register("10.0.0.1", kNoon + i));
    guard()->reserve_registration("10.0.0.1", kNoon + i);
  }
  EXPECT_FALSE(guard()->may_register("10.0.0.1", kNoon + 10));
  EXPECT_TRUE(guard()->may_register("10.0.0.2", kNoon + 10));
  EXPECT_TRUE(guard()->may_register("10.0.0.1", kNoon + platform::kRegistrationWindow + 10));
}

TEST_F(Guarded, TheBaseIsOwnerOnly) {
  guard();
  EXPECT_EQ(fs::status(board_ / "LOGINS.DB").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
}

// A caller who redials after three wrong passwords waits before his next
// try, longer each time; the sysop reads it in the log.
TEST_F(Guarded, RedialAfterThreeWrongPasswordsWaitsItsTurn) {
  auto users = users_with_carla();
  ASSERT_TRUE(users);
  platform::VirtualClock clock(kNoon * 1000);
  auto g = guard();
  std::vector<std::string> three_wrong = {"r:Carla Caller\r", "r:guess1\r", "r:guess2\r", "r:guess3\r"};
  LoginWatch first = call_login(board_, *users, g.get(), clock, three_wrong);
  EXPECT_TRUE(first.sleeps.empty());
  LoginWatch second = call_login(board_, *users, g.get(), clock, three_wrong);
  ASSERT_GE(second.sleeps.size(), 3u);
  EXPECT_EQ(second.sleeps[0], 2000);
  EXPECT_EQ(second.sleeps[1], 4000);
  EXPECT_EQ(second.sleeps[2], 8000);
  EXPECT_NE(second.log.find("Password tries for Carla Caller from 10.0.0.9 held back 2 seconds"), std::string::npos)
      << second.log;
  LoginWatch right = call_login(board_, *users, g.get(), clock, {"r:Carla Caller\r", "r:carla-pass\r"});
  EXPECT_NE(right.log.find("Login: Carla Caller"), std::string::npos) << right.log;
  LoginWatch after = call_login(board_, *users, g.get(), clock, {"r:Carla Caller\r", "r:carla-pass\r"},
                                "10.0.0.10");
  EXPECT_TRUE(after.sleeps.empty()) << "the right password cleared the account's count";
}

// A base that cannot be written holds every try back instead of letting it
// through uncounted: the caller is told, the sysop reads why.
TEST_F(Guarded, AFullDiskHoldsTriesBackAndSaysSo) {
  auto users = users_with_carla();
  ASSERT_TRUE(users);
  platform::VirtualClock clock(kNoon * 1000);
  auto g = guard();
  g->note_wrong_password("10.0.0.1", "Someone Else", kNoon);
  FullDisk full;
  EXPECT_EQ(g->book_password_try("10.0.0.9", "Carla Caller", kNoon), platform::kTryUnrecorded);
  EXPECT_FALSE(g->note_wrong_password("10.0.0.9", "Carla Caller", kNoon));
  EXPECT_NE(g->error().find("LOGINS.DB cannot be written"), std::string::npos) << g->error();
  LoginWatch login = call_login(board_, *users, g.get(), clock, {"r:Carla Caller\r", "r:guess\r"});
  EXPECT_NE(login.screen.find("The board cannot record logins just now"), std::string::npos) << login.screen;
  EXPECT_EQ(login.screen.find("Password:"), std::string::npos) << "no password is checked: " << login.screen;
  EXPECT_NE(login.log.find("the try could not be recorded: LOGINS.DB cannot be written"), std::string::npos)
      << login.log;
  LoginWatch newcomer =
      call_login(board_, *users, g.get(), clock, {"r:New Caller\r", "r:y", "r:pass-word\r", "r:pass-word\r", "r:y"});
  EXPECT_NE(newcomer.screen.find("cannot take new callers just now"), std::string::npos) << newcomer.screen;
  EXPECT_NE(newcomer.log.find("Registration of New Caller refused"), std::string::npos) << newcomer.log;
}

// A registration the user base does not take is told, not passed over.
TEST_F(Guarded, ARegistrationThatCannotBeStoredIsTold) {
  std::string error;
  auto users = platform::UserBase::open(board_, error);
  ASSERT_TRUE(users) << error;
  platform::VirtualClock clock(kNoon * 1000);
  FullDisk full;
  LoginWatch newcomer =
      call_login(board_, *users, nullptr, clock, {"r:New Caller\r", "r:y", "r:pass-word\r", "r:pass-word\r", "r:y"});
  EXPECT_NE(newcomer.screen.find("Your account could not be stored"), std::string::npos) << newcomer.screen;
  EXPECT_NE(newcomer.log.find("Registration of New Caller failed: USERS.DB cannot be written"), std::string::npos)
      << newcomer.log;
}

// Over SSH a wait the handshake's 30 seconds would cut short is not begun:
// the try is refused at once and the log is told why, while the owner from
// an address that guessed nothing gets in at once, whatever the account's count.
TEST_F(Guarded, SshRefusesAWaitPastItsHandshakeAndLetsTheOwnerIn) {
  auto users = users_with_carla();
  ASSERT_TRUE(users);
  auto g = guard();
  int64_t now = platform::RealClock().now_ms() / 1000;
  for (int i = 0; i < 9; ++i) g->note_wrong_password("10.0.0.1", "Carla Caller", now);
  auto gate = platform::UserBaseGatekeeper::open(board_);
  ASSERT_TRUE(gate);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(gate->password_ok("Carla Caller", "carla-pass", "10.0.0.1:4000"), "");
  EXPECT_NE(gate->held_back().find("held back"), std::string::npos) << gate->held_back();
  EXPECT_EQ(gate->password_ok("Carla Caller", "carla-pass", "10.0.0.2:4000"), "Carla Caller");
  EXPECT_EQ(gate->held_back(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no wait was begun";
}

// At the prompt, a try behind a full minute's queue is turned away, not kept waiting longer.
TEST_F(Guarded, APromptTryPastAMinutesQueueIsTurnedAway) {
  auto users = users_with_carla();
  ASSERT_TRUE(users);
  platform::VirtualClock clock(kNoon * 1000);
  auto g = guard();
  for (int i = 0; i < 9; ++i) g->note_wrong_password("10.0.0.9", "Carla Caller", kNoon);
  ASSERT_EQ(g->book_password_try("10.0.0.9", "Carla Caller", kNoon), platform::kLongestPasswordDelay);
  LoginWatch late = call_login(board_, *users, g.get(), clock, {"r:Carla Caller\r", "r:carla-pass\r"});
  EXPECT_TRUE(late.sleeps.empty()) << late.sleeps.front();
  EXPECT_NE(late.screen.find("Too many wrong passwords: please call again later."), std::string::npos) << late.screen;
  EXPECT_NE(late.log.find("Password try for Carla Caller from 10.0.0.9 turned away after 9 wrong ones"),
            std::string::npos) << late.log;
}

// A fourth new account from one address within the hour is refused.
TEST_F(Guarded, FourthRegistrationFromOneAddressIsRefused) {
  std::string error;
  auto users = platform::UserBase::open(board_, error);
  ASSERT_TRUE(users) << error;
  platform::VirtualClock clock(kNoon * 1000);
  auto g = guard();
  for (int i = 0; i < 4; ++i) {
    std::string name = "New Caller" + std::string(1, static_cast<char>('A' + i));
    call_login(board_, *users, g.get(), clock, {"r:" + name + "\r", "r:y", "r:pass-word\r", "r:pass-word\r", "r:y"});
  }
  EXPECT_TRUE(users->find("New CallerC"));
  EXPECT_FALSE(users->find("New CallerD"));
}
}  // namespace

namespace {
// Counts the processes of a test share.
struct SharedCounts {
  std::atomic<int> now{0}, most{0}, done{0};
};

// Children that each hold a slot for a while, at the same moment: never more
// than the slots check at once, and every one of them gets its turn.
TEST_F(Guarded, NoMorePasswordChecksAtOnceThanSlotsAndEveryOneGetsItsTurn) {
  void *memory = mmap(nullptr, sizeof(SharedCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto *counts = new (memory) SharedCounts;
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      platform::PasswordSlots slots(board_, 2);
      auto hold = slots.take();
      int now = ++counts->now;
      for (int most = counts->most; now > most && !counts->most.compare_exchange_weak(most, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      --counts->now;
      ++counts->done;
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  EXPECT_EQ(counts->done.load(), 8);
  EXPECT_LE(counts->most.load(), 2);
  EXPECT_GE(counts->most.load(), 1);
  munmap(memory, sizeof(SharedCounts));
}

// A login that finds every slot held waits; when the process that held them
// is killed mid-check, they are free, and the queued login gets in.
TEST_F(Guarded, AQueuedLoginGetsInWhenAKilledCheckLetsGo) {
  auto users = users_with_carla();
  ASSERT_TRUE(users);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    platform::PasswordSlots slots(board_);
    std::vector<std::unique_ptr<platform::PasswordSlots::Hold>> held;
    for (int i = 0; i < platform::kPasswordChecksAtOnce; ++i) held.push_back(slots.take());
    if (write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  pid_t login = fork();
  if (login == 0) {
    std::string why;
    auto own = platform::UserBase::open(board_, why);
    _exit(own && own->password_matches(*own->find("Carla Caller"), "carla-pass") ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(waitpid(login, nullptr, WNOHANG), 0) << "the login waits for a slot";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  int status = -1;
  for (int i = 0; i < 100 && waitpid(login, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (status == -1) kill(login, SIGKILL), waitpid(login, nullptr, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "and then gets in";
  close(ready[0]);
  close(ready[1]);
}

// A board whose guard base cannot be opened takes no logins from outside,
// rather than letting guesses through uncounted; the caller hears why.
TEST(LoginGuardLive, NoLoginWithoutTheGuardsBase) {
  fs::path board = live::make_board("guard-gone", {{"Carla Caller", "carla-pass", 10}});
  fs::remove(board / "LOGINS.DB");
  fs::create_directory(board / "LOGINS.DB");  // a base that can never open
  live::NodeProcess node(board);
  live::Caller caller(node.port());
  EXPECT_TRUE(caller.wait_for("The board cannot record logins just now")) << caller.screen();
  EXPECT_EQ(caller.screen().find("Your name:"), std::string::npos) << caller.screen();
  EXPECT_TRUE(caller.wait_closed());
  EXPECT_TRUE(node.stop()) << node.output();
  fs::remove_all(board);
}

// Over telnet: after a call ended by three wrong passwords, the redial's
// next try waits, and the sysop's log says why.
TEST(LoginGuardLive, RedialAfterThreeWrongPasswordsIsHeldBack) {
  fs::path board = live::make_board("guard", {{"Carla Caller", "carla-pass", 10}});
  live::NodeProcess node(board);
  {
    live::Caller caller(node.port());
    ASSERT_TRUE(caller.wait_for("Your name:"));
    caller.type("Carla Caller\r\n");
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(caller.wait_for("Password:"));
      caller.type("wrong" + std::to_string(i) + "\r\n");
      caller.pump(200);
    }
    EXPECT_TRUE(caller.wait_closed());
  }
  ASSERT_TRUE(node.wait_calls_over(1)) << node.output();
  live::Caller again(node.port());
  ASSERT_TRUE(again.wait_for("Your name:"));
  again.type("Carla Caller\r\n");
  EXPECT_TRUE(again.wait_for("Too many wrong passwords: please wait")) << again.screen();
  ASSERT_TRUE(again.wait_for("Password:")) << again.screen();
  again.type("carla-pass\r\n");
  EXPECT_TRUE(again.wait_for("[W] WendaChat")) << again.screen();
  std::ifstream log(board / "SYSTEM.LOG");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Password tries for Carla Caller from 127.0.0.1 held back "), std::string::npos)
      << text;
  EXPECT_TRUE(node.stop()) << node.output();
  fs::remove_all(board);
}
}  // namespace
