// The calls log: every call of the board (node, caller, how it came, start,
// end, how it ended) in SQLite, written by the board itself, so that a call
// process that crashes or is killed still leaves its record.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/sqlite_base.h"

struct sqlite3;

namespace platform {

struct CallRecord {
  int64_t id = 0;
  int node = 0;
  std::string caller, transport, peer;
  std::string start, end;  // YYYY-MM-DD HH:MM:SS; end "" while the call goes on
  std::string how;         // "goodbye", "hung up", "caller gone", "idle", "crashed (signal 11)"...
  bool operator==(const CallRecord &) const = default;
};

// The date and time of now, local time.
std::string now_stamp();

class CallLog {
 public:
  // Opens (and makes when missing) CALLS.DB of the board; ok() tells whether that worked.
  explicit CallLog(const std::filesystem::path &sysdir);
  ~CallLog();
  CallLog(const CallLog &) = delete;
  CallLog &operator=(const CallLog &) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string &error() const { return error_; }
  // Who hears of a call the log could not record (a full disk), with the reason.
  void on_failure(std::function<void(const std::string &)> note) { note_ = std::move(note); }
  // A call begins; its id (0 when it could not be written).
  int64_t begin(int node, const std::string &transport, const std::string &peer);
  void set_caller(int64_t id, const std::string &caller);
  void finish(int64_t id, const std::string &how);
  // The calls of ids are alive at this moment: should the board die unseen,
  // each open row ends here rather than at the next start. An end that could
  // not be written (a full disk) is tried again here, with its own time.
  void alive(const std::vector<int64_t> &ids, const std::string &at = now_stamp());
  // Ends waiting for a write that failed.
  bool ends_owed() const { return !owed_.empty() || !turn_ends_.empty(); }
  // The writes from here to commit() go to the disk together, in one
  // transaction: a burst of calls costs one sync, not one a call. A record
  // is on the disk once commit() returns.
  void hold();
  void commit();
  // Calls the board left unfinished (it was killed) are closed as such, each
  // at the last moment it was seen alive.
  void close_unfinished();
  // The last n calls, newest first.
  std::vector<CallRecord> last(int n);

 private:
  struct End {
    int64_t id;
    std::string at, how;
  };
  bool write(const char *sql, const std::vector<std::string> &texts, int64_t number);
  bool write_end(const End &end);
  // Tell note_ that what could not be written, and why.
  void failed(const std::string &what);

  sqlite3 *db_ = nullptr;
  std::string error_;
  std::function<void(const std::string &)> note_;
  bool holding_ = false;
  std::optional<Transaction> held_;  // the writes of a turn, while one is held
  std::vector<End> turn_ends_;       // the ends written in the held turn, until it commits
  std::vector<End> owed_;            // ends the disk did not take yet
};

}  // namespace platform
