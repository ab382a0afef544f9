// The chat transcripts: every chat with its node, caller, start and end, and
// each finished line with its side and time, in the board's CHATS.DB. Each
// line is its own commit, so a chat cut off by a dropped caller or a killed
// node keeps every line that was finished.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace platform {

struct ChatRecord {
  int64_t id = 0;
  int node = 0;
  std::string caller, sysop;
  std::string kind;  // "two-window" or "line"
  bool forced = false;
  std::string reason;
  std::string started, ended;  // YYYY-MM-DD HH:MM:SS; ended empty while open or when cut off
  std::string how_ended;       // "closed", "hung up", "caller gone", or empty
  int lines = 0;
};

struct ChatLineRecord {
  std::string side;  // "sysop" or "caller"
  std::string at;    // YYYY-MM-DD HH:MM:SS
  std::string text;  // UTF-8
};

// A chat that goes on holds CHAT.LCK in its node's folder, with its id in it:
// a flock the kernel lets go of however the process ends, so a reader tells
// a chat still running from one a killed node cut off.
class ChatHold {
 public:
  // Null when the hold cannot be had (the chat then reads as cut off).
  static std::unique_ptr<ChatHold> take(const std::filesystem::path &node_folder, int64_t chat);
  explicit ChatHold(int fd) : fd_(fd) {}
  ~ChatHold();
  ChatHold(const ChatHold &) = delete;
  ChatHold &operator=(const ChatHold &) = delete;

 private:
  int fd_;
};

// Whether chat is held as going on in its node's folder.
bool chat_goes_on(const std::filesystem::path &node_folder, int64_t chat);

class ChatBase {
 public:
  // Opens (and makes, readable by its owner only) the base; ok() tells whether that worked.
  explicit ChatBase(const std::filesystem::path &file);
  ~ChatBase();
  ChatBase(const ChatBase &) = delete;
  ChatBase &operator=(const ChatBase &) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string &error() const { return error_; }
  // A new chat; its id, or 0 when it could not be stored.
  int64_t open_chat(const ChatRecord &chat);
  bool add_line(int64_t chat, const ChatLineRecord &line);
  bool close_chat(int64_t chat, const std::string &at, const std::string &how);
  // Every chat, oldest first, with its count of lines.
  std::vector<ChatRecord> chats();
  std::optional<ChatRecord> chat(int64_t id);
  std::vector<ChatLineRecord> lines(int64_t chat);

 private:
  sqlite3 *db_ = nullptr;
  std::string error_;
};

}  // namespace platform
