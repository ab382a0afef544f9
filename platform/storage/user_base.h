// The board's accounts in SQLite: name (letter case ignored), password
// hashed with libsodium's password hashing, and the parts of the user
// record that live on from call to call (level, flags, screen length,
// character set). Passwords are never stored or logged in clear.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/storage/password_slots.h"

struct sqlite3;

namespace platform {

struct UserAccount {
  int64_t id = 0;
  std::string name;
  uint16_t level = 10;
  uint32_t flags = HOST_FLAG_ANSI;
  int screen_length = 24;
  std::string charset;  // "utf8", "cp437" or "" when never asked
  int calls = 0;
  std::string last_call;
};

// Levels of the board.
constexpr uint16_t kNewCallerLevel = 10;
constexpr uint16_t kSysopLevel = 255;
constexpr size_t kMinPasswordLength = 4;

// A person's name as the board keeps it: blanks trimmed and single, 1-36
// characters of the name keys; empty when it is not a name.
std::string clean_user_name(const std::string &name);
// What tells two names apart for the board: not letter case (code page 437's
// umlauts included), nor the kind or count of blanks.
std::string name_key(const std::string &name);

class UserBase {
 public:
  // Open (and create) the base in the system directory; nothing with the reason in error.
  static std::unique_ptr<UserBase> open(const std::filesystem::path &sysdir, std::string &error);
  explicit UserBase(sqlite3 *db) : db_(db) {}
  ~UserBase();
  UserBase(const UserBase &) = delete;
  UserBase &operator=(const UserBase &) = delete;

  std::optional<UserAccount> find(const std::string &name);
  bool password_matches(const UserAccount &user, const std::string &password);
  // Whether an account is the board's own (it has a password), not a door caller's record.
  bool has_password(const UserAccount &user);
  // What changes whenever the account's password does (its stored hash); "" for none.
  std::string password_stamp(const UserAccount &user);
  // A new account; nothing when the name is taken or not a name, or the
  // base would not take it, with the reason in why when given.
  std::optional<UserAccount> create(const std::string &name, const std::string &password, uint16_t level,
                                    uint32_t flags, const std::string &charset, std::string *why = nullptr);
  // An account for a caller another board sends through a door: the name as
  // that board spells it, no password (nobody logs in with it).
  std::optional<UserAccount> create_door_account(const std::string &name, uint16_t level, uint32_t flags);
  bool set_password(const std::string &name, const std::string &password);
  // What a call changed in the record: level, flags, screen length, character set.
  bool save_record(const UserAccount &user);
  bool note_call(const UserAccount &user, const std::string &when);
  // An account and its login keys.
  bool remove(const std::string &name);
  // Public keys that log an SSH caller in, as "TYPE BASE64".
  bool add_key(const UserAccount &user, const std::string &key, const std::string &comment);
  bool has_key(const UserAccount &user, const std::string &key);
  std::vector<UserAccount> list();
  int count();

 private:
  // A slot for one password hash, when the base knows its board's slots.
  std::unique_ptr<PasswordSlots::Hold> hashing_slot();

  sqlite3 *db_;
  std::unique_ptr<PasswordSlots> slots_;  // every hash of the board counts against them
};

// A password of letters and digits to show once to the sysop.
std::string generate_password();

}  // namespace platform
