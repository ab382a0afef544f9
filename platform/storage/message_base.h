// The host's message base: posted messages in SQLite, kept safe across
// crashes and shared by every node of the board.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct sqlite3;

namespace platform {

struct StoredMessage {
  int64_t id = 0;
  int area = 0;
  std::string from, to, subject;
  bool is_private = false;
  std::string date;  // YYYY-MM-DD HH:MM:SS
  std::string text;
  bool read = false;  // the sysop has read it on the console
};

class MessageBase {
 public:
  // Opens (and makes when missing) the base; ok() tells whether that worked.
  explicit MessageBase(const std::filesystem::path &file);
  ~MessageBase();
  MessageBase(const MessageBase &) = delete;
  MessageBase &operator=(const MessageBase &) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string &error() const { return error_; }
  // Store one message; its id, or 0 when it could not be stored.
  int64_t post(const StoredMessage &message);
  // Every message, oldest first.
  std::vector<StoredMessage> all();
  // The sysop's messages (to the sysop by name, or in the sysop's area), newest first.
  std::vector<StoredMessage> for_sysop(const std::string &sysop, int area);
  // How many of those there are, and how many the sysop has not read.
  std::pair<int, int> sysop_counts(const std::string &sysop, int area);
  void mark_read(int64_t id);

 private:
  sqlite3 *db_ = nullptr;
  std::string error_;
};

}  // namespace platform
