// The caller's connection as another board hands it to a door: a socket
// inherited from the board, standard input and output, or a connection the
// door opens to a TCP port or a Unix socket the board gives. The board has set the line up
// already, so nothing is negotiated; telnet commands the caller's client
// sends are answered (or refused) through libtelnet. At the end the line is
// left as it was found: open, with the descriptor flags and terminal modes
// that were changed put back, and only what the door opened closed.
#pragma once
#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/transport/caller_line.h"

struct telnet_t;
union telnet_event_t;

namespace platform {

enum class DoorProtocol { Telnet, Raw };

class DoorLine : public CallerLine {
 public:
  // in_fd and out_fd may be the same socket; owned: the door opened it and closes it at the end.
  DoorLine(int in_fd, int out_fd, DoorProtocol protocol, bool owned, std::string peer);
  ~DoorLine() override;
  DoorLine(const DoorLine &) = delete;
  DoorLine &operator=(const DoorLine &) = delete;

  int fd() const override { return in_fd_; }
  bool open() const override { return open_; }
  // One read; the end of the input or an error means the caller is gone.
  void read_ready() override;
  std::string take_data() override;
  // Data to the caller (0xFF escaped on a telnet line); a line that will not take them is gone.
  void send(std::string_view bytes) override;
  // Hang up: the caller is dropped (a socket is shut down, so the board sees it too).
  void close() override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  const std::string &terminal_type() const override { return terminal_type_; }
  // The board has named nothing to us and we ask nothing: no wait.
  void await_terminal_type(int) override {}
  const std::string &peer() const override { return peer_; }
  // Whether the line ended because the caller went away (not hung up by us).
  bool lost() const { return lost_; }
  bool hung_up() const { return hung_up_; }

 private:
  static void event_thunk(telnet_t *telnet, telnet_event_t *event, void *self);
  void event(telnet_event_t &event);
  void write_all(const char *data, size_t size);
  void gone();

  int in_fd_, out_fd_;
  bool owned_;
  bool open_ = true, lost_ = false, hung_up_ = false;
  bool out_is_socket_ = false;
  telnet_t *telnet_ = nullptr;
  std::string data_;
  int width_ = 0, height_ = 0;
  std::string terminal_type_;
  std::string peer_;
  // What was changed on the descriptors and is put back at the end.
  std::optional<int> saved_fd_flags_;
  std::optional<int> saved_nodelay_;
  std::optional<termios> saved_termios_;
};

// The socket the board left open as descriptor handle; nothing with the reason when it is none.
std::unique_ptr<DoorLine> inherit_socket_line(int64_t handle, DoorProtocol protocol, std::string &error);
// Standard input and output; a terminal there is put into raw mode for the call.
std::unique_ptr<DoorLine> stdio_line(std::optional<DoorProtocol> protocol, std::string &error);
// A connection to where the board listens: HOST:PORT (a name, IPv4, or
// [IPv6]:PORT) over TCP, or a path (it holds a slash) of a Unix socket.
std::unique_ptr<DoorLine> connect_line(const std::string &address, DoorProtocol protocol, std::string &error);

}  // namespace platform
