// Telnet over TCP through libtelnet.
#include "platform/transport/telnet_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <libtelnet.h>

namespace platform {
namespace {
// What we offer and accept: we echo and suppress go-ahead, both sides may
// send binary, the client tells us its window size and terminal type.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},   {-1, 0, 0},
};

// A caller whose client stops reading does not hold the node for ever.
constexpr int kSendTimeoutSeconds = 20;
// How long a hang-up waits for the client to take the last text and close.
constexpr int kLingerMs = 1000;
}  // namespace

// Start the negotiation on a fresh connection.
TelnetConnection::TelnetConnection(int fd) : fd_(fd), peer_(peer_of_socket(fd)) {
  timeval timeout{kSendTimeoutSeconds, 0};
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int one = 1;  // an echo goes out at once, not held back to gather more
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  telnet_ = telnet_init(kOptions, &TelnetConnection::event_thunk, 0, this);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

// The line closed and the protocol state freed.
TelnetConnection::~TelnetConnection() {
  close();
  if (telnet_) telnet_free(telnet_);
}

// Hang up the line.
void TelnetConnection::close() {
  if (fd_ < 0) return;
  if (!peer_gone_ && !output_ended_) {
    ::shutdown(fd_, SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      char buffer[512];
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
  }
  drop();
}

// The client sees the end of the line; what it still sends can be read.
bool TelnetConnection::end_output() {
  if (fd_ < 0) return false;
  ::shutdown(fd_, SHUT_WR);
  output_ended_ = true;
  return true;
}

// Let the socket go at once: the client is gone or will not take more.
void TelnetConnection::drop() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  fd_ = -1;
}

// One read from the socket through the protocol.
void TelnetConnection::read_ready() {
  if (fd_ < 0) return;
  char buffer[4096];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n > 0) {
    // Past libtelnet's own buffer a subnegotiation's bytes would come through as typed text.
    if (!subnegotiations_.fits(std::string_view(buffer, static_cast<size_t>(n)))) {
      static constexpr char kTooLong[] = "\r\nThat telnet negotiation is too long: the line closes.\r\n";
      write_all(kTooLong, sizeof kTooLong - 1);
      close();
      return;
    }
    telnet_recv(telnet_, buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    peer_gone_ = true;
    drop();
  }
}

// Follow IAC SB ... IAC SE across reads; false once one is longer than the limit.
bool SubnegotiationMeter::fits(std::string_view bytes) {
  constexpr unsigned char kIac = 255, kSb = 250, kSe = 240;
  for (unsigned char c : bytes) {
    switch (state_) {
      case State::Data: state_ = c == kIac ? State::Iac : State::Data; break;
      case State::Iac:
        state_ = c == kSb ? State::Sub : State::Data;
        length_ = 0;
        break;
      case State::Sub: state_ = c == kIac ? State::SubIac : State::Sub; break;
      case State::SubIac: state_ = c == kSe ? State::Data : State::Sub; break;
    }
    if (state_ == State::Sub || state_ == State::SubIac)
      if (++length_ > kLongestSubnegotiation) return false;
  }
  return true;
}

// Give the client a moment to say what it is before the first prompt.
void TelnetConnection::await_terminal_type(int ms) { read_until_terminal_type(*this, ms); }

// The data bytes received so far.
std::string TelnetConnection::take_data() { return std::exchange(data_, {}); }

// Data to the caller, escaped by the protocol.
void TelnetConnection::send(std::string_view bytes) {
  if (fd_ >= 0 && !bytes.empty()) telnet_send(telnet_, bytes.data(), bytes.size());
}

// Put bytes on the line; a line that will not take them is closed.
void TelnetConnection::write_all(const char *data, size_t size) {
  while (fd_ >= 0 && size > 0) {
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      peer_gone_ = true;
      drop();
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The window size a client tells in a NAWS subnegotiation; false for any other event.
bool telnet_window_size(const telnet_event_t &event, int &width, int &height) {
  if (event.type != TELNET_EV_SUBNEGOTIATION || event.sub.telopt != TELNET_TELOPT_NAWS || event.sub.size != 4)
    return false;
  const auto *b = reinterpret_cast<const unsigned char *>(event.sub.buffer);
  width = b[0] << 8 | b[1];
  height = b[2] << 8 | b[3];
  return true;
}

// libtelnet calls back into the connection.
void TelnetConnection::event_thunk(telnet_t *, telnet_event_t *event, void *self) {
  static_cast<TelnetConnection *>(self)->event(*event);
}

// Data, bytes to send, options and subnegotiations.
void TelnetConnection::event(telnet_event_t &event) {
  switch (event.type) {
    case TELNET_EV_DATA: data_.append(event.data.buffer, event.data.size); break;
    case TELNET_EV_SEND: write_all(event.data.buffer, event.data.size); break;
    case TELNET_EV_WILL:
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      telnet_window_size(event, width_, height_);
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_IS && event.ttype.name)
        terminal_type_ = std::string(event.ttype.name).substr(0, kLongestTerminalType);
      break;
    default: break;  // warnings and errors: the bad bytes are dropped, the call goes on
  }
}

// Bind a listening socket.
std::unique_ptr<TelnetListener> TelnetListener::open(const ListenAddress &address, std::string &error) {
  int fd = listen_on(address, error);
  if (fd < 0) return nullptr;
  return std::make_unique<TelnetListener>(fd, bound_port(fd));
}

// Stop listening.
TelnetListener::~TelnetListener() {
  if (fd_ >= 0) ::close(fd_);
}

// Accept a caller waiting on the socket.
std::unique_ptr<TelnetConnection> TelnetListener::accept() {
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<TelnetConnection>(fd);
}

}  // namespace platform
