// Holding back password guessing and mass registration. Wrong passwords are
// counted per address and per account; past kFreePasswordTries each further
// try waits a delay that doubles up to kLongestPasswordDelay. Registrations
// are counted per address. The counts live in LOGINS.DB of the board, so a
// reconnect, another node or another transport (telnet, SSH, ...) sees them.
//
// Use: before checking a password, wait book_password_try() seconds; then
// tell the guard the outcome with note_wrong_password() or
// note_right_password(). A registration is reserved when it begins
// (reserve_registration()), so that registrations begun at once cannot all
// pass the count, and let go if it is not finished. An empty address or account is not counted. Only
// time clears an address's count; only the account's own right password
// clears the account's. A try the base cannot record is not checked.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct sqlite3;

namespace platform {

constexpr int kFreePasswordTries = 3;        // wrong passwords before any delay
constexpr int kLongestPasswordDelay = 60;    // seconds
constexpr int kForgetFailuresAfter = 3600;   // seconds without a wrong password
constexpr int kRegistrationsPerAddress = 3;  // per kRegistrationWindow
constexpr int kRegistrationWindow = 3600;    // seconds

// What book_password_try() answers instead of a wait.
constexpr int kTryRefused = -1;     // the wait would be longer than the caller can wait: call again later
constexpr int kTryUnrecorded = -2;  // LOGINS.DB cannot be written: the try is not checked

// A registration counted from its start.
struct RegistrationHold {
  enum class Answer { Taken, Refused, Unrecorded } answer = Answer::Taken;
  int64_t id = 0;  // the reservation's row; 0 for none (an address not counted)
};

// Seconds before the next try after that many wrong passwords: 0, then 2, 4, ... 60.
int password_delay(int wrong);
// What the guard counts an address as: an IPv4 address, or an IPv6
// address's /64 ("2001:db8:1:2::/64"), since one subscriber is given a
// whole /64 and may take any address in it for each try.
std::string counted_address(const std::string &address);
// The address part of a peer such as "127.0.0.1:40112" or "[::1]:40112".
std::string address_of_peer(const std::string &peer);

class LoginGuard {
 public:
  // Open (and make) LOGINS.DB in the system directory; null with the reason in error.
  static std::unique_ptr<LoginGuard> open(const std::filesystem::path &sysdir, std::string &error);
  // A guard whose base opens at its first use: a call waits at its name
  // prompt without SQLite's pages, parser and WAL index. Null, with the
  // reason in error, when the base's file cannot be opened for writing at
  // all (a folder in its place, no rights). A base SQLite then cannot open
  // fails that use as one that cannot be written does (a try unrecorded, a
  // registration unrecorded), with the reason in error().
  static std::unique_ptr<LoginGuard> open_when_needed(const std::filesystem::path &sysdir, std::string &error);
  explicit LoginGuard(sqlite3 *db) : db_(db) {}
  explicit LoginGuard(std::filesystem::path file) : file_(std::move(file)) {}
  ~LoginGuard();
  LoginGuard(const LoginGuard &) = delete;
  LoginGuard &operator=(const LoginGuard &) = delete;

  // Seconds to wait before this try is checked (0: at once), or kTryRefused
  // when that would be more than longest_wait (capped at a minute), or
  // kTryUnrecorded. The wait is booked, so tries made at once on several
  // connections queue one behind the other instead of all going through
  // after the same wait. From an address with no wrong passwords the
  // account's own wait does not apply: its owner gets in from elsewhere.
  int book_password_try(const std::string &address, const std::string &account, int64_t now_s,
                        int longest_wait = kLongestPasswordDelay);
  // The writes below are false when the base did not take them.
  bool note_wrong_password(const std::string &address, const std::string &account, int64_t now_s);
  // The right password clears the account's count; the address keeps its own.
  bool note_right_password(const std::string &address, const std::string &account);
  // Wrong passwords counted now for an address or account (0 when forgotten).
  int wrong_passwords(const std::string &address, const std::string &account, int64_t now_s);

  bool may_register(const std::string &address, int64_t now_s);
  // One more registration from the address, counted at once when fewer than
  // the limit were made or begun within the window (checked and counted in
  // one transaction: at once from many nodes, only the limit get one);
  // Refused past the limit, Unrecorded when the base cannot be written.
  RegistrationHold reserve_registration(const std::string &address, int64_t now_s);
  // A registration begun and not finished no longer counts.
  bool release_registration(const RegistrationHold &hold);
  // Why the last write that failed did, for the board's log.
  const std::string &error() const { return error_; }

 private:
  // The base, opened now if it is not yet; false (the reason in error_) when it cannot be.
  bool ready();
  sqlite3 *db_ = nullptr;
  std::filesystem::path file_;  // the base still to open, for a guard opened when needed
  std::string error_;
};

}  // namespace platform
