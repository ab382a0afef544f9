// The sysop's console for a browser without a browser: which pages may open
// the board's sockets, the login's form and cookie, the sessions, who gets a
// console (through the login guard), and the console relayed to a board
// played over a socket pair, its bytes judged by libvterm.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/call/console_login.h"
#include "platform/storage/ini_file.h"
#include "platform/transport/web_checks.h"
#include "platform/transport/web_gateway.h"
#include "tests/full_disk.h"
#include "tests/ws_test_client.h"
#include "platform/console/console_protocol.h"
#include "platform/console/console_sessions.h"
#include "platform/console/web_console.h"
#include "platform/base/board_files.h"
#include "platform/services/host_settings.h"
#include "platform/transport/web_login_form.h"
#include "platform/transport/web_origin.h"
#include "tests/test_directory.h"
#include "tests/vterm_terminal.h"

namespace {

TEST(WebOrigin, OnlyThePagesOwnOriginOrOneTheSysopAdded) {
  std::vector<std::string> extra = platform::parse_web_origins("https://proxy.example, HTTPS://Other.example/");
  struct Case {
    const char *origin, *host;
    bool tls, missing_ok, allowed;
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", false, false, true},
      {"HTTP://127.0.0.1:8080/", "127.0.0.1:8080", false, false, true},   // case and a slash as browsers differ
      {"https://127.0.0.1:8080", "127.0.0.1:8080", false, false, false},  // the scheme counts
      {"https://board.example", "board.example", true, false, true},
      {"http://board.example", "board.example", true, false, false},
      {"http://evil.example", "127.0.0.1:8080", false, false, false},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false, false, false},
      {"https://proxy.example", "127.0.0.1:8080", false, false, true},    // WebOrigins=
      {"https://other.example", "127.0.0.1:8080", false, false, true},
      {"null", "127.0.0.1:8080", false, true, false},
      {"", "127.0.0.1:8080", false, true, true},  // no browser: the caller's socket only
      {"", "127.0.0.1:8080", false, false, false},
      {"http://127.0.0.1:8080", "", false, false, false},
  };
  // The added origins are passed in each case, so the refusals hold with a list present.
  // missing_ok excuses only an empty origin: the literal "null" is refused although its case sets
  // the flag, and an origin without a host to hold it against is refused too.
  for (const Case &c : cases)
    EXPECT_EQ(platform::web_origin_allowed(c.origin, c.host, c.tls, extra, c.missing_ok), c.allowed)
        << c.origin << " on " << c.host;
}

// A Host is the board's when it names the board: its address, localhost, a
// WebOrigins= host, the certificate's names (one label for a "*."), or the
// address the connection came in on; a rebinding name is none of them.
TEST(WebOrigin, AHostIsTheBoardsOnlyByItsOwnNames) {
  std::vector<std::string> own = platform::board_host_names(
      "10.0.0.5", platform::parse_web_origins("https://proxy.example"), {"bbs.example.org", "*.wild.example"});
  struct Case {
    const char *host, *local;
    bool allowed;
  } cases[] = {
      {"10.0.0.5:8080", "", true},        {"LocalHost:8080", "", true},   {"proxy.example", "", true},
      {"BBS.example.org.:443", "", true}, {"a.wild.example", "", true},   {"a.b.wild.example", "", false},
      {"wild.example", "", false},        {"rebind.attacker.example:8080", "", false},
      {"192.168.1.9:8080", "192.168.1.9", true},  // a wildcard listener: the address it was reached on
      {"[::1]:8080", "::1", true},        {"[::1]:8080", "", false},      {"", "", true},  // no Host: no browser
      {":8080", "", false},               {"10.0.0.5@evil.example", "", false},
  };
  for (const Case &c : cases) EXPECT_EQ(platform::web_host_allowed(c.host, own, c.local), c.allowed) << c.host;
  EXPECT_EQ(platform::board_host_names("0.0.0.0", {}, {}), std::vector<std::string>{"localhost"})
      << "a wildcard is no name";
}

