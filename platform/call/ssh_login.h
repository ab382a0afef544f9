// Who may come in by SSH, asked of the board's user base: passwords with the
// same hashes as the login prompt, the keys callers added, and the guest
// name `new` for callers who register at the board's own prompt. Wrong
// passwords count in the same login guard as the prompt's.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/storage/login_guard.h"
#include "platform/storage/user_base.h"
#include "platform/transport/ssh_server.h"

namespace platform {

// The SSH user name that registers a new caller.
constexpr char kSshGuestName[] = "new";

class UserBaseGatekeeper : public SshGatekeeper {
 public:
  UserBaseGatekeeper(std::unique_ptr<UserBase> users, std::unique_ptr<LoginGuard> guard, const SshLimits &limits)
      : users_(std::move(users)), guard_(std::move(guard)), handshake_ms_(limits.handshake_ms) {}
  // One for a handshake thread under limits: its own connections to the bases; null when they cannot open.
  static std::unique_ptr<SshGatekeeper> open(const std::filesystem::path &sysdir, const SshLimits &limits = {});

  bool guest(const std::string &user) override;
  std::string password_ok(const std::string &user, const std::string &password, const std::string &peer) override;
  std::string key_ok(const std::string &user, const std::string &key) override;
  std::string held_back() const override { return held_back_; }

 private:
  std::optional<UserAccount> account_of(const std::string &user);
  std::unique_ptr<UserBase> users_;
  std::unique_ptr<LoginGuard> guard_;  // wrong passwords held back per address and account, as at the prompt
  std::string held_back_;
  int handshake_ms_;  // the handshake's time, as its limits say
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();  // the handshake's start
};

}  // namespace platform
