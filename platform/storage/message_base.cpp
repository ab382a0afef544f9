// The message base over SQLite; every value goes in as a bound parameter.
#include "platform/storage/message_base.h"

#include <sqlite3.h>

#include "platform/storage/sqlite_base.h"

namespace platform {
namespace {
// Keeps posted messages and the sysop's read marks in two SQLite tables. The constructor opens the
// connection that the methods share; each of them prepares, binds, steps and finalises a statement
// of its own, and gives an empty result when the base did not open. Rows come back through
// message_of_row(), which reads columns by position, so a SELECT feeding it must keep that order.
// AUTOINCREMENT never hands out an id twice, so a mark in sysop_read cannot fall on a later
// message.
constexpr const char *kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS messages ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, area INTEGER NOT NULL, sender TEXT NOT NULL,"
    " recipient TEXT NOT NULL, subject TEXT NOT NULL, private INTEGER NOT NULL,"
    " posted TEXT NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS sysop_read (message INTEGER PRIMARY KEY);";
// Shared by the list and the counts so that both cover the same messages; a caller binds the name
// as ?1 and the area as ?2. NOCASE folds ASCII letters only.
constexpr const char *kSysopWhere = "(recipient = ?1 COLLATE NOCASE OR area = ?2)";

// A column as text, never null.
std::string column_text(sqlite3_stmt *statement, int column) {
  const unsigned char *text = sqlite3_column_text(statement, column);
  return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}
}  // namespace

// On failure open_board_base() returns null and fills error_, which makes ok() false. The schema
// runs at every open, hence its IF NOT EXISTS.
MessageBase::MessageBase(const std::filesystem::path &file) { db_ = open_board_base(file, kSchema, error_); }

MessageBase::~MessageBase() {
  if (db_) sqlite3_close(db_);
}

// Insert a message.
int64_t MessageBase::post(const StoredMessage &m) {
  if (!db_) return 0;
  sqlite3_stmt *statement = nullptr;
  // The id and read fields of m are not stored: SQLite picks the id, and read marks live in
  // sysop_read.
  const char *sql =
      "INSERT INTO messages (area, sender, recipient, subject, private, posted, body) VALUES (?,?,?,?,?,?,?)";
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return 0;
  sqlite3_bind_int(statement, 1, m.area);
  sqlite3_bind_text(statement, 2, m.from.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 3, m.to.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 4, m.subject.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(statement, 5, m.is_private ? 1 : 0);
  sqlite3_bind_text(statement, 6, m.date.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 7, m.text.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) {
    // The message is still there after the finalize, which reports the failed step's error again.
    error_ = sqlite3_errmsg(db_);
    return 0;
  }
  // This is kept per connection, so another node's insert cannot change it. Ids start at 1, which
  // leaves 0 free to mean failure.
  return sqlite3_last_insert_rowid(db_);
}

// A message of a row of id, area, sender, recipient, subject, private, posted, body, read.
StoredMessage message_of_row(sqlite3_stmt *statement);

// Read every message.
std::vector<StoredMessage> MessageBase::all() {
  std::vector<StoredMessage> out;
  if (!db_) return out;
  sqlite3_stmt *statement = nullptr;
  const char *sql = "SELECT id, area, sender, recipient, subject, private, posted, body FROM messages ORDER BY id";
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(statement) == SQLITE_ROW) out.push_back(message_of_row(statement));
  sqlite3_finalize(statement);
  return out;
}

// One row into a message.
StoredMessage message_of_row(sqlite3_stmt *statement) {
  StoredMessage m;
  m.id = sqlite3_column_int64(statement, 0);
  m.area = sqlite3_column_int(statement, 1);
  m.from = column_text(statement, 2);
  m.to = column_text(statement, 3);
  m.subject = column_text(statement, 4);
  m.is_private = sqlite3_column_int(statement, 5) != 0;
  m.date = column_text(statement, 6);
  m.text = column_text(statement, 7);
  // Only for_sysop() selects a ninth column; for the eight of all(), read stays false.
  if (sqlite3_column_count(statement) > 8) m.read = sqlite3_column_int(statement, 8) != 0;
  return m;
}

// The sysop's messages with their read mark.
std::vector<StoredMessage> MessageBase::for_sysop(const std::string &sysop, int area) {
  std::vector<StoredMessage> out;
  if (!db_) return out;
  // The IN test yields 1 or 0 as column 8, the read mark.
  std::string sql =
      "SELECT id, area, sender, recipient, subject, private, posted, body,"
      " id IN (SELECT message FROM sysop_read) FROM messages WHERE " +
      std::string(kSysopWhere) + " ORDER BY id DESC";
  sqlite3_stmt *statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return out;
  sqlite3_bind_text(statement, 1, sysop.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(statement, 2, area);
  while (sqlite3_step(statement) == SQLITE_ROW) out.push_back(message_of_row(statement));
  sqlite3_finalize(statement);
  return out;
}

// Count the sysop's messages, all and unread.
std::pair<int, int> MessageBase::sysop_counts(const std::string &sysop, int area) {
  if (!db_) return {0, 0};
  // An unread message joins to a null r.message, which count(r.message) skips: 5 messages with 2
  // marked give 5 and 5 - 2 = 3. The primary key of sysop_read allows one mark per message, so the
  // join cannot count a message twice.
  std::string sql = "SELECT count(*), count(*) - count(r.message) FROM messages LEFT JOIN sysop_read r"
                    " ON r.message = messages.id WHERE " + std::string(kSysopWhere);
  sqlite3_stmt *statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return {0, 0};
  sqlite3_bind_text(statement, 1, sysop.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(statement, 2, area);
  std::pair<int, int> counts{0, 0};
  if (sqlite3_step(statement) == SQLITE_ROW)
    counts = {sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1)};
  sqlite3_finalize(statement);
  return counts;
}

// The sysop has read a message.
void MessageBase::mark_read(int64_t id) {
  if (!db_) return;
  sqlite3_stmt *statement = nullptr;
  // Marking a message again hits the primary key, and OR IGNORE turns that into no change.
  if (sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO sysop_read (message) VALUES (?)", -1, &statement, nullptr) !=
      SQLITE_OK)
    return;
  sqlite3_bind_int64(statement, 1, id);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
}

}  // namespace platform
