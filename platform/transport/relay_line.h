// A caller line relayed over a local socket pair by a transport that runs
// its protocol elsewhere (the browser's WebSocket on the gateway's thread
// of a node, or in the gateway's own process while a board's call runs in
// its own). Each packet of
// the SOCK_SEQPACKET pair is one message: a type byte and its body.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/transport/caller_line.h"

namespace platform {

// Bodies are cut to this size; a packet of the pair holds it easily.
constexpr size_t kMostRelayBody = 16384;

// Message types of the relay.
enum class RelayMessage : char {
  Data = 'D',      // the caller's bytes, or bytes for the caller
  Window = 'W',    // "COLUMNS ROWS"
  Terminal = 'T',  // the terminal type
  Peer = 'P',      // where the caller came from ("ADDRESS:PORT"), for a line rebuilt in another process
};

// Send one message on a relay socket without blocking; false when it cannot go.
bool relay_send(int fd, RelayMessage type, std::string_view body);

// Where the caller of a relay came from, as its first message says, read
// without taking the message ("" when it has not said).
std::string relay_peer(int fd);

class RelayedLine : public CallerLine {
 public:
  // Takes over one end of a SOCK_SEQPACKET pair.
  RelayedLine(int fd, std::string peer);
  ~RelayedLine() override;
  RelayedLine(const RelayedLine &) = delete;
  RelayedLine &operator=(const RelayedLine &) = delete;

  int fd() const override { return fd_; }
  bool open() const override { return fd_ >= 0; }
  void read_ready() override;
  std::string take_data() override;
  void send(std::string_view bytes) override;
  void close() override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  const std::string &terminal_type() const override { return terminal_type_; }
  void await_terminal_type(int ms) override;
  const std::string &peer() const override { return peer_; }
  // Give up the pair's end without closing it (to hand it to a call
  // process, which makes a line of its own on it); the line is closed then.
  int release();

 private:
  void message(std::string_view packet);

  int fd_;
  std::string data_, terminal_type_, peer_;
  int width_ = 0, height_ = 0;
};

}  // namespace platform