TEST(WebLoginForm, FieldsCookiesAndTheCookiesAttributes) {
  // The split at & and = has to come before the escapes are undone: the password's %26 and %3D
  // then become plain characters, giving "a&b=c d", where the other order would cut the value at
  // the &.
  auto form = platform::parse_form("name=Ann+M%C3%BCller&password=a%26b%3Dc+d&empty=&flag&bad=%zz%4");
  // The \xbc escape ends at the l because that is no hex digit; with a letter from a to f next,
  // the compiler would read it into the escape.
  EXPECT_EQ(form["name"], "Ann M\xc3\xbcller");
  EXPECT_EQ(form["password"], "a&b=c d");
  EXPECT_EQ(form["empty"], "");
  // Looked up with count, since form["flag"] would itself create the key and give "" whether or
  // not the parser had kept it.
  EXPECT_TRUE(form.count("flag"));
  EXPECT_EQ(form["bad"], "%zz%4");  // no byte made up of what is no escape
  struct Case {
    const char *cookies, *token;
  } cases[] = {{"wenda_console=abc", "abc"},
               {"a=1; wenda_console=abc; b=2", "abc"},
               {"xwenda_console=abc", ""},
               {"a=wenda_console=abc", ""},
               {"", ""}};
  // The cookie's name has to match whole and at the start of a pair: a longer name ending in it,
  // or the same text inside another cookie's value, yields no token.
  for (const Case &c : cases) EXPECT_EQ(platform::console_token_of_cookies(c.cookies), c.token) << c.cookies;
  EXPECT_EQ(platform::console_session_cookie("t0k", 60, true),
            "wenda_console=t0k; Max-Age=60; Path=/console; HttpOnly; SameSite=Strict; Secure");
  // Clearing repeats the path of the session cookie, because a browser replaces a stored cookie
  // only when name and path agree; Max-Age=0 then drops it at once.
  EXPECT_EQ(platform::console_cleared_cookie(false), "wenda_console=; Max-Age=0; Path=/console; HttpOnly; SameSite=Strict");
}

TEST(ConsoleSessions, LiveUntilTheirTimeOrTheLogout) {
  // The lifetime is given in minutes and the clock in seconds: a, opened at 1000, ends at 1000 +
  // 10 * 60 = 1600, while b, opened at 1300, would last until 1900.
  platform::ConsoleSessions sessions(10);
  std::string a = sessions.open("The Sysop", "127.0.0.1:1", 1000);
  std::string b = sessions.open("Cora Cosysop", "127.0.0.1:2", 1300);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  // Asserted, not expected, because the next line dereferences the result. The last second, 1599,
  // still counts; 1600 does not.
  ASSERT_TRUE(sessions.live(a, 1599));
  EXPECT_EQ(sessions.live(a, 1599)->user, "The Sysop");
  EXPECT_FALSE(sessions.live(a, 1600)) << "ten minutes are over";
  EXPECT_TRUE(sessions.live(b, 1600));
  // b still has 300 seconds to run here, so its end below comes from close alone. A second close
  // of the same token reports false.
  EXPECT_TRUE(sessions.close(b));
  EXPECT_FALSE(sessions.live(b, 1600));
  EXPECT_FALSE(sessions.close(b));
  EXPECT_FALSE(sessions.live("", 1600));
}

// A board's bases with the sysop, a co-sysop, a caller and a door's account.
class ConsoleDeskTest : public testing::Test {
 protected:
  void SetUp() override {
    board_ = fresh_test_directory("console-desk");
    platform::replace_file(board_ / "WENDAHOST.INI", "SysopName=The Sysop\nConsoleSessionMinutes=5\n");
    platform::replace_file(board_ / "WENDACFG.INI", "User1=Cora Cosysop\nUser2=Door Sysop\n");
    std::string error;
    auto users = platform::UserBase::open(board_, error);
    ASSERT_TRUE(users);
    ASSERT_TRUE(users->create("The Sysop", "sysop-pass", 255, HOST_FLAG_ANSI, "utf8"));
    ASSERT_TRUE(users->create("Cora Cosysop", "cora-pass", 100, HOST_FLAG_ANSI, "utf8"));
    ASSERT_TRUE(users->create("Carla Caller", "carla-pass", 10, HOST_FLAG_ANSI, "utf8"));
    ASSERT_TRUE(users->create_door_account("Door Sysop", 100, HOST_FLAG_ANSI));
    auto guard = platform::LoginGuard::open(board_, error);
    ASSERT_TRUE(guard);
    desk_ = std::make_unique<platform::BoardConsoleDesk>(
        board_, platform::read_host_settings(board_), std::move(users), std::move(guard),
        [this](const std::string &line) { log_.push_back(line); }, [this] { return now_; });
  }
  // A login as the gateway makes it: booked, checked, then answered.
  std::string log_in(const std::string &name, const std::string &password, const std::string &peer) {
    if (desk_->book_login(name, peer) < 0) return "";
    return desk_->login(name, desk_->password_right(name, password), peer);
  }
  std::filesystem::path board_;
  std::unique_ptr<platform::BoardConsoleDesk> desk_;
  std::vector<std::string> log_;
  int64_t now_ = 1'800'000'000;
};

