// Accounts in SQLite with hashed passwords.
#include "platform/storage/user_base.h"

#include <sodium.h>
#include <sqlite3.h>

#include <cctype>

#include "platform/base/system_tree.h"
#include "platform/storage/sqlite_base.h"

namespace platform {
namespace {
constexpr const char *kSchema =
    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " password_hash TEXT NOT NULL,"
    " level INTEGER NOT NULL,"
    " flags INTEGER NOT NULL,"
    " screen_length INTEGER NOT NULL,"
    " charset TEXT NOT NULL DEFAULT '',"
    " calls INTEGER NOT NULL DEFAULT 0,"
    " last_call TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS user_keys ("
    " user_id INTEGER NOT NULL,"
    " key TEXT NOT NULL,"
    " comment TEXT NOT NULL DEFAULT '',"
    " UNIQUE (user_id, key))";

constexpr const char *kColumns = "id, name, level, flags, screen_length, charset, calls, last_call";

// One row of the users table in the order of kColumns.
UserAccount read_account(Statement &s) {
  UserAccount u;
  u.id = s.column_number(0);
  u.name = s.column_text(1);
  u.level = static_cast<uint16_t>(s.column_number(2));
  u.flags = static_cast<uint32_t>(s.column_number(3));
  u.screen_length = static_cast<int>(s.column_number(4));
  u.charset = s.column_text(5);
  u.calls = static_cast<int>(s.column_number(6));
  u.last_call = s.column_text(7);
  return u;
}

// Code page 437's blanks: the space and the no-break space.
bool is_blank(unsigned char c) { return c == ' ' || c == 0xff; }

// Code page 437's lower-case letters beyond ASCII for their capitals.
unsigned char fold_letter(unsigned char c) {
  static constexpr unsigned char kPairs[][2] = {{0x80, 0x87}, {0x9a, 0x81}, {0x90, 0x82}, {0x8e, 0x84},
                                                {0x8f, 0x86}, {0x92, 0x91}, {0x99, 0x94}, {0xa5, 0xa4}};
  if (c < 0x80) return static_cast<unsigned char>(std::tolower(c));
  for (const auto &pair : kPairs)
    if (c == pair[0]) return pair[1];
  return c;
}

// Each character through letter, blanks of either kind as one space, none at the ends.
template <typename Letter>
std::string single_blanks(const std::string &name, Letter letter) {
  std::string out;
  for (unsigned char c : name) {
    if (is_blank(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += static_cast<char>(letter(c));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// SQLite's comparison of two names by their keys.
int compare_names(void *, int a_size, const void *a, int b_size, const void *b) {
  std::string ka = name_key(std::string(static_cast<const char *>(a), static_cast<size_t>(a_size)));
  std::string kb = name_key(std::string(static_cast<const char *>(b), static_cast<size_t>(b_size)));
  return ka.compare(kb);
}

// The password's hash for storing, or "" when hashing failed.
std::string hash_password(const std::string &password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return "";
  return hash;
}
}  // namespace

// Trim, single blanks, name characters only, at most 36.
std::string clean_user_name(const std::string &name) {
  for (unsigned char c : name)
    if (!(is_blank(c) || std::isalnum(c) || c == '-' || c == '\'' || c == '.' || c >= 0x80)) return "";
  std::string out = single_blanks(name, [](unsigned char c) { return c; });
  return out.size() > 36 ? "" : out;
}

// Folded letters, blanks of any kind and count as one space, trimmed.
std::string name_key(const std::string &name) { return single_blanks(name, fold_letter); }

// Open the base file and make its table.
std::unique_ptr<UserBase> UserBase::open(const std::filesystem::path &sysdir, std::string &error) {
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return nullptr;
  }
  sqlite3 *db = open_board_base(SystemTree(sysdir).file("USERS.DB"), kSchema, error);
  if (!db) return nullptr;
  // Look-alike names are one name: letter case (umlauts too) and blanks do not tell them apart.
  sqlite3_create_collation(db, "BOARDNAME", SQLITE_UTF8, nullptr, compare_names);
  auto base = std::make_unique<UserBase>(db);
  base->slots_ = std::make_unique<PasswordSlots>(sysdir);
  return base;
}

// Close the base file.
UserBase::~UserBase() { sqlite3_close(db_); }

// Held for the hash's tenth of a second and its 64 MiB.
std::unique_ptr<PasswordSlots::Hold> UserBase::hashing_slot() { return slots_ ? slots_->take() : nullptr; }

// The account of a name, letter case ignored.
std::optional<UserAccount> UserBase::find(const std::string &name) {
  Statement s(db_, (std::string("SELECT ") + kColumns + " FROM users WHERE name = ?1 COLLATE BOARDNAME").c_str());
  s.text(1, name);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_account(s);
}

// Whether the password is the account's.
bool UserBase::password_matches(const UserAccount &user, const std::string &password) {
  Statement s(db_, "SELECT password_hash FROM users WHERE id = ?1");
  s.number(1, user.id);
  if (s.step() != SQLITE_ROW) return false;
  std::string hash = s.column_text(0);
  if (hash.empty()) return false;  // a door caller's account: no password opens it
  auto slot = hashing_slot();
  return crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
}

// Door callers' records are the only accounts made without a password.
bool UserBase::has_password(const UserAccount &user) {
  Statement s(db_, "SELECT password_hash FROM users WHERE id = ?1");
  s.number(1, user.id);
  return s.step() == SQLITE_ROW && !s.column_text(0).empty();
}

// The hash as stored: a new password is a new hash, with a new salt.
std::string UserBase::password_stamp(const UserAccount &user) {
  Statement s(db_, "SELECT password_hash FROM users WHERE id = ?1");
  s.number(1, user.id);
  return s.step() == SQLITE_ROW ? s.column_text(0) : std::string();
}

// Store a new account.
std::optional<UserAccount> UserBase::create(const std::string &name, const std::string &password, uint16_t level,
                                            uint32_t flags, const std::string &charset, std::string *why) {
  auto refuse = [why](const std::string &reason) -> std::optional<UserAccount> {
    if (why) *why = reason;
    return std::nullopt;
  };
  std::string clean = clean_user_name(name);
  if (clean.empty()) return refuse("not a name");
  if (password.size() < kMinPasswordLength) return refuse("the password is too short");
  if (find(clean)) return refuse("the name is taken");  // a look-alike of an account is taken too
  auto slot = hashing_slot();
  std::string hash = hash_password(password);
  slot.reset();
  if (hash.empty()) return refuse("the password could not be hashed");
  Statement s(db_,
              "INSERT INTO users (name, password_hash, level, flags, screen_length, charset) "
              "VALUES (?1, ?2, ?3, ?4, 24, ?5)");
  s.text(1, clean).text(2, hash).number(3, level).number(4, flags).text(5, charset);
  if (s.step() != SQLITE_DONE) return refuse(std::string("USERS.DB cannot be written: ") + sqlite3_errmsg(db_));
  return find(clean);
}

// Store a door caller's account; the empty hash matches no password.
std::optional<UserAccount> UserBase::create_door_account(const std::string &name, uint16_t level, uint32_t flags) {
  if (name.empty() || name.size() > 36) return std::nullopt;
  Statement s(db_,
              "INSERT INTO users (name, password_hash, level, flags, screen_length, charset) "
              "VALUES (?1, '', ?2, ?3, 24, '')");
  s.text(1, name).number(2, level).number(3, flags);
  if (s.step() != SQLITE_DONE) return std::nullopt;
  return find(name);
}

// A new password for an account.
bool UserBase::set_password(const std::string &name, const std::string &password) {
  if (password.size() < kMinPasswordLength) return false;
  auto slot = hashing_slot();
  std::string hash = hash_password(password);
  slot.reset();
  if (hash.empty()) return false;
  Statement s(db_, "UPDATE users SET password_hash = ?1 WHERE name = ?2 COLLATE BOARDNAME");
  s.text(1, hash).text(2, name);
  return s.step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

// Write back what a call changed.
bool UserBase::save_record(const UserAccount &user) {
  Statement s(db_, "UPDATE users SET level = ?1, flags = ?2, screen_length = ?3, charset = ?4 WHERE id = ?5");
  s.number(1, user.level).number(2, user.flags).number(3, user.screen_length).text(4, user.charset).number(5, user.id);
  return s.step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

// Count a call.
bool UserBase::note_call(const UserAccount &user, const std::string &when) {
  Statement s(db_, "UPDATE users SET calls = calls + 1, last_call = ?1 WHERE id = ?2");
  s.text(1, when).number(2, user.id);
  return s.step() == SQLITE_DONE;
}

// Delete an account.
bool UserBase::remove(const std::string &name) {
  std::optional<UserAccount> account = find(name);
  if (!account) return false;
  Statement keys(db_, "DELETE FROM user_keys WHERE user_id = ?1");
  keys.number(1, account->id);
  if (keys.step() != SQLITE_DONE) return false;
  Statement s(db_, "DELETE FROM users WHERE id = ?1");
  s.number(1, account->id);
  return s.step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

// Add a login key; a key the account has already counts as added.
bool UserBase::add_key(const UserAccount &user, const std::string &key, const std::string &comment) {
  Statement s(db_, "INSERT OR IGNORE INTO user_keys (user_id, key, comment) VALUES (?1, ?2, ?3)");
  s.number(1, user.id).text(2, key).text(3, comment);
  return s.step() == SQLITE_DONE;
}

// Whether the key ("TYPE BASE64") opens the account.
bool UserBase::has_key(const UserAccount &user, const std::string &key) {
  Statement s(db_, "SELECT 1 FROM user_keys WHERE user_id = ?1 AND key = ?2");
  s.number(1, user.id).text(2, key);
  return s.step() == SQLITE_ROW;
}

// Every account by name.
std::vector<UserAccount> UserBase::list() {
  std::vector<UserAccount> out;
  Statement s(db_, (std::string("SELECT ") + kColumns + " FROM users ORDER BY name").c_str());
  while (s.step() == SQLITE_ROW) out.push_back(read_account(s));
  return out;
}

// How many accounts there are.
int UserBase::count() {
  Statement s(db_, "SELECT COUNT(*) FROM users");
  return s.step() == SQLITE_ROW ? static_cast<int>(s.column_number(0)) : 0;
}

// Twelve random letters and digits, without look-alikes.
std::string generate_password() {
  static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY346789";
  std::string out;
  for (int i = 0; i < 12; ++i) out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return out;
}

}  // namespace platform
