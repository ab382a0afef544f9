// Login tries and registrations counted in SQLite, shared by every process.
#include "platform/storage/login_guard.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/base/system_tree.h"
#include "platform/storage/sqlite_base.h"
#include "platform/storage/user_base.h"

namespace platform {
namespace {
constexpr const char *kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS password_failures ("
    " subject TEXT PRIMARY KEY, wrong INTEGER NOT NULL, next_try INTEGER NOT NULL, last_wrong INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS registrations (address TEXT NOT NULL, at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS registrations_by_address ON registrations (address, at);";

// The counted subjects of a try: the address and the account (by its name key).
std::vector<std::string> subjects(const std::string &address, const std::string &account) {
  std::vector<std::string> out;
  if (!address.empty()) out.push_back("address:" + address);
  if (!account.empty()) out.push_back("account:" + name_key(account));
  return out;
}

struct Failures {
  int64_t wrong = 0, next_try = 0;
};

// A subject's record; an old one counts as none.
Failures read_failures(sqlite3 *db, const std::string &subject, int64_t now_s) {
  Statement s(db, "SELECT wrong, next_try, last_wrong FROM password_failures WHERE subject = ?1");
  s.text(1, subject);
  Failures f;
  if (s.step() != SQLITE_ROW || s.column_number(2) + kForgetFailuresAfter < now_s) return f;
  f.wrong = s.column_number(0);
  f.next_try = s.column_number(1);
  return f;
}

// Store a subject's record.
void write_failures(sqlite3 *db, const std::string &subject, const Failures &f, int64_t last_wrong) {
  Statement s(db,
              "INSERT INTO password_failures (subject, wrong, next_try, last_wrong) VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT(subject) DO UPDATE SET wrong = ?2, next_try = ?3, last_wrong = ?4");
  s.text(1, subject).number(2, f.wrong).number(3, f.next_try).number(4, last_wrong);
  s.step();
}

// A read-and-update that no other process may interleave with.
class Transaction {
 public:
  explicit Transaction(sqlite3 *db) : db_(db) { sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); }
  ~Transaction() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;

 private:
  sqlite3 *db_;
};

// When a record was last touched, kept as it stands by a booking.
int64_t last_wrong_of(sqlite3 *db, const std::string &subject) {
  Statement s(db, "SELECT last_wrong FROM password_failures WHERE subject = ?1");
  s.text(1, subject);
  return s.step() == SQLITE_ROW ? s.column_number(0) : 0;
}
}  // namespace

// 2 s after the third wrong one, doubling, at most a minute.
int password_delay(int wrong) {
  if (wrong < kFreePasswordTries) return 0;
  int shift = std::min(wrong - kFreePasswordTries + 1, 6);
  return std::min(1 << shift, kLongestPasswordDelay);
}

// The host of "host:port" or "[v6]:port"; a bare address as it stands.
std::string address_of_peer(const std::string &peer) {
  if (!peer.empty() && peer.front() == '[') return peer.substr(1, peer.find(']') - 1);
  size_t colon = peer.find(':');
  if (colon != std::string::npos && peer.find(':', colon + 1) == std::string::npos) return peer.substr(0, colon);
  return peer;
}

// The guard's base.
std::unique_ptr<LoginGuard> LoginGuard::open(const std::filesystem::path &sysdir, std::string &error) {
  sqlite3 *db = open_board_base(SystemTree(sysdir).file("LOGINS.DB"), kSchema, error);
  return db ? std::make_unique<LoginGuard>(db) : nullptr;
}

LoginGuard::~LoginGuard() { sqlite3_close(db_); }

// The longest wait of the subjects, each pushed on by its own delay.
int LoginGuard::book_password_try(const std::string &address, const std::string &account, int64_t now_s) {
  Transaction t(db_);
  int64_t wait = 0;
  for (const std::string &subject : subjects(address, account)) {
    Failures f = read_failures(db_, subject, now_s);
    if (f.wrong < kFreePasswordTries) continue;
    int64_t slot = std::max(f.next_try, now_s);
    wait = std::max(wait, slot - now_s);
    f.next_try = slot + password_delay(static_cast<int>(f.wrong));
    write_failures(db_, subject, f, last_wrong_of(db_, subject));
  }
  return static_cast<int>(std::min<int64_t>(wait, kLongestPasswordDelay * 2));
}

// One more wrong password for the address and the account.
void LoginGuard::note_wrong_password(const std::string &address, const std::string &account, int64_t now_s) {
  Transaction t(db_);
  for (const std::string &subject : subjects(address, account)) {
    Failures f = read_failures(db_, subject, now_s);
    ++f.wrong;
    f.next_try = std::max(f.next_try, now_s + password_delay(static_cast<int>(f.wrong)));
    write_failures(db_, subject, f, now_s);
  }
}

// The owner is back: nothing held against the address or the account.
void LoginGuard::note_right_password(const std::string &address, const std::string &account) {
  for (const std::string &subject : subjects(address, account)) {
    Statement s(db_, "DELETE FROM password_failures WHERE subject = ?1");
    s.text(1, subject);
    s.step();
  }
}

// The larger count of the two.
int LoginGuard::wrong_passwords(const std::string &address, const std::string &account, int64_t now_s) {
  int64_t most = 0;
  for (const std::string &subject : subjects(address, account))
    most = std::max(most, read_failures(db_, subject, now_s).wrong);
  return static_cast<int>(most);
}

// Fewer than the limit in the window.
bool LoginGuard::may_register(const std::string &address, int64_t now_s) {
  if (address.empty()) return true;
  Statement s(db_, "SELECT COUNT(*) FROM registrations WHERE address = ?1 AND at > ?2");
  s.text(1, address).number(2, now_s - kRegistrationWindow);
  return s.step() == SQLITE_ROW && s.column_number(0) < kRegistrationsPerAddress;
}

// Count a registration; old ones are dropped meanwhile.
void LoginGuard::note_registration(const std::string &address, int64_t now_s) {
  if (address.empty()) return;
  Transaction t(db_);
  Statement old(db_, "DELETE FROM registrations WHERE at <= ?1");
  old.number(1, now_s - kRegistrationWindow);
  old.step();
  Statement s(db_, "INSERT INTO registrations (address, at) VALUES (?1, ?2)");
  s.text(1, address).number(2, now_s);
  s.step();
}

}  // namespace platform