TEST_F(ConsoleDeskTest, OnlyTheSysopAndCoSysopsWithTheirPasswordsGetAConsole) {
  struct Case {
    const char *name, *password;
    bool session;
    const char *logged;
  } cases[] = {
      {"The Sysop", "sysop-pass", true, "Console login of The Sysop from web 10.0.0."},
      {"the  sysop", "sysop-pass", true, "Console login of The Sysop from web 10.0.0."},  // as the board compares names
      {"Cora Cosysop", "cora-pass", true, "Console login of Cora Cosysop"},
      {"The Sysop", "guess-42", false, "Console login refused for The Sysop from web 10.0.0."},
      {"Carla Caller", "carla-pass", false, "Console login refused for Carla Caller from web 10.0.0."},
      {"Door Sysop", "", false, "Console login refused for Door Sysop"},  // a door's account has no password
      {"Nobody Known", "x", false, "Console login refused for Nobody Known"},
  };
  int address = 1;
  for (const Case &c : cases) {
    std::string peer = "10.0.0." + std::to_string(address++) + ":4000";
    std::string token = log_in(c.name, c.password, peer);
    EXPECT_EQ(!token.empty(), c.session) << c.name;
    EXPECT_EQ(desk_->session_user(token).has_value(), c.session) << c.name;
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back().rfind(c.logged, 0), 0u) << log_.back();
    EXPECT_EQ(log_.back().find(c.password[0] ? c.password : "\x01"), std::string::npos) << "no password in the log";
  }
}

// SysopName= counts from the board's next start, for the console as for calls.
TEST_F(ConsoleDeskTest, TheSysopIsWhomTheBoardsStartRead) {
  platform::replace_file(board_ / "WENDAHOST.INI", "SysopName=Carla Caller\nConsoleSessionMinutes=5\n");
  EXPECT_TRUE(log_in("Carla Caller", "carla-pass", "10.0.1.1:4000").empty()) << "not the sysop until a restart";
  EXPECT_FALSE(log_in("The Sysop", "sysop-pass", "10.0.1.2:4000").empty());
}

TEST_F(ConsoleDeskTest, GuessesWaitInTheLoginGuardAndSessionsEnd) {
  for (int i = 0; i < platform::kFreePasswordTries; ++i) {
    EXPECT_EQ(desk_->book_login("The Sysop", "10.9.9.9:1"), 0);
    EXPECT_EQ(desk_->login("The Sysop", desk_->password_right("The Sysop", "guess"), "10.9.9.9:1"), "");
  }
  EXPECT_GT(desk_->book_login("The Sysop", "10.9.9.9:1"), 0) << "the fourth guess waits";
  now_ += 3600;
  std::string token = log_in("The Sysop", "sysop-pass", "10.1.1.1:1");
  ASSERT_FALSE(token.empty());
  now_ += 5 * 60 - 1;
  EXPECT_TRUE(desk_->session_user(token));
  now_ += 1;
  EXPECT_FALSE(desk_->session_user(token)) << "ConsoleSessionMinutes=5 are over";
  std::string error;
  EXPECT_FALSE(desk_->attach(token, "10.1.1.1:1", error));
  token = log_in("The Sysop", "sysop-pass", "10.1.1.1:1");
  desk_->logout(token, "10.1.1.1:1");
  EXPECT_FALSE(desk_->session_user(token));
  EXPECT_EQ(log_.back().rfind("Console logout of The Sysop from web 10.1.1.1:1", 0), 0u) << log_.back();
}

