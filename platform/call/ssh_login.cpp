// SSH authentication against the user base.
#include "platform/call/ssh_login.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/base/clock.h"
#include "platform/call/login.h"
#include "platform/terminal/caller_input.h"

namespace platform {
namespace {
// What a try leaves of the handshake's time for the check itself and the shell.
constexpr int kSecondsAfterWait = 8;

// The wall clock in seconds, as the login prompt tells the guard.
int64_t now_seconds() { return RealClock().now_ms() / 1000; }
}  // namespace

// A gatekeeper with a connection of its own.
std::unique_ptr<SshGatekeeper> UserBaseGatekeeper::open(const std::filesystem::path &sysdir, const SshLimits &limits) {
  std::string error;
  auto users = UserBase::open(sysdir, error);
  auto guard = LoginGuard::open(sysdir, error);
  if (!users || !guard) return nullptr;
  return std::make_unique<UserBaseGatekeeper>(std::move(users), std::move(guard), limits);
}

// `new`, in any letter case.
bool UserBaseGatekeeper::guest(const std::string &user) { return strcasecmp(user.c_str(), kSshGuestName) == 0; }

// The account an SSH user name (UTF-8, as the client sent it) names.
std::optional<UserAccount> UserBaseGatekeeper::account_of(const std::string &user) {
  return account_of_typed_name(*users_, user);
}

// The password as the login prompt would have read it from a UTF-8 terminal.
// A try waits its booked delay first (this client's handshake thread only).
std::string UserBaseGatekeeper::password_ok(const std::string &user, const std::string &password,
                                            const std::string &peer) {
  std::optional<UserAccount> account = account_of(user);
  std::string address = address_of_peer(peer), name = account ? account->name : "";
  // A wait the handshake's time limit would cut short is not begun: the
  // client is refused at once and the queue is not pushed on by it.
  auto spent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  int longest = handshake_ms_ / 1000 - static_cast<int>(spent.count()) - kSecondsAfterWait;
  TryHeldBack held = hold_back_try(*guard_, address, name, now_seconds(), std::max(longest, 0));
  held_back_ = held.answer == TryHeldBack::Answer::Refused      ? "password tries held back past the handshake's time"
               : held.answer == TryHeldBack::Answer::Unrecorded ? "password not checked: " + guard_->error()
                                                                : "";
  if (!held.checked()) return "";
  if (held.wait > 0) std::this_thread::sleep_for(std::chrono::seconds(held.wait));
  return check_typed_password(*users_, *guard_, account, password, address, now_seconds()) ? name : "";
}

// A key the account's owner added.
std::string UserBaseGatekeeper::key_ok(const std::string &user, const std::string &key) {
  std::optional<UserAccount> account = account_of(user);
  if (!account || key.empty()) return "";
  return users_->has_key(*account, key) ? account->name : "";
}

}  // namespace platform
