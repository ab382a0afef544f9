// The telnet server layer: a listening socket on one address, and for each
// caller a connection that negotiates echo, suppress-go-ahead, binary mode,
// window size and terminal type through libtelnet. Bytes in, bytes out; it
// knows nothing of screens or keys.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <utility>

#include "platform/transport/caller_line.h"

struct telnet_t;
union telnet_event_t;

namespace platform {

// A terminal type longer than this is cut: no terminal's name comes near it.
constexpr size_t kLongestTerminalType = 40;
// A longer subnegotiation ends the call: honest ones (window size, terminal type) are tiny.
constexpr size_t kLongestSubnegotiation = 1024;

// The window size a client tells in a NAWS subnegotiation; false for any other event.
bool telnet_window_size(const telnet_event_t &event, int &width, int &height);

// How long the subnegotiation in progress is, across reads.
class SubnegotiationMeter {
 public:
  // Take the bytes as received; false once a subnegotiation passes the limit.
  bool fits(std::string_view bytes);

 private:
  enum class State { Data, Iac, Sub, SubIac } state_ = State::Data;
  size_t length_ = 0;
};

class TelnetConnection : public CallerLine {
 public:
  explicit TelnetConnection(int fd);
  ~TelnetConnection() override;
  TelnetConnection(const TelnetConnection &) = delete;
  TelnetConnection &operator=(const TelnetConnection &) = delete;

  int fd() const { return fd_; }
  bool open() const override { return fd_ >= 0; }
  // Read what the socket has (it must be readable); the caller's data bytes
  // gather in take_data(). A closed or broken line closes the connection.
  void read_ready() override;
  std::string take_data() override;
  // Send data bytes (0xFF is escaped); a peer that went away closes the connection.
  void send(std::string_view bytes) override;
  // Hang up once the client has what it was sent (bounded): closing with its
  // late answers unread would reset the line and lose the last text.
  void close() override;
  bool end_output() override;
  // What the caller's client told us; 0 / "" while not known.
  int width() const override { return width_; }
  int height() const override { return height_; }
  const std::string &terminal_type() const override { return terminal_type_; }
  // Read the line for up to ms until the client has named its terminal
  // (libtelnet keeps a refusal of our DO to itself); data typed meanwhile
  // waits in take_data().
  void await_terminal_type(int ms) override;
  const std::string &peer() const override { return peer_; }

 private:
  static void event_thunk(telnet_t *telnet, telnet_event_t *event, void *self);
  void event(telnet_event_t &event);
  void write_all(const char *data, size_t size);
  void drop();

  int fd_;
  bool peer_gone_ = false;     // the client closed or broke the line: nothing to wait for
  bool output_ended_ = false;  // shut for writing; the holder of the line does the waiting
  telnet_t *telnet_ = nullptr;
  std::string data_;
  int width_ = 0, height_ = 0;
  std::string terminal_type_;
  std::string peer_;
  SubnegotiationMeter subnegotiations_;
};

class TelnetListener {
 public:
  // Bind and listen; error gets the reason when it fails.
  static std::unique_ptr<TelnetListener> open(const ListenAddress &address, std::string &error);
  ~TelnetListener();
  TelnetListener(const TelnetListener &) = delete;
  TelnetListener &operator=(const TelnetListener &) = delete;

  int fd() const { return fd_; }
  // The port really bound (a port of 0 asks the system for one).
  int port() const { return port_; }
  // Take one waiting caller; nothing when none waits.
  std::unique_ptr<TelnetConnection> accept();
  // Hand the listening socket to another transport's listener.
  int release() { return std::exchange(fd_, -1); }

  // Takes over a listening socket (use open()).
  TelnetListener(int fd, int port) : fd_(fd), port_(port) {}

 private:
  int fd_;
  int port_;
};

}  // namespace platform