// The account's level, as `wendahost user level` sets it.
bool set_level(platform::UserBase &users, const std::string &name, uint16_t level) {
  auto account = users.find(name);
  if (!account) return false;
  account->level = level;
  return users.save_record(*account);
}

// A session lasts only while its holder keeps his rights: taken off the
// co-sysops, locked out, or given a new password, he loses it at his next
// request or frame (each asks session_user); locked out, he gets none.
TEST_F(ConsoleDeskTest, ASessionEndsWhenItsHoldersRightsGo) {
  struct Case {
    const char *what;
    std::function<void(platform::UserBase &)> change;
    const char *logged;
  } cases[] = {
      {"taken off the co-sysops",
       [this](platform::UserBase &) { platform::replace_file(board_ / "WENDACFG.INI", "User2=Door Sysop\n"); },
       "(no sysop's account)"},
      {"locked out", [](platform::UserBase &users) { ASSERT_TRUE(set_level(users, "Cora Cosysop", 0)); }, "(locked out)"},
      {"a new password", [](platform::UserBase &users) { ASSERT_TRUE(users.set_password("Cora Cosysop", "new-pass")); },
       "(a new password)"},
  };
  std::string error;
  for (const Case &c : cases) {
    platform::replace_file(board_ / "WENDACFG.INI", "User1=Cora Cosysop\nUser2=Door Sysop\n");
    auto users = platform::UserBase::open(board_, error);
    ASSERT_TRUE(users) << error;
    ASSERT_TRUE(set_level(*users, "Cora Cosysop", 100));
    ASSERT_TRUE(users->set_password("Cora Cosysop", "cora-pass"));
    std::string token = log_in("Cora Cosysop", "cora-pass", "10.2.2.2:1");
    ASSERT_TRUE(desk_->session_user(token)) << c.what;
    c.change(*users);
    EXPECT_FALSE(desk_->session_user(token)) << c.what << ": the next frame ends the session";
    EXPECT_FALSE(desk_->attach(token, "10.2.2.2:1", error)) << c.what << ": no new socket on it";
    EXPECT_NE(log_.back().find("Console session of Cora Cosysop from web 10.2.2.2:1 ended " + std::string(c.logged)),
              std::string::npos) << log_.back();
  }
  auto users = platform::UserBase::open(board_, error);
  ASSERT_TRUE(set_level(*users, "Cora Cosysop", 0));
  ASSERT_TRUE(users->set_password("Cora Cosysop", "cora-pass"));
  platform::replace_file(board_ / "WENDACFG.INI", "User1=Cora Cosysop\n");
  EXPECT_EQ(log_in("Cora Cosysop", "cora-pass", "10.2.2.3:1"), "") << "a locked-out co-sysop gets no session";
  EXPECT_NE(log_.back().find("(locked out)"), std::string::npos) << log_.back();
}

