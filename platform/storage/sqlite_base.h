// What every SQLite base of the board shares: opened owner-only (hashes and
// private messages are nobody else's business), with WAL and a busy timeout
// so that nodes in other processes may write at the same moment, and a
// prepared statement that finalises itself.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// Open (and make owner-only) the base file and run schema; null with the reason in error.
// The schema runs once a base (its header then says so, and a changed schema
// runs again): a setting of the connection's own, like PRAGMA synchronous,
// is set after the open, not in the schema.
sqlite3 *open_board_base(const std::filesystem::path &file, const char *schema, std::string &error);

// A read-and-update that no other process may interleave with (BEGIN
// IMMEDIATE), rolled back unless committed. Its writes reach the file only
// at the commit, so a full disk shows there.
class Transaction {
 public:
  // base names the file in the error a failed commit gives.
  Transaction(sqlite3 *db, const char *base);
  ~Transaction();
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  bool open() const { return open_; }
  // Keep the changes made when every one of them worked (changed), else
  // none of them, and say why in error.
  bool commit(bool changed, std::string &error);

 private:
  sqlite3 *db_;
  const char *base_;
  bool open_ = false;
};

// A prepared statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3 *db, const char *sql);
  ~Statement();
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  bool ok() const { return stmt_ != nullptr; }
  Statement &text(int i, const std::string &v);
  Statement &number(int i, int64_t v);
  int step();
  int64_t column_number(int i);
  std::string column_text(int i);

 private:
  sqlite3_stmt *stmt_ = nullptr;
};

}  // namespace platform
