// A door's caller line over an inherited descriptor.
#include "platform/door/door_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <libtelnet.h>

#include "platform/transport/telnet_server.h"

namespace platform {
namespace {
// What the caller's client may ask of us again: the board has the line in
// character mode with us echoing, binary both ways; the window size may be
// told. Everything else is refused.
const telnet_telopt_t kAnswers[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// A caller whose client stops reading does not hold the door for ever.
constexpr int kSendTimeoutMs = 20000;
// A pipe or terminal that polls writable takes this much without blocking.
constexpr size_t kChunk = 512;

// Whether fd is a socket.
bool is_socket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// Take the line over as the board left it, changing only what is put back at the end.
DoorLine::DoorLine(int in_fd, int out_fd, DoorProtocol protocol, bool owned, std::string peer)
    : in_fd_(in_fd), out_fd_(out_fd), owned_(owned), peer_(std::move(peer)) {
  out_is_socket_ = is_socket(out_fd_);
  if (out_is_socket_) {
    // Our own helpers (a shell, the sound device) never hold the caller's socket.
    int flags = fcntl(in_fd_, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC) && fcntl(in_fd_, F_SETFD, flags | FD_CLOEXEC) == 0)
      saved_fd_flags_ = flags;
    int nodelay = 0;  // an echo goes out at once, not held back to gather more
    socklen_t size = sizeof nodelay;
    if (getsockopt(out_fd_, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size) == 0 && !nodelay) {
      int one = 1;
      if (setsockopt(out_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0) saved_nodelay_ = nodelay;
    }
  }
  termios mode{};
  if (isatty(in_fd_) && tcgetattr(in_fd_, &mode) == 0) {
    // A terminal on standard input: keys one at a time, no echo of its own, Ctrl-C a key.
    termios raw = mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    // The encoder's bytes reach the screen as they are: no LF made CR LF behind its back.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(in_fd_, TCSANOW, &raw) == 0) saved_termios_ = mode;
  }
  if (protocol == DoorProtocol::Telnet) telnet_ = telnet_init(kAnswers, &DoorLine::event_thunk, 0, this);
}

// Put back what was changed; close only what the door opened.
DoorLine::~DoorLine() {
  if (saved_termios_) tcsetattr(in_fd_, TCSADRAIN, &*saved_termios_);
  if (saved_nodelay_) setsockopt(out_fd_, IPPROTO_TCP, TCP_NODELAY, &*saved_nodelay_, sizeof *saved_nodelay_);
  if (saved_fd_flags_) fcntl(in_fd_, F_SETFD, *saved_fd_flags_);
  if (telnet_) telnet_free(telnet_);
  if (owned_) {
    ::close(in_fd_);
    if (out_fd_ != in_fd_) ::close(out_fd_);
  }
}

// The caller went away under us.
void DoorLine::gone() {
  if (open_) lost_ = !hung_up_;
  open_ = false;
}

// Hang up the caller.
void DoorLine::close() {
  if (!open_) return;
  hung_up_ = true;
  open_ = false;
  if (out_is_socket_) ::shutdown(out_fd_, SHUT_RDWR);
}

// One read through the protocol.
void DoorLine::read_ready() {
  if (!open_) return;
  char buffer[4096];
  ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
  if (n > 0) {
    if (telnet_)
      telnet_recv(telnet_, buffer, static_cast<size_t>(n));
    else
      data_.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    gone();
  }
}

// The data bytes received so far.
std::string DoorLine::take_data() { return std::exchange(data_, {}); }

// Data to the caller.
void DoorLine::send(std::string_view bytes) {
  if (!open_ || bytes.empty()) return;
  if (telnet_)
    telnet_send(telnet_, bytes.data(), bytes.size());
  else
    write_all(bytes.data(), bytes.size());
}

// Put bytes on the line without ever blocking on it for longer than the send timeout.
void DoorLine::write_all(const char *data, size_t size) {
  while (open_ && size > 0) {
    pollfd p{out_fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, kSendTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      gone();
      return;
    }
    ssize_t n = out_is_socket_ ? ::send(out_fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                               : ::write(out_fd_, data, std::min(size, kChunk));
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      gone();
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// libtelnet calls back into the line.
void DoorLine::event_thunk(telnet_t *, telnet_event_t *event, void *self) {
  static_cast<DoorLine *>(self)->event(*event);
}

// Data, our answers to the client, and the window size it tells.
void DoorLine::event(telnet_event_t &event) {
  switch (event.type) {
    case TELNET_EV_DATA: data_.append(event.data.buffer, event.data.size); break;
    case TELNET_EV_SEND: write_all(event.data.buffer, event.data.size); break;
    case TELNET_EV_SUBNEGOTIATION:
      telnet_window_size(event, width_, height_);
      break;
    default: break;  // warnings and errors: the bad bytes are dropped, the call goes on
  }
}

// The board's socket, checked to be one before anything is sent on it.
std::unique_ptr<DoorLine> inherit_socket_line(int64_t handle, DoorProtocol protocol, std::string &error) {
  int fd = static_cast<int>(handle);
  if (handle < 0 || handle > 1 << 20 || fcntl(fd, F_GETFD) < 0) {
    error = "the socket handle " + std::to_string(handle) + " is not open in this process (start the door with it inherited)";
    return nullptr;
  }
  int type = 0;
  socklen_t size = sizeof type;
  if (!is_socket(fd) || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
    error = "the handle " + std::to_string(handle) + " is not a connected stream socket";
    return nullptr;
  }
  std::string peer = peer_of_socket(fd);
  if (peer.empty()) peer = "socket " + std::to_string(fd);
  return std::make_unique<DoorLine>(fd, fd, protocol, false, peer);
}

// Standard input and output: telnet only where they are a socket, unless told.
std::unique_ptr<DoorLine> stdio_line(std::optional<DoorProtocol> protocol, std::string &error) {
  if (fcntl(0, F_GETFD) < 0 || fcntl(1, F_GETFD) < 0) {
    error = "standard input or output is closed";
    return nullptr;
  }
  DoorProtocol p = protocol ? *protocol : is_socket(0) ? DoorProtocol::Telnet : DoorProtocol::Raw;
  std::string peer = peer_of_socket(0);
  return std::make_unique<DoorLine>(0, 1, p, false, peer.empty() ? "standard input" : peer);
}

namespace {
// A socket connected to a path: a board that hands the caller over on a Unix socket.
int connect_unix(const std::string &path, std::string &error) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) {
    error = "the socket path " + path + " is too long";
    return -1;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) return fd;
  error = "cannot connect to " + path + ": " + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return -1;
}

// A socket connected to HOST:PORT, each address the name has tried in turn.
int connect_tcp(const std::string &host, const std::string &port, const std::string &address, std::string &error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot find " + host + " of --connect " + address + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  error = "cannot connect to " + address;
  for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = "cannot connect to " + address + ": " + std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// HOST and PORT of "HOST:PORT" or "[IPV6]:PORT"; false when it is neither.
bool split_host_port(const std::string &address, std::string &host, std::string &port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address takes its brackets, or its port is not told from it
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  int n = std::stoi(port);
  return n >= 1 && n <= 65535;
}
}  // namespace

// Open the connection the board listens for: a path is a Unix socket, anything else HOST:PORT.
std::unique_ptr<DoorLine> connect_line(const std::string &address, DoorProtocol protocol, std::string &error) {
  int fd = -1;
  if (address.find('/') != std::string::npos) {
    fd = connect_unix(address, error);
  } else {
    std::string host, port;
    if (!split_host_port(address, host, port)) {
      error = "--connect wants HOST:PORT (a name, an IPv4 address or [IPv6]:PORT) or a Unix socket's path, not " +
              address;
      return nullptr;
    }
    fd = connect_tcp(host, port, address, error);
  }
  if (fd < 0) return nullptr;
  return std::make_unique<DoorLine>(fd, fd, protocol, true, address);
}

}  // namespace platform