// The console's page on a gateway of the test's own, logins posted as a browser posts them.
class ConsoleGateTest : public ConsoleDeskTest {
 protected:
  void SetUp() override {
    ConsoleDeskTest::SetUp();
    platform::WebOptions options;
    options.console = desk_.get();
    std::string error;
    gate_ = platform::WebGate::open(platform::ListenAddress{"127.0.0.1", 0}, std::filesystem::path(WENDA_BUILD_DIR) / "web",
                                    platform::WebLimits{}, error, options);
    ASSERT_TRUE(gate_) << error;
    host_ = "127.0.0.1:" + std::to_string(gate_->port());
  }
  // The answer to a posted login; the Host and Origin the browser names.
  std::string post_login(const std::string &name, const std::string &password, const std::string &host = "") {
    std::string h = host.empty() ? host_ : host, body = "name=" + name + "&password=" + password;
    return wstest::http_exchange(gate_->port(), "POST /console/login HTTP/1.1\r\nHost: " + h + "\r\nOrigin: http://" + h +
                                                    "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                                    "Content-Length: " + std::to_string(body.size()) +
                                                    "\r\nConnection: close\r\n\r\n" + body,
                                 90000);
  }
  // Whether the console's log has a line with text.
  bool logged(const std::string &text) const {
    for (const std::string &line : log_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::unique_ptr<platform::WebGate> gate_;  // goes before the desk it asks
  std::string host_;
};

// A try the guard turns away (its queue is past a minute) or cannot record
// (a full disk) gets no session with the right password and tells the guard
// nothing; a try it holds back is checked once its wait is over.
TEST_F(ConsoleGateTest, TheGuardsRefusalsAreNeverChecked) {
  std::string error;
  auto guard = platform::LoginGuard::open(board_, error);
  ASSERT_TRUE(guard) << error;
  for (int i = 0; i < 9; ++i) guard->note_wrong_password("127.0.0.1", "The Sysop", now_);
  ASSERT_EQ(guard->book_password_try("127.0.0.1", "The Sysop", now_), platform::kLongestPasswordDelay);
  std::string answer = post_login("The+Sysop", "sysop-pass");
  EXPECT_NE(answer.find("location: /console?later"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("wenda_console="), std::string::npos) << "no session: " << answer;
  EXPECT_TRUE(logged("not checked: Password try for The Sysop from 127.0.0.1 turned away after 9 wrong ones"));
  EXPECT_EQ(guard->wrong_passwords("127.0.0.1", "The Sysop", now_), 9) << "nothing noted";
  EXPECT_FALSE(logged("Console login of The Sysop"));

  now_ += 2 * platform::kForgetFailuresAfter;  // a fresh start, then a full disk
  {
    FullDisk full;
    answer = post_login("The+Sysop", "sysop-pass");
  }
  EXPECT_NE(answer.find("location: /console?later"), std::string::npos) << answer;
  EXPECT_TRUE(logged("not checked: Login refused, the try could not be recorded: LOGINS.DB cannot be written"));
  EXPECT_FALSE(logged("Console login of The Sysop"));

  for (int i = 0; i < platform::kFreePasswordTries; ++i) guard->note_wrong_password("127.0.0.1", "The Sysop", now_);
  auto start = std::chrono::steady_clock::now();
  answer = post_login("The+Sysop", "sysop-pass");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "checked only after its wait";
  EXPECT_NE(answer.find("set-cookie: wenda_console="), std::string::npos) << answer;
  EXPECT_TRUE(logged("held back 2 seconds after 3 wrong ones"));
  EXPECT_TRUE(logged("Console login of The Sysop from web 127.0.0.1:"));
}

// A host name that rebinds to this machine names itself in Host and Origin
// alike: the board does not answer to it, its right password opens nothing.
TEST_F(ConsoleGateTest, ARebindingHostNameGetsNoSession) {
  std::string rebound = "rebind.attacker.example:" + std::to_string(gate_->port());
  std::string answer = post_login("The+Sysop", "sysop-pass", rebound);
  EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
  EXPECT_EQ(answer.find("wenda_console="), std::string::npos) << answer;
  EXPECT_FALSE(logged("Console login of The Sysop"));
  answer = post_login("The+Sysop", "sysop-pass", "localhost:" + std::to_string(gate_->port()));
  EXPECT_NE(answer.find("set-cookie: wenda_console="), std::string::npos) << "localhost is the board's own: " << answer;
}

// A desk whose password checks hold until the test lets them go.
class HeldChecksDesk : public platform::WebConsoleDesk {
 public:
  int book_login(const std::string &, const std::string &) override { return 0; }
  bool password_right(const std::string &, const std::string &) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++checking_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return true;
  }
  std::string login(const std::string &, bool right, const std::string &) override { return right ? "t0ken" : ""; }
  std::optional<std::string> session_user(const std::string &) override { return std::nullopt; }
  void logout(const std::string &, const std::string &) override {}
  std::unique_ptr<platform::WebConsoleLink> attach(const std::string &, const std::string &, std::string &) override {
    return nullptr;
  }
  std::string melody() override { return ""; }
  int session_minutes() const override { return 5; }
  // Wait until n checks are running.
  bool wait_checking(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return checking_ >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int checking_ = 0;
  bool released_ = false;
};

// Password checks run beside the gateway's loop: while every check thread
// is busy the page is still served, and past the checks that may wait a
// login is told to come back instead of queueing without end.
TEST(ConsoleGateChecks, PasswordChecksLeaveTheLoopFreeAndQueueBoundedly) {
  HeldChecksDesk desk;
  platform::WebOptions options;
  options.console = &desk;
  std::string error;
  auto gate = platform::WebGate::open(platform::ListenAddress{"127.0.0.1", 0}, std::filesystem::path(WENDA_BUILD_DIR) / "web",
                                      platform::WebLimits{}, error, options);
  ASSERT_TRUE(gate) << error;
  std::string host = "127.0.0.1:" + std::to_string(gate->port()), body = "name=a&password=b";
  auto post = [&] {
    int fd = wstest::dial(gate->port());
    std::string request = "POST /console/login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    EXPECT_GT(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), 0);
    return fd;
  };
  auto answer = [](int fd) {
    std::string got;
    char chunk[4096];
    for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 20000) > 0;) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
  };
  std::vector<int> logins;
  for (int i = 0; i < platform::kGatewayCheckThreads; ++i) logins.push_back(post());
  ASSERT_TRUE(desk.wait_checking(platform::kGatewayCheckThreads));
  for (size_t i = 0; i < platform::kGatewayChecksWaiting + 3; ++i) logins.push_back(post());
  EXPECT_EQ(wstest::http_get(gate->port(), "/").rfind("HTTP/1.1 200", 0), 0u) << "the page while every check is busy";
  // The three beyond the queue answer at once, whichever they are; the rest wait for their checks.
  int busy = 0;
  for (int rounds = 0; rounds < 200 && busy < 3; ++rounds) {
    std::vector<pollfd> fds;
    for (int fd : logins) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 100);
    std::vector<int> left;
    for (const pollfd &p : fds) {
      if (!p.revents) {
        left.push_back(p.fd);
        continue;
      }
      std::string a = answer(p.fd);
      EXPECT_NE(a.find("location: /console?busy"), std::string::npos) << a;
      ++busy;
    }
    logins = left;
  }
  EXPECT_EQ(busy, 3);
  desk.release();
  for (int fd : logins) EXPECT_NE(answer(fd).find("set-cookie: wenda_console=t0ken"), std::string::npos);
}

