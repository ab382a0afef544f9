// The chat transcripts over SQLite, shared by every node of the board.
#include "platform/storage/chat_base.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/storage/sqlite_base.h"

namespace platform {
namespace {
// WAL so that one node's line never waits for another node's reader; a commit
// that reached the WAL outlives the process that made it.
constexpr const char *kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS chats ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, node INTEGER NOT NULL, caller TEXT NOT NULL, sysop TEXT NOT NULL,"
    " kind TEXT NOT NULL, forced INTEGER NOT NULL, reason TEXT NOT NULL, started TEXT NOT NULL,"
    " ended TEXT NOT NULL DEFAULT '', how_ended TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS chat_lines ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, chat INTEGER NOT NULL REFERENCES chats(id), side TEXT NOT NULL,"
    " at TEXT NOT NULL, text TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS chat_lines_of_chat ON chat_lines (chat, id);";

constexpr const char *kChatColumns =
    "SELECT id, node, caller, sysop, kind, forced, reason, started, ended, how_ended,"
    " (SELECT COUNT(*) FROM chat_lines WHERE chat_lines.chat = chats.id) FROM chats";

// One row in the order of kChatColumns.
ChatRecord read_chat(Statement &s) {
  ChatRecord c;
  c.id = s.column_number(0);
  c.node = static_cast<int>(s.column_number(1));
  c.caller = s.column_text(2);
  c.sysop = s.column_text(3);
  c.kind = s.column_text(4);
  c.forced = s.column_number(5) != 0;
  c.reason = s.column_text(6);
  c.started = s.column_text(7);
  c.ended = s.column_text(8);
  c.how_ended = s.column_text(9);
  c.lines = static_cast<int>(s.column_number(10));
  return c;
}
}  // namespace

// NORMAL is the connection's own setting, not the base's: set at every open.
ChatBase::ChatBase(const std::filesystem::path &file) {
  db_ = open_board_base(file, kSchema, error_);
  if (db_) sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

ChatBase::~ChatBase() {
  if (db_) sqlite3_close(db_);
}

// Insert the chat's row.
int64_t ChatBase::open_chat(const ChatRecord &c) {
  if (!db_) return 0;
  Statement s(db_,
              "INSERT INTO chats (node, caller, sysop, kind, forced, reason, started) VALUES (?1,?2,?3,?4,?5,?6,?7)");
  s.number(1, c.node).text(2, c.caller).text(3, c.sysop).text(4, c.kind).number(5, c.forced ? 1 : 0);
  s.text(6, c.reason).text(7, c.started);
  if (s.step() != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
    return 0;
  }
  return sqlite3_last_insert_rowid(db_);
}

// Insert one finished line, committed at once.
bool ChatBase::add_line(int64_t chat, const ChatLineRecord &line) {
  if (!db_) return false;
  Statement s(db_, "INSERT INTO chat_lines (chat, side, at, text) VALUES (?1,?2,?3,?4)");
  s.number(1, chat).text(2, line.side).text(3, line.at).text(4, line.text);
  if (s.step() == SQLITE_DONE) return true;
  error_ = sqlite3_errmsg(db_);
  return false;
}

// Note the end of a chat and how it came.
bool ChatBase::close_chat(int64_t chat, const std::string &at, const std::string &how) {
  if (!db_) return false;
  Statement s(db_, "UPDATE chats SET ended = ?1, how_ended = ?2 WHERE id = ?3");
  s.text(1, at).text(2, how).number(3, chat);
  if (s.step() == SQLITE_DONE) return true;
  error_ = sqlite3_errmsg(db_);
  return false;
}

// Every chat.
std::vector<ChatRecord> ChatBase::chats() {
  std::vector<ChatRecord> out;
  if (!db_) return out;
  Statement s(db_, (std::string(kChatColumns) + " ORDER BY id").c_str());
  while (s.step() == SQLITE_ROW) out.push_back(read_chat(s));
  return out;
}

// One chat by its number.
std::optional<ChatRecord> ChatBase::chat(int64_t id) {
  if (!db_) return std::nullopt;
  Statement s(db_, (std::string(kChatColumns) + " WHERE id = ?1").c_str());
  s.number(1, id);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_chat(s);
}

// A chat's lines in the order they were finished.
std::vector<ChatLineRecord> ChatBase::lines(int64_t chat) {
  std::vector<ChatLineRecord> out;
  if (!db_) return out;
  Statement s(db_, "SELECT side, at, text FROM chat_lines WHERE chat = ?1 ORDER BY id");
  s.number(1, chat);
  while (s.step() == SQLITE_ROW) out.push_back({s.column_text(0), s.column_text(1), s.column_text(2)});
  return out;
}

namespace {
constexpr const char *kHoldFile = "CHAT.LCK";
}  // namespace

// Lock the node's CHAT.LCK without waiting, then say which chat holds it.
std::unique_ptr<ChatHold> ChatHold::take(const std::filesystem::path &node_folder, int64_t chat) {
  int fd = ::open((node_folder / kHoldFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  std::string id = std::to_string(chat);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<ChatHold>(fd);
}

ChatHold::~ChatHold() { ::close(fd_); }

// Held by a live process, and for this chat.
bool chat_goes_on(const std::filesystem::path &node_folder, int64_t chat) {
  int fd = ::open((node_folder / kHoldFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  char text[24] = "";
  ssize_t n = held ? ::pread(fd, text, sizeof text - 1, 0) : 0;
  ::close(fd);
  return held && n > 0 && std::string(text, static_cast<size_t>(n)) == std::to_string(chat);
}

}  // namespace platform
