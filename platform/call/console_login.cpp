// Logins to the browser's console.
#include "platform/call/console_login.h"

#include "platform/base/clock.h"
#include "platform/base/system_tree.h"
#include "platform/call/login.h"
#include "platform/console/web_console.h"
#include "platform/services/host_settings.h"
#include "platform/terminal/caller_input.h"
#include "platform/terminal/cp437.h"

namespace platform {

// The desk with its own connections to the bases.
std::unique_ptr<BoardConsoleDesk> BoardConsoleDesk::open(const std::filesystem::path &sysdir,
                                                         const HostSettings &settings, Log log, std::string &error) {
  auto users = UserBase::open(sysdir, error);
  auto guard = users ? LoginGuard::open(sysdir, error) : nullptr;
  if (!users || !guard) return nullptr;
  return std::make_unique<BoardConsoleDesk>(sysdir, settings, std::move(users), std::move(guard), std::move(log),
                                            [] { return RealClock().now_ms() / 1000; });
}

BoardConsoleDesk::BoardConsoleDesk(std::filesystem::path sysdir, const HostSettings &settings,
                                   std::unique_ptr<UserBase> users, std::unique_ptr<LoginGuard> guard, Log log, Now now)
    : sysdir_(std::move(sysdir)),
      sysop_(settings.sysop_name),
      users_(std::move(users)),
      guard_(std::move(guard)),
      sessions_(settings.console_session_minutes),
      log_(std::move(log)),
      now_(std::move(now)) {}

// BoardName=, else the name of the board's folder (read anew, as a changed setting counts at once).
std::string BoardConsoleDesk::board_name() const {
  std::string name = read_host_settings(sysdir_).board_name;
  return name.empty() ? sysdir_.filename().string() : name;
}

// The sysop's name (SysopName= counts from the board's next start, as
// everywhere else) or a co-sysop's (WENDACFG.INI, read anew as the modules
// read it), whole: not a longer one the modules would see as the same.
bool BoardConsoleDesk::may_hold_console(const std::string &account) {
  return name_has_rights(SystemTree(sysdir_), sysop_, account, std::string::npos);
}

// Why the account may not hold the console now, "" when it may: gone,
// locked out (level 0), or no longer the sysop's or a co-sysop's.
std::string BoardConsoleDesk::no_rights(const std::optional<UserAccount> &account) {
  if (!account) return "no such account";
  if (account->level == 0) return "locked out";
  if (!may_hold_console(account->name)) return "no sysop's account";
  return "";
}

// The guard's answer for this try, booked; a try it turns away is logged here.
int BoardConsoleDesk::book_login(const std::string &name, const std::string &peer) {
  std::optional<UserAccount> account = account_of_typed_name(*users_, name);
  TryHeldBack held = hold_back_try(*guard_, address_of_peer(peer), account ? account->name : "", now_());
  if (held.answer == TryHeldBack::Answer::Wait) log_("Console login from web " + peer + ": " + held.log);
  if (held.checked()) return held.wait;
  log_("Console login from web " + peer + " not checked: " + held.log);
  return -1;
}

// A base of its own for each check, so that checks on several threads share nothing.
bool BoardConsoleDesk::password_right(const std::string &name, const std::string &password) {
  std::string error;
  std::unique_ptr<UserBase> users = UserBase::open(sysdir_, error);
  if (!users) return false;
  std::optional<UserAccount> account = account_of_typed_name(*users, name);
  return account && typed_password_matches(*users, *account, password);
}

// The password as the login prompt reads it from a UTF-8 terminal; a session when it is right and the account may.
std::string BoardConsoleDesk::login(const std::string &name, bool right, const std::string &peer) {
  std::optional<UserAccount> account = account_of_typed_name(*users_, name);
  note_typed_password(*guard_, account, right && account.has_value(), address_of_peer(peer), now_());
  std::string refusal = !right || !account ? "wrong name or password" : no_rights(account);
  // A right password of an account that may not hold the console is told apart nowhere but in the log.
  if (!refusal.empty()) {
    std::string typed_name = clean_user_name(cp437_from_typed_utf8(name));
    log_("Console login refused for " + cp437_to_utf8(typed_name.empty() ? "(no name)" : typed_name) + " from web " +
         peer + " (" + refusal + ")");
    return "";
  }
  log_("Console login of " + cp437_to_utf8(account->name) + " from web " + peer);
  return sessions_.open(account->name, peer, now_(), users_->password_stamp(*account));
}

// Whose session a token is, while its holder keeps his rights and his password.
std::optional<std::string> BoardConsoleDesk::session_user(const std::string &token) {
  auto session = sessions_.live(token, now_());
  if (!session) return std::nullopt;
  std::optional<UserAccount> account = users_->find(session->user);
  std::string gone = no_rights(account);
  if (gone.empty() && users_->password_stamp(*account) != session->credential) gone = "a new password";
  if (gone.empty()) return session->user;
  sessions_.close(token);
  log_("Console session of " + cp437_to_utf8(session->user) + " from web " + session->peer + " ended (" + gone + ")");
  return std::nullopt;
}

// The session ends.
void BoardConsoleDesk::logout(const std::string &token, const std::string &peer) {
  auto session = sessions_.live(token, now_());
  if (!session || !sessions_.close(token)) return;
  log_("Console logout of " + cp437_to_utf8(session->user) + " from web " + peer);
}

// A console on the board for a live session.
std::unique_ptr<WebConsoleLink> BoardConsoleDesk::attach(const std::string &token, const std::string &peer,
                                                         std::string &error) {
  std::optional<std::string> user = session_user(token);
  if (!user) {
    error = "no live session";
    return nullptr;
  }
  return WebConsole::attach(sysdir_, ConsoleHolder{cp437_to_utf8(*user), "web " + peer},
                            [this](const std::string &wav) {
                              if (!wav.empty()) melody_ = wav;
                            },
                            error);
}

}  // namespace platform
