// The bare WebSocket test client.
#include "tests/ws_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "platform/base/net_address.h"

namespace wstest {
namespace {
using Steady = std::chrono::steady_clock;

}  // namespace

// A TCP connection to the host; -1 when refused.
int dial(int port, const std::string &host) {
  std::string error;
  int fd = platform::connect_to(platform::ListenAddress{host, port}, error);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

namespace {
// Milliseconds left until a deadline.
int left_ms(Steady::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

// Connect and send the upgrade request; read the answer's head.
Client::Client(int port, const std::string &protocol, const std::string &headers, const std::string &host) {
  fd_ = dial(port, host);
  if (fd_ < 0) return;
  raw("GET / HTTP/1.1\r\n" + (headers.empty() ? "Host: " + platform::host_port(host, port) + "\r\n" : headers) +
      "Upgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
      (protocol.empty() ? std::string() : "Sec-WebSocket-Protocol: " + protocol + "\r\n") + "\r\n");
  auto deadline = Steady::now() + std::chrono::seconds(10);
  while (buffer_.find("\r\n\r\n") == std::string::npos && left_ms(deadline) > 0)
    if (!fill(left_ms(deadline))) break;
  size_t end = buffer_.find("\r\n\r\n");
  upgraded_ = end != std::string::npos && buffer_.rfind("HTTP/1.1 101", 0) == 0;
  if (end != std::string::npos) buffer_.erase(0, end + 4);
}

Client::~Client() { hang_up(); }

// Close from our side without a word.
void Client::hang_up() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Bytes as they stand.
void Client::raw(const std::string &bytes) {
  if (fd_ < 0) return;
  ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n > 0) out_ += static_cast<size_t>(n);
}

// A frame as RFC 6455 lays it out.
void Client::frame(int opcode, const std::string &payload, bool masked, bool final) {
  std::string f(1, static_cast<char>((final ? 0x80 : 0) | opcode));
  unsigned char mask_bit = masked ? 0x80 : 0;
  if (payload.size() < 126) {
    f += static_cast<char>(mask_bit | payload.size());
  } else if (payload.size() < 65536) {
    f += static_cast<char>(mask_bit | 126);
    f += static_cast<char>(payload.size() >> 8);
    f += static_cast<char>(payload.size() & 0xff);
  } else {
    f += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) f += static_cast<char>((payload.size() >> shift) & 0xff);
  }
  if (!masked) {
    raw(f + payload);
    return;
  }
  static std::mt19937 random(12);
  unsigned char key[4];
  for (unsigned char &k : key) k = static_cast<unsigned char>(random());
  f.append(reinterpret_cast<char *>(key), 4);
  for (size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ key[i % 4]);
  raw(f);
}

// One read into the buffer; false when nothing came in time or the line closed.
bool Client::fill(int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (fd_ < 0 || ::poll(&p, 1, ms) <= 0) return false;
  char chunk[16384];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    hang_up();
    return false;
  }
  in_ += static_cast<size_t>(n);
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

// Frames off the buffer until a data frame is whole; a close frame is noted.
std::string Client::next_payload(int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (buffer_.size() >= 2) {
      auto b = reinterpret_cast<const unsigned char *>(buffer_.data());
      int opcode = b[0] & 0x0f;
      size_t length = b[1] & 0x7f, head = 2;
      if (length == 126 && buffer_.size() >= 4) length = size_t(b[2]) << 8 | b[3], head = 4;
      else if (length == 127 && buffer_.size() >= 10) {
        length = 0;
        for (int i = 0; i < 8; ++i) length = length << 8 | b[2 + i];
        head = 10;
      }
      if ((b[1] & 0x7f) < 126 || head > 2) {
        if (buffer_.size() >= head + length) {
          std::string payload = buffer_.substr(head, length);
          buffer_.erase(0, head + length);
          if (opcode == 8) close_frame_ = true;
          if (opcode == 9 && answers_pings_) frame(10, payload);  // as a browser does by itself
          if (opcode == 1 || opcode == 2 || opcode == 0) return payload;
          continue;
        }
      }
    }
    if (left_ms(deadline) == 0 || !fill(left_ms(deadline))) return "";
  }
}

// A frame at a time, so that a server that goes on sending does not keep the wait past ms.
bool Client::wait_for(const std::string &text, int ms) {
  for (int waited = 0; waited < ms && seen_.find(text) == std::string::npos && !closed(); waited += 100)
    seen_ += next_payload(100);
  return seen_.find(text) != std::string::npos;
}

// Read and drop until the server has closed.
bool Client::wait_closed(int ms) {
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (fd_ >= 0 && left_ms(deadline) > 0) next_payload(left_ms(deadline));
  return fd_ < 0;
}

// GET with a closing connection; everything the server sent.
std::string http_get(int port, const std::string &path, const std::string &host) {
  return http_exchange(port, "GET " + path + " HTTP/1.1\r\nHost: " + platform::host_port(host, port) +
                                 "\r\nConnection: close\r\n\r\n", 10000, host);
}

// The request as it stands; everything the server sent until it closed or went quiet.
std::string http_exchange(int port, const std::string &request, int ms, const std::string &host) {
  int fd = dial(port, host);
  if (fd < 0) return "";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return "";
  }
  std::string answer;
  auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  char chunk[16384];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left_ms(deadline)) <= 0) break;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    answer.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace wstest
