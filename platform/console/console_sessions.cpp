// The browser console's sessions.
#include "platform/console/console_sessions.h"

#include <sodium.h>

namespace platform {
namespace {
// 32 random bytes in hex: nobody guesses a live token.
std::string random_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace

// Make a session; ended ones go first.
std::string ConsoleSessions::open(const std::string &user, const std::string &peer, int64_t now_s,
                                  const std::string &credential) {
  forget_ended(now_s);
  std::string token = random_token();
  sessions_[token] = ConsoleSession{user, peer, now_s + int64_t{minutes_} * 60, credential};
  return token;
}

// A live session, or nothing.
std::optional<ConsoleSession> ConsoleSessions::live(const std::string &token, int64_t now_s) {
  forget_ended(now_s);
  auto it = sessions_.find(token);
  if (token.empty() || it == sessions_.end()) return std::nullopt;
  return it->second;
}

// Logout.
bool ConsoleSessions::close(const std::string &token) { return sessions_.erase(token) > 0; }

// Drop every session whose time is over.
void ConsoleSessions::forget_ended(int64_t now_s) {
  std::erase_if(sessions_, [now_s](const auto &entry) { return entry.second.expires_s <= now_s; });
}

}  // namespace platform
