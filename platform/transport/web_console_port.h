// What the browser gateway asks of the side that knows the board, to serve
// the sysop's console page (/console): logins and their sessions, and for
// each console WebSocket a console attached to the board. The gateway
// knows HTTP and WebSockets only; accounts, the login guard and the
// console itself live above it and are handed in through these two.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One browser's console: a client of the board's console socket.
class WebConsoleLink {
 public:
  virtual ~WebConsoleLink() = default;
  // The board's console socket, for the gateway's loop to watch.
  virtual int fd() const = 0;
  virtual bool wants_write() const = 0;
  // The socket is readable or writable; false once the console is over
  // (the board is gone, or the sysop detached or stopped it).
  virtual bool ready(bool readable, bool writable) = 0;
  // The sysop's keys (a binary message) and the page's control messages
  // (a text message: {"cols","rows"}, {"view": node}).
  virtual void keys(std::string_view bytes) = 0;
  virtual void control(std::string_view json) = 0;
  // Milliseconds until tick() wants to run (-1: never); a lone Esc waits a moment.
  virtual int timer_ms() const = 0;
  virtual void tick() = 0;
  // Terminal bytes for the page's xterm.js, and JSON messages for the page itself.
  virtual std::string take_terminal() = 0;
  virtual std::vector<std::string> take_messages() = 0;
};

class WebConsoleDesk {
 public:
  virtual ~WebConsoleDesk() = default;
  // Seconds a login try must wait before its password is checked (the login
  // guard's delay), or a negative number when the guard turns it away (too
  // long a queue, or tries cannot be recorded): its password is never checked.
  virtual int book_login(const std::string &name, const std::string &peer) = 0;
  // Whether the password opens the named account: the slow part of a login
  // (a password hash), run off the gateway's loop on a thread of its own;
  // safe on several threads at once, and it touches nothing the loop uses.
  virtual bool password_right(const std::string &name, const std::string &password) = 0;
  // Back on the loop, once the check is made: the guard told, the account's
  // rights checked; a session's token, or "" when refused.
  virtual std::string login(const std::string &name, bool right, const std::string &peer) = 0;
  // The account of a live session: a session ends once its holder's rights go.
  virtual std::optional<std::string> session_user(const std::string &token) = 0;
  virtual void logout(const std::string &token, const std::string &peer) = 0;
  // A console for a live session; null with the reason in error.
  virtual std::unique_ptr<WebConsoleLink> attach(const std::string &token, const std::string &peer,
                                                 std::string &error) = 0;
  // The page melody as a WAV file, once a console fetched it from the board.
  virtual std::string melody() = 0;
  // How long a session lasts.
  virtual int session_minutes() const = 0;
  // The board's name, for the web app manifest a phone's home screen shows.
  virtual std::string board_name() const { return "WendaHost"; }
};

}  // namespace platform