TEST(ConsoleHolder, ASessionFrameIsTakenOnlyInItsShape) {
  using platform::Frame;
  using platform::FrameKind;
  auto holder = platform::holder_from_frame(Frame{FrameKind::Session, R"({"user":"The Sysop","from":"web 1.2.3.4:5"})"});
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->user, "The Sysop");
  EXPECT_EQ(holder->from, "web 1.2.3.4:5");
  // Refused in turn: a user that is no string, an empty one, an array instead of an object, text
  // that is no JSON, a name holding a line break (the JSON escape decodes to one), and a missing
  // user.
  for (const char *bad : {R"({"user":5})", R"({"user":""})", R"(["The Sysop"])", "not json", R"({"user":"a\nb"})",
                          R"({"from":"web"})"})
    EXPECT_FALSE(platform::holder_from_frame(Frame{FrameKind::Session, bad})) << bad;
  EXPECT_FALSE(platform::holder_from_frame(Frame{FrameKind::Order, R"({"user":"x"})"}));
}

// Frames a board played over a socket pair would have sent to a console.
std::vector<platform::Frame> frames_from(int fd) {
  // Takes what already lies in the socket and does not wait for more, so the console must have
  // written before this is called. The reader is fed first and asked afterwards, as a frame may be
  // split across two reads.
  platform::FrameReader reader;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) reader.feed(std::string_view(buffer, static_cast<size_t>(n)));
  std::vector<platform::Frame> frames;
  while (auto f = reader.next()) frames.push_back(*f);
  return frames;
}

// The messages for the page that have one of the keys, parsed.
std::vector<nlohmann::json> of_kind(const std::vector<std::string> &messages, const std::vector<std::string> &keys) {
  std::vector<nlohmann::json> out;
  for (const std::string &m : messages) {
    nlohmann::json j = nlohmann::json::parse(m);
    for (const std::string &key : keys)
      if (j.contains(key)) {
        out.push_back(j);
        break;
      }
  }
  return out;
}

