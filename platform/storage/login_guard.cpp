// Login tries and registrations counted in SQLite, shared by every process.
#include "platform/storage/login_guard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// The keys of the records an address's and an account's (by its name key) wrong passwords are counted in.
std::string address_subject(const std::string &address) { return "address:" + counted_address(address); }
std::string account_subject(const std::string &account) { return "account:" + name_key(account); }

// The counted subjects of a try: the address and the account.
std::vector<std::string> subjects(const std::string &address, const std::string &account) {
  std::vector<std::string> out;
  if (!address.empty()) out.push_back(address_subject(address));
  if (!account.empty()) out.push_back(account_subject(account));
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

// Run one statement that changes the base; false when it did not.
bool change(Statement &s) { return s.step() == SQLITE_DONE; }

// Store a subject's record; false when the base would not take it.
bool write_failures(sqlite3 *db, const std::string &subject, const Failures &f, int64_t last_wrong) {
  Statement s(db,
              "INSERT INTO password_failures (subject, wrong, next_try, last_wrong) VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT(subject) DO UPDATE SET wrong = ?2, next_try = ?3, last_wrong = ?4");
  s.text(1, subject).number(2, f.wrong).number(3, f.next_try).number(4, last_wrong);
  return change(s);
}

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

// An IPv6 address's /64, the network one subscriber is given, written as a
// prefix; an IPv4 address (mapped into IPv6 too) as it stands.
std::string counted_address(const std::string &address) {
  in6_addr a{};
  if (inet_pton(AF_INET6, address.c_str(), &a) != 1) return address;
  char text[INET6_ADDRSTRLEN] = "";
  if (IN6_IS_ADDR_V4MAPPED(&a)) return inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
  std::memset(&a.s6_addr[8], 0, 8);
  inet_ntop(AF_INET6, &a, text, sizeof text);
  return std::string(text) + "/64";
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

// The base's file made or found writable now; SQLite opens it at the first use.
std::unique_ptr<LoginGuard> LoginGuard::open_when_needed(const std::filesystem::path &sysdir, std::string &error) {
  std::filesystem::path file = SystemTree(sysdir).file("LOGINS.DB");
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  ::close(fd);
  return std::make_unique<LoginGuard>(std::move(file));
}

// Opened once; a base that could not be is tried again at the next use.
bool LoginGuard::ready() {
  if (!db_ && !file_.empty()) db_ = open_board_base(file_, kSchema, error_);
  return db_ != nullptr;
}

LoginGuard::~LoginGuard() { sqlite3_close(db_); }

// The longest wait of the subjects, each pushed on by its own delay. An
// account's wait does not hold up an address that has guessed nothing, so
// a guesser elsewhere cannot keep the owner out; a try that would wait
// longer than the caller can is turned away unbooked, so the queue of
// tries never grows past the longest delay.
int LoginGuard::book_password_try(const std::string &address, const std::string &account, int64_t now_s,
                                  int longest_wait) {
  std::vector<std::string> counted = subjects(address, account);
  if (counted.empty()) return 0;
  if (!ready()) return kTryUnrecorded;
  Transaction t(db_, "LOGINS.DB");
  if (!t.open()) {
    error_ = std::string("LOGINS.DB cannot be written: ") + sqlite3_errmsg(db_);
    return kTryUnrecorded;
  }
  bool clean_address = !address.empty() && read_failures(db_, counted.front(), now_s).wrong == 0;
  if (clean_address) counted.resize(1);
  struct Booked {
    std::string subject;
    Failures failures;
  };
  std::vector<Booked> booked;
  int64_t wait = 0;
  for (const std::string &subject : counted) {
    Failures f = read_failures(db_, subject, now_s);
    if (f.wrong >= kFreePasswordTries) {
      int64_t slot = std::max(f.next_try, now_s);
      wait = std::max(wait, slot - now_s);
      f.next_try = slot + password_delay(static_cast<int>(f.wrong));
    }
    booked.push_back({subject, f});
  }
  if (wait > std::min(longest_wait, kLongestPasswordDelay)) return kTryRefused;
  // Every try writes, even a free one: a base that cannot be written holds
  // the try back instead of letting it through uncounted.
  Statement stale(db_, "DELETE FROM password_failures WHERE last_wrong + ?1 < ?2");
  stale.number(1, kForgetFailuresAfter).number(2, now_s);
  bool written = change(stale);
  for (const Booked &b : booked)
    written = write_failures(db_, b.subject, b.failures, last_wrong_of(db_, b.subject)) && written;
  return t.commit(written, error_) ? static_cast<int>(wait) : kTryUnrecorded;
}

// One more wrong password for the address and the account.
bool LoginGuard::note_wrong_password(const std::string &address, const std::string &account, int64_t now_s) {
  if (!ready()) return false;
  Transaction t(db_, "LOGINS.DB");
  bool written = t.open();
  for (const std::string &subject : subjects(address, account)) {
    Failures f = read_failures(db_, subject, now_s);
    ++f.wrong;
    f.next_try = std::max(f.next_try, now_s + password_delay(static_cast<int>(f.wrong)));
    written = written && write_failures(db_, subject, f, now_s);
  }
  return t.commit(written, error_);
}

// The owner is back: nothing held against the account. The address keeps
// its count (another account's password says nothing of its guesses); a
// record of a free try is let go.
bool LoginGuard::note_right_password(const std::string &address, const std::string &account) {
  if (!ready()) return false;
  Transaction t(db_, "LOGINS.DB");
  bool written = t.open();
  if (!account.empty()) {
    Statement s(db_, "DELETE FROM password_failures WHERE subject = ?1");
    s.text(1, account_subject(account));
    written = written && change(s);
  }
  if (!address.empty()) {
    Statement s(db_, "DELETE FROM password_failures WHERE subject = ?1 AND wrong = 0");
    s.text(1, address_subject(address));
    written = written && change(s);
  }
  return t.commit(written, error_);
}

// The larger count of the two.
int LoginGuard::wrong_passwords(const std::string &address, const std::string &account, int64_t now_s) {
  int64_t most = 0;
  if (!ready()) return 0;
  for (const std::string &subject : subjects(address, account))
    most = std::max(most, read_failures(db_, subject, now_s).wrong);
  return static_cast<int>(most);
}

// Fewer than the limit in the window.
bool LoginGuard::may_register(const std::string &address, int64_t now_s) {
  if (address.empty()) return true;
  if (!ready()) return false;
  Statement s(db_, "SELECT COUNT(*) FROM registrations WHERE address = ?1 AND at > ?2");
  s.text(1, counted_address(address)).number(2, now_s - kRegistrationWindow);
  return s.step() == SQLITE_ROW && s.column_number(0) < kRegistrationsPerAddress;
}

// Counted and checked in one write transaction: a second node's reservation waits for this one's.
RegistrationHold LoginGuard::reserve_registration(const std::string &address, int64_t now_s) {
  RegistrationHold hold;
  if (address.empty()) return hold;
  hold.answer = RegistrationHold::Answer::Unrecorded;
  if (!ready()) return hold;
  Transaction t(db_, "LOGINS.DB");
  if (!t.open()) {
    error_ = std::string("LOGINS.DB cannot be written: ") + sqlite3_errmsg(db_);
    return hold;
  }
  Statement old(db_, "DELETE FROM registrations WHERE at <= ?1");
  old.number(1, now_s - kRegistrationWindow);
  bool written = change(old);
  if (written && !may_register(address, now_s)) {
    hold.answer = RegistrationHold::Answer::Refused;
    return hold;  // nothing kept: the transaction rolls back
  }
  Statement s(db_, "INSERT INTO registrations (address, at) VALUES (?1, ?2)");
  s.text(1, counted_address(address)).number(2, now_s);
  written = written && change(s);
  int64_t id = sqlite3_last_insert_rowid(db_);
  if (!t.commit(written, error_)) return hold;
  hold.answer = RegistrationHold::Answer::Taken;
  hold.id = id;
  return hold;
}

// The reservation's row goes.
bool LoginGuard::release_registration(const RegistrationHold &hold) {
  if (hold.id <= 0) return true;
  if (!ready()) return false;
  Statement s(db_, "DELETE FROM registrations WHERE rowid = ?1");
  s.number(1, hold.id);
  return change(s);
}

}  // namespace platform
