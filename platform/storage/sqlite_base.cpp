// Opening the board's SQLite bases and their statements.
#include "platform/storage/sqlite_base.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
// The file and SQLite's companions exist owner-only before SQLite opens
// them; a base made world-readable by an older host is closed up too.
void make_owner_only(const std::filesystem::path &file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077)) ::fchmod(fd, 0600);
    ::close(fd);
  }
  for (const char *suffix : {"-wal", "-shm", "-journal"}) {
    std::string companion = file.string() + suffix;
    struct stat st {};
    if (::lstat(companion.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
      ::chmod(companion.c_str(), 0600);
  }
}
// The schema's mark in a base's header (its user version): a base that has
// run this schema's text carries it. Any change to the text is a new mark.
int schema_mark(const char *schema) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char *c = schema; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  return static_cast<int>(hash & 0x7fffffff) | 1;
}

// The header's user version; 0 when it cannot be read.
int user_version(sqlite3 *db) {
  sqlite3_stmt *statement = nullptr;
  int version = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    version = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  return version;
}

// SQLite's first read of a base would take a page cache of twenty pages in
// one block (87 kB) and write a link into every page of it; a call process
// opens two bases before its name prompt, and a page-sized read or two is
// all it needs there. Pages one at a time, then: set before SQLite starts,
// so once in the board, and its call processes inherit it.
void cache_pages_one_at_a_time() {
  static const bool once = [] { return sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK; }();
  (void)once;
}
}  // namespace

// Owner-only file, busy timeout, then the schema. Each call opens its bases,
// and running a schema parses every table the base has and the schema's own
// statements; a base whose header says it has run this schema skips it (the
// header is read without the tables), and SQLite reads the tables at the
// first statement that needs them, after the caller has his prompt.
sqlite3 *open_board_base(const std::filesystem::path &file, const char *schema, std::string &error) {
  cache_pages_one_at_a_time();
  make_owner_only(file);
  sqlite3 *db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    error = "cannot open " + file.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);  // another node may be writing at the same moment
  int mark = schema_mark(schema);
  if (user_version(db) == mark) return db;
  char *message = nullptr;
  // Two processes making a new base at once: switching it to WAL can be refused as busy
  // without the busy timeout's help, so the schema is tried again for a while.
  int rc = SQLITE_OK;
  for (int tries = 0; tries < 250; ++tries) {
    sqlite3_free(message);
    message = nullptr;
    rc = sqlite3_exec(db, schema, nullptr, nullptr, &message);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    sqlite3_sleep(20);
  }
  if (rc != SQLITE_OK) {
    error = "cannot set up " + file.string() + ": " + (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  // Unmarked, the schema simply runs again at the next open.
  std::string set_mark = "PRAGMA user_version = " + std::to_string(mark);
  sqlite3_exec(db, set_mark.c_str(), nullptr, nullptr, nullptr);
  return db;
}

Transaction::Transaction(sqlite3 *db, const char *base) : db_(db), base_(base) {
  open_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// COMMIT when all went well; SQLite's reason when it did not go.
bool Transaction::commit(bool changed, std::string &error) {
  if (open_ && changed && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    open_ = false;
    return true;
  }
  error = std::string(base_) + " cannot be written: " + sqlite3_errmsg(db_);
  return false;
}

Statement::Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
Statement::~Statement() { sqlite3_finalize(stmt_); }

// Bind a text parameter.
Statement &Statement::text(int i, const std::string &v) {
  sqlite3_bind_text(stmt_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

// Bind a number parameter.
Statement &Statement::number(int i, int64_t v) {
  sqlite3_bind_int64(stmt_, i, v);
  return *this;
}

// One step; an unprepared statement is an error.
int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
// A column of the current row.
int64_t Statement::column_number(int i) { return sqlite3_column_int64(stmt_, i); }
// A text column, "" for null.
std::string Statement::column_text(int i) {
  const unsigned char *t = sqlite3_column_text(stmt_, i);
  return t ? reinterpret_cast<const char *>(t) : "";
}

}  // namespace platform
