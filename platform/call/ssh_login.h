// Who may come in by SSH, asked of the board's user base: passwords with the
// same hashes as the login prompt, the keys callers added, and the guest
// name `new` for callers who register at the board's own prompt.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "platform/storage/user_base.h"
#include "platform/transport/ssh_server.h"

namespace platform {

// The SSH user name that registers a new caller.
constexpr char kSshGuestName[] = "new";

class UserBaseGatekeeper : public SshGatekeeper {
 public:
  explicit UserBaseGatekeeper(std::unique_ptr<UserBase> users) : users_(std::move(users)) {}
  // One for a handshake thread: its own connection to the base; null when the base cannot open.
  static std::unique_ptr<SshGatekeeper> open(const std::filesystem::path &sysdir);

  bool guest(const std::string &user) override;
  std::string password_ok(const std::string &user, const std::string &password, const std::string &peer) override;
  std::string key_ok(const std::string &user, const std::string &key) override;

 private:
  std::optional<UserAccount> account_of(const std::string &user);
  std::unique_ptr<UserBase> users_;
};

}  // namespace platform
