// Who gets the browser's console, asked of the board: the sysop and the
// co-sysops (User1-User3 of WENDACFG.INI) with a password account of the
// board's user base; everyone else gets the refusal a wrong password gets.
// Tries go through the login guard, as at the login prompt and over SSH.
// A right login opens a session (console_sessions.h), which lasts only
// while its holder keeps his rights and his password; every login, refusal,
// session's end and logout goes in the board's log.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/console/console_sessions.h"
#include "platform/services/host_settings.h"
#include "platform/storage/login_guard.h"
#include "platform/storage/user_base.h"
#include "platform/transport/web_console_port.h"

namespace platform {

class BoardConsoleDesk : public WebConsoleDesk {
 public:
  using Log = std::function<void(const std::string &line)>;
  using Now = std::function<int64_t()>;  // the wall clock in seconds
  // The desk of the board in sysdir, with the settings its start read; null
  // with the reason when its bases cannot open.
  static std::unique_ptr<BoardConsoleDesk> open(const std::filesystem::path &sysdir, const HostSettings &settings,
                                                Log log, std::string &error);
  BoardConsoleDesk(std::filesystem::path sysdir, const HostSettings &settings, std::unique_ptr<UserBase> users,
                   std::unique_ptr<LoginGuard> guard, Log log, Now now);

  int book_login(const std::string &name, const std::string &peer) override;
  bool password_right(const std::string &name, const std::string &password) override;
  std::string login(const std::string &name, bool right, const std::string &peer) override;
  std::optional<std::string> session_user(const std::string &token) override;
  void logout(const std::string &token, const std::string &peer) override;
  std::unique_ptr<WebConsoleLink> attach(const std::string &token, const std::string &peer,
                                         std::string &error) override;
  std::string melody() override { return melody_; }
  int session_minutes() const override { return sessions_.minutes(); }
  std::string board_name() const override;

 private:
  bool may_hold_console(const std::string &account);
  std::string no_rights(const std::optional<UserAccount> &account);

  std::filesystem::path sysdir_;
  std::string sysop_;  // SysopName= as the board's start read it
  std::unique_ptr<UserBase> users_;
  std::unique_ptr<LoginGuard> guard_;
  ConsoleSessions sessions_;
  Log log_;
  Now now_;
  std::string melody_;
};

}  // namespace platform
