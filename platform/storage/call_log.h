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
  // The writes from here to commit() go to the disk together, in one
  // transaction: a burst of calls costs one sync, not one a call. A record
  // is on the disk once commit() returns.
  void hold();
  void commit();
  // Calls the board left unfinished (it was killed) are closed as such.
  void close_unfinished();
  // The last n calls, newest first.
  std::vector<CallRecord> last(int n);

 private:
  bool write(const char *sql, const std::vector<std::string> &texts, int64_t number);
  // Tell note_ that what could not be written, and why.
  void failed(const std::string &what);

  sqlite3 *db_ = nullptr;
  std::string error_;
  std::function<void(const std::string &)> note_;
  bool holding_ = false;
  std::optional<Transaction> held_;  // the writes of a turn, while one is held
};

// The date and time of now, local time.
std::string now_stamp();

}  // namespace platform
