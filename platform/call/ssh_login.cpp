// SSH authentication against the user base.
#include "platform/call/ssh_login.h"

#include <strings.h>

#include "platform/terminal/caller_input.h"

namespace platform {
namespace {
// A password is read at the login prompt up to this length; the same here.
constexpr size_t kLongestPassword = 64;
}  // namespace

// A gatekeeper with a connection of its own.
std::unique_ptr<SshGatekeeper> UserBaseGatekeeper::open(const std::filesystem::path &sysdir) {
  std::string error;
  auto users = UserBase::open(sysdir, error);
  if (!users) return nullptr;
  return std::make_unique<UserBaseGatekeeper>(std::move(users));
}

// `new`, in any letter case.
bool UserBaseGatekeeper::guest(const std::string &user) { return strcasecmp(user.c_str(), kSshGuestName) == 0; }

// The account an SSH user name (UTF-8, as the client sent it) names.
std::optional<UserAccount> UserBaseGatekeeper::account_of(const std::string &user) {
  std::string name = clean_user_name(cp437_from_typed_utf8(user));
  if (name.empty()) return std::nullopt;
  return users_->find(name);
}

// The password as the login prompt would have read it from a UTF-8 terminal.
std::string UserBaseGatekeeper::password_ok(const std::string &user, const std::string &password,
                                            const std::string &) {
  std::optional<UserAccount> account = account_of(user);
  if (!account) return "";
  std::string typed = cp437_from_typed_utf8(password).substr(0, kLongestPassword);
  return users_->password_matches(*account, typed) ? account->name : "";
}

// A key the account's owner added.
std::string UserBaseGatekeeper::key_ok(const std::string &user, const std::string &key) {
  std::optional<UserAccount> account = account_of(user);
  if (!account || key.empty()) return "";
  return users_->has_key(*account, key) ? account->name : "";
}

}  // namespace platform
