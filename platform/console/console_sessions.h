// Who holds the browser's console: the sessions of the sysops who logged in
// on the console page, and the small HTTP pieces around them (the cookie,
// the login form). Pure: the clock comes in as seconds, nothing here reads
// a socket or a file. A session is a random token the browser keeps in an
// HttpOnly, SameSite=Strict cookie (Secure under TLS); it ends after its
// minutes or at logout, and only a live one opens the console's socket
// (the cookie itself: platform/transport/web_login_form.h).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr int kDefaultConsoleSessionMinutes = 720;

struct ConsoleSession {
  std::string user;  // the account, as the user base spells it
  std::string peer;  // where the login came from
  int64_t expires_s = 0;
  std::string credential;  // what the account's password was at the login: a new one ends the session
};

class ConsoleSessions {
 public:
  explicit ConsoleSessions(int minutes) : minutes_(minutes > 0 ? minutes : kDefaultConsoleSessionMinutes) {}
  // A new session for the user; its token.
  std::string open(const std::string &user, const std::string &peer, int64_t now_s, const std::string &credential = "");
  // The session of a token while it lives (an ended one is forgotten).
  std::optional<ConsoleSession> live(const std::string &token, int64_t now_s);
  // Logout: the session ends; false when there was none.
  bool close(const std::string &token);
  int minutes() const { return minutes_; }

 private:
  void forget_ended(int64_t now_s);
  int minutes_;
  std::map<std::string, ConsoleSession> sessions_;
};

}  // namespace platform
