// The node's end of a relayed caller line.
#include "platform/transport/relay_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

namespace platform {
namespace {
// A far end that takes nothing for this long is taken for gone.
constexpr int kSendTimeoutMs = 20000;
}  // namespace

// One packet: the type byte, then the body.
bool relay_send(int fd, RelayMessage type, std::string_view body) {
  std::string packet(1, static_cast<char>(type));
  packet.append(body);
  ssize_t n;
  do n = ::send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(packet.size());
}

// A peek at the first packet: the gateway sends the caller's address before anything else.
std::string relay_peer(int fd) {
  char buffer[256];
  ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
  if (n < 2 || buffer[0] != static_cast<char>(RelayMessage::Peer)) return "";
  return std::string(buffer + 1, static_cast<size_t>(n - 1));
}

RelayedLine::RelayedLine(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}

// The pair closes with the line.
RelayedLine::~RelayedLine() { close(); }

// Hang up: the far end sees the pair close.
void RelayedLine::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

// The pair's end for another owner.
int RelayedLine::release() { return std::exchange(fd_, -1); }

// One message from the far end; the pair's end closes the line.
void RelayedLine::read_ready() {
  if (fd_ < 0) return;
  char buffer[kMostRelayBody + 1];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n > 0)
    message(std::string_view(buffer, static_cast<size_t>(n)));
  else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
    close();
}

// Data gathers; the window and the terminal type are noted.
void RelayedLine::message(std::string_view packet) {
  std::string_view body = packet.substr(1);
  switch (static_cast<RelayMessage>(packet[0])) {
    case RelayMessage::Data: data_.append(body); break;
    case RelayMessage::Window: {
      int columns = 0, rows = 0;
      std::string text(body);
      if (std::sscanf(text.c_str(), "%d %d", &columns, &rows) == 2 && columns > 0 && rows > 0 && columns < 1000 &&
          rows < 1000) {
        width_ = columns;
        height_ = rows;
      }
      break;
    }
    case RelayMessage::Terminal: terminal_type_ = std::string(body.substr(0, 64)); break;
    case RelayMessage::Peer: peer_ = std::string(body.substr(0, 64)); break;
    default: break;  // a message of a later kind: not ours to read
  }
}

// The data bytes received so far.
std::string RelayedLine::take_data() { return std::exchange(data_, {}); }

// Bytes for the caller, in packets the pair takes; a far end that stops taking them is hung up.
void RelayedLine::send(std::string_view bytes) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
  while (fd_ >= 0 && !bytes.empty()) {
    std::string_view piece = bytes.substr(0, kMostRelayBody);
    if (relay_send(fd_, RelayMessage::Data, piece)) {
      bytes.remove_prefix(piece.size());
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      close();
      return;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLOUT, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      close();
      return;
    }
  }
}

// The far end names the terminal at once; wait for that message.
void RelayedLine::await_terminal_type(int ms) { read_until_terminal_type(*this, ms); }

}  // namespace platform