TEST(WebConsole, DrawsTheBoardsConsoleTellsOfPagesAndSendsTheSysopsOrders) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::string wav;
  platform::WebConsole console(pair[0], fresh_test_directory("web-console"), [&wav](const std::string &w) { wav = w; });
  nlohmann::json table = {{"sysdir", "/b"}, {"dial", "telnet 127.0.0.1 2323"}, {"scroll_lock", false},
                          {"nodes", {{{"node", 1}, {"busy", true}, {"caller", "Ann Caller"}, {"where", "WendaChat: paging"},
                                      {"reason", "Help with Zmodem"}, {"open_page", "Help with Zmodem"}, {"paging", true},
                                      {"online", 75}},
                                     {{"node", 2}, {"busy", false}}}}};
  console.board_frame(platform::Frame{platform::FrameKind::Melody, "RIFFdata"});
  console.board_frame(platform::Frame{platform::FrameKind::Table, table.dump()});
  console.board_frame(platform::Frame{platform::FrameKind::Table, table.dump()});  // the same page told once
  EXPECT_EQ(wav, "RIFFdata");
  std::vector<nlohmann::json> told = of_kind(console.take_messages(), {"melody", "bell", "page"});
  ASSERT_EQ(told.size(), 3u) << nlohmann::json(told).dump();
  EXPECT_EQ(told[0], nlohmann::json::parse(R"({"melody":true})"));
  EXPECT_EQ(told[1], nlohmann::json::parse(R"({"bell":true})")) << "the new page rings the console's bell, as on a terminal";
  EXPECT_EQ(told[2], nlohmann::json::parse(
                         R"({"page":{"node":1,"caller":"Ann Caller","reason":"Help with Zmodem","quiet":false},"scroll_lock":false})"));
  console.keys("\r");  // Enter: the oldest page's node
  vterm_judge::Terminal term;
  term.feed(console.take_terminal());
  std::string row;
  for (int c = 0; c < 80; ++c) row += static_cast<char>(term.glyph(c, 0));
  EXPECT_EQ(row.substr(0, 38), " Waiting for node 1's screen...       ");
  std::vector<platform::Frame> sent = frames_from(pair[1]);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(platform::frame_json(sent.back()), nlohmann::json::parse(R"({"do":"view","node":1})"));
  console.control(R"({"view":0})");
  term.feed(console.take_terminal());
  std::string table_rows;
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 80; ++c) table_rows += static_cast<char>(term.glyph(c, r));
    table_rows += "\n";
  }
  EXPECT_NE(table_rows.find("PAGE from node 1, Ann Caller: Help with Zmodem"), std::string::npos) << table_rows;
  console.keys("d");  // detach
  EXPECT_FALSE(console.ready(false, false));
  std::vector<std::string> messages = console.take_messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), R"({"end":"detached"})");
  ::close(pair[1]);
}

// Alt-J on a node a browser's console views: no shell runs on the board's
// machine; the board hears why at once (so the call goes on) and the sysop reads it.
TEST(WebConsole, AShellAskedOfTheBrowserIsRefusedWithTheReason) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  platform::WebConsole console(pair[0], fresh_test_directory("web-console-shell"), nullptr);
  nlohmann::json table = {{"nodes", {{{"node", 1}, {"busy", true}, {"caller", "Ann Caller"}, {"where", "host menu"}}}}};
  console.board_frame(platform::Frame{platform::FrameKind::Table, table.dump()});
  console.control(R"({"view":1})");
  console.board_frame(platform::Frame{platform::FrameKind::Order, R"({"do":"shell","node":1})"});
  std::vector<platform::Frame> sent = frames_from(pair[1]);
  ASSERT_FALSE(sent.empty());
  nlohmann::json done = platform::frame_json(sent.back());
  EXPECT_EQ(done.value("do", ""), "shell done");
  EXPECT_EQ(done.value("node", 0), 1);
  EXPECT_EQ(done.value("text", ""), "a browser's console has none");
  console.control("{}");  // the page draws anew
  vterm_judge::Terminal term(26, 80);
  term.feed(console.take_terminal());
  std::u32string status;
  for (int c = 0; c < 80; ++c) status += term.glyph(c, 25);
  EXPECT_NE(status.find(U" | No shell: a browser's console has none | "), std::u32string::npos);
}

