// The calls log over SQLite; every value goes in as a bound parameter.
#include "platform/storage/call_log.h"

#include <sqlite3.h>

#include <utility>


#include "platform/base/clock.h"
#include "platform/base/system_tree.h"
#include "platform/storage/sqlite_base.h"

namespace platform {
namespace {
constexpr const char *kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS calls ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, node INTEGER NOT NULL, caller TEXT NOT NULL DEFAULT '',"
    " transport TEXT NOT NULL DEFAULT '', peer TEXT NOT NULL DEFAULT '', started TEXT NOT NULL,"
    " ended TEXT NOT NULL DEFAULT '', how TEXT NOT NULL DEFAULT '', seen TEXT NOT NULL DEFAULT '');";
// A base made before calls had their last sign of life.
constexpr const char *kAddSeen = "ALTER TABLE calls ADD COLUMN seen TEXT NOT NULL DEFAULT ''";

// A column as text, never null.
std::string column_text(sqlite3_stmt *statement, int column) {
  const unsigned char *text = sqlite3_column_text(statement, column);
  return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}

// Whether the calls table has its column of the last sign of life.
bool has_seen_column(sqlite3 *db) {
  sqlite3_stmt *statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT seen FROM calls LIMIT 0", -1, &statement, nullptr) != SQLITE_OK) return false;
  sqlite3_finalize(statement);
  return true;
}

// Run one statement with text and number parameters bound in order.
bool run(sqlite3 *db, const char *sql, const std::vector<std::string> &texts, int64_t number) {
  if (!db) return false;
  sqlite3_stmt *statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
  int i = 1;
  for (const std::string &t : texts) sqlite3_bind_text(statement, i++, t.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_bind_parameter_count(statement) >= i) sqlite3_bind_int64(statement, i, number);
  int rc = sqlite3_step(statement);
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE;
}
}  // namespace

// Local date and time.
std::string now_stamp() { return clock_stamp(RealClock()); }

// Owner-only like every base of the board: the calls log names callers and their addresses.
CallLog::CallLog(const std::filesystem::path &sysdir) {
  db_ = open_board_base(SystemTree(sysdir).file("CALLS.DB"), kSchema, error_);
  // The board commits what a turn of its loop wrote, and a burst of callers
  // is many turns: in WAL mode NORMAL syncs at the checkpoints, not at each
  // of those commits, so the board does not wait for the disk while callers
  // queue (what was committed outlives a crash of the board; a power cut may
  // lose the log's last moment, never the base).
  if (db_) sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  if (db_ && !has_seen_column(db_)) run(db_, kAddSeen, {}, 0);
}

CallLog::~CallLog() {
  commit();
  if (db_) sqlite3_close(db_);
}

// Insert the call as it begins.
int64_t CallLog::begin(int node, const std::string &transport, const std::string &peer) {
  std::string now = now_stamp();
  if (!write("INSERT INTO calls (transport, peer, started, seen, node) VALUES (?,?,?,?,?)", {transport, peer, now, now},
             node)) {
    failed("The call on node " + std::to_string(node) + " from " + transport + " " + peer);
    return 0;
  }
  return sqlite3_last_insert_rowid(db_);
}

// One write, inside the held transaction when there is one.
bool CallLog::write(const char *sql, const std::vector<std::string> &texts, int64_t number) {
  if (holding_ && !held_ && db_ && !held_.emplace(db_, "CALLS.DB").open()) held_.reset();
  return run(db_, sql, texts, number);
}

// Gather the writes.
void CallLog::hold() { holding_ = true; }

// Write what was gathered.
void CallLog::commit() {
  holding_ = false;
  if (!held_) return;
  std::string why;  // failed() asks SQLite itself
  if (!held_->commit(true, why)) {
    failed("What the board wrote of its calls just now");
    owed_.insert(owed_.end(), turn_ends_.begin(), turn_ends_.end());
  }
  turn_ends_.clear();
  held_.reset();
}

// The reason SQLite gives, or that the log is not open.
void CallLog::failed(const std::string &what) {
  if (note_) note_(what + " could not be recorded in CALLS.DB: " + (db_ ? sqlite3_errmsg(db_) : error_));
}

// The caller logged in.
void CallLog::set_caller(int64_t id, const std::string &caller) {
  if (!write("UPDATE calls SET caller = ? WHERE id = ?", {caller}, id)) failed("The caller " + caller + " of a call");
}

// The call is over.
void CallLog::finish(int64_t id, const std::string &how) {
  if (id == 0) return;
  if (!write_end({id, now_stamp(), how})) failed("The end of a call (" + how + ")");
}

// One end, kept until the disk has it.
bool CallLog::write_end(const End &end) {
  bool written = write("UPDATE calls SET ended = ?, how = ? WHERE id = ? AND ended = ''", {end.at, end.how}, end.id);
  if (!written) owed_.push_back(end);
  else if (held_) turn_ends_.push_back(end);
  return written;
}

// The last sign of life of open calls; owed ends first.
void CallLog::alive(const std::vector<int64_t> &ids, const std::string &at) {
  std::vector<End> owed = std::exchange(owed_, {});
  for (const End &end : owed) write_end(end);
  for (int64_t id : ids)
    if (id != 0) write("UPDATE calls SET seen = ? WHERE id = ? AND ended = ''", {at}, id);
}

// Calls of an earlier board that never got their end: each ends when it was last seen alive.
void CallLog::close_unfinished() {
  run(db_,
      "UPDATE calls SET ended = CASE WHEN seen <> '' THEN seen ELSE started END, how = 'board stopped' "
      "WHERE ended = ''",
      {}, 0);
}

// Newest first.
std::vector<CallRecord> CallLog::last(int n) {
  std::vector<CallRecord> out;
  if (!db_) return out;
  sqlite3_stmt *statement = nullptr;
  const char *sql =
      "SELECT id, node, caller, transport, peer, started, ended, how FROM calls ORDER BY id DESC LIMIT ?";
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return out;
  sqlite3_bind_int(statement, 1, n);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    CallRecord r;
    r.id = sqlite3_column_int64(statement, 0);
    r.node = sqlite3_column_int(statement, 1);
    r.caller = column_text(statement, 2);
    r.transport = column_text(statement, 3);
    r.peer = column_text(statement, 4);
    r.start = column_text(statement, 5);
    r.end = column_text(statement, 6);
    r.how = column_text(statement, 7);
    out.push_back(std::move(r));
  }
  sqlite3_finalize(statement);
  return out;
}

}  // namespace platform