// A quiet page (Scroll Lock on, or a page the module did not tell as real:
// the forbidden list, a call marked for no chat) is told as quiet and rings no bell; the
// table goes to the page as data, a phone's list.
TEST(WebConsole, QuietPagesRingNoBellAndTheTableGoesAsData) {
  struct Case {
    const char *what;
    bool scroll_lock, real;
    bool quiet;
  };
  for (const Case &c : {Case{"a real page", false, true, false}, Case{"under Scroll Lock", true, true, true},
                        Case{"the forbidden list's", false, false, true}}) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    platform::WebConsole console(pair[0], fresh_test_directory("web-console-quiet"), nullptr);
    nlohmann::json node = {{"node", 3}, {"busy", true}, {"caller", "Fred"}, {"where", "WendaChat: paging"},
                           {"reason", "Let me in"}, {"paging", true}, {"online", 9}};
    if (c.real) node["open_page"] = "Let me in";
    nlohmann::json table = {{"scroll_lock", c.scroll_lock}, {"messages", 2}, {"unread", 1},
                            {"nodes", {{{"node", 1}, {"busy", false}}, {{"node", 2}, {"busy", false}}, node}},
                            {"last_calls", {{{"node", 2}, {"caller", "Ann"}, {"start", "2027-01-02 09:00:00"},
                                             {"end", "2027-01-02 09:05:00"}, {"how", "goodbye"}}}}};
    console.board_frame(platform::Frame{platform::FrameKind::Table, table.dump()});
    std::vector<std::string> messages = console.take_messages();
    EXPECT_EQ(of_kind(messages, {"bell"}).size(), c.quiet ? 0u : 1u) << c.what;
    std::vector<nlohmann::json> pages = of_kind(messages, {"page"});
    ASSERT_EQ(pages.size(), 1u) << c.what;
    EXPECT_EQ(pages[0]["page"]["quiet"], c.quiet) << c.what;
    std::vector<nlohmann::json> boards = of_kind(messages, {"board"});
    ASSERT_EQ(boards.size(), 1u) << c.what;
    EXPECT_EQ(boards[0]["board"], nlohmann::json::parse(R"({"nodes":[{"node":3,"caller":"Fred","where":"WendaChat: paging",
        "online":9,"idle":0,"paging":true,"chat":false,"local":false}],"of":3,"busy":1,
        "pages":[{"node":3,"caller":"Fred","reason":"Let me in","quiet":)" + std::string(c.quiet ? "true" : "false") + R"(}],
        "last_calls":[{"node":2,"caller":"Ann","start":"2027-01-02 09:00:00","end":"2027-01-02 09:05:00","how":"goodbye"}],
        "messages":2,"unread":1,"scroll_lock":)" + std::string(c.scroll_lock ? "true" : "false") + R"(,"sound":"","dial":""})"))
        << c.what;
    ::close(pair[1]);
  }
}

// The viewed node's chat goes to the page as the board told it; another node's does not.
TEST(WebConsole, TheViewedNodesChatGoesToThePage) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  platform::WebConsole console(pair[0], fresh_test_directory("web-console-chat"), nullptr);
  console.control(R"({"view":2})");
  EXPECT_EQ(of_kind(console.take_messages(), {"mode"}),
            std::vector<nlohmann::json>{nlohmann::json::parse(R"({"mode":{"mode":"view","node":2,"reading":0}})")});
  for (const char *chat : {R"({"what":"line","side":"caller","text":"hi there","node":2})",
                           R"({"what":"typing","side":"caller","text":"not for this view","node":1})",
                           R"({"what":"typing","node":"2"})"})
    console.board_frame(platform::Frame{platform::FrameKind::Chat, chat});
  std::vector<nlohmann::json> chats = of_kind(console.take_messages(), {"chat"});
  ASSERT_EQ(chats.size(), 1u) << nlohmann::json(chats).dump();
  EXPECT_EQ(chats[0]["chat"], nlohmann::json::parse(R"({"what":"line","side":"caller","text":"hi there","node":2})"));
  ::close(pair[1]);
}

}  // namespace
