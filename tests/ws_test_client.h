// A bare WebSocket client for tests and benchmarks: it frames by hand on
// purpose, so that it can also send what a browser never would (unmasked,
// reserved or oversized frames) to a server that must refuse them.
#pragma once
#include <string>

namespace wstest {

class Client {
 public:
  // Connect to host and upgrade on "/" with the caller protocol (none when empty)
  // and headers (each with its CR LF; Host: HOST:PORT when empty); ok() tells whether it worked.
  explicit Client(int port, const std::string &protocol = "wenda-caller", const std::string &headers = "",
                  const std::string &host = "127.0.0.1");
  ~Client();
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;
  bool ok() const { return fd_ >= 0 && upgraded_; }
  int fd() const { return fd_; }
  // One frame: opcode 1 text, 2 binary; masked as a client must unless told not to.
  void frame(int opcode, const std::string &payload, bool masked = true, bool final = true);
  void raw(const std::string &bytes);
  // The payload of the next data frame within ms; "" with closed() when the server closed.
  std::string next_payload(int ms);
  // Read data frames until those these waits read hold text; false after ms
  // or once the server closed.
  bool wait_for(const std::string &text, int ms = 20000);
  // The data these waits read so far.
  const std::string &seen() const { return seen_; }
  // Read until the server closes the connection; false after ms.
  bool wait_closed(int ms);
  bool closed() const { return fd_ < 0; }
  bool got_close_frame() const { return close_frame_; }
  void hang_up();
  // A client whose program is stuck or gone sends nothing, not even the pong a ping asks for.
  void stop_answering_pings() { answers_pings_ = false; }
  // Bytes sent and received on the connection so far.
  size_t bytes_in() const { return in_; }
  size_t bytes_out() const { return out_; }

 private:
  bool fill(int ms);
  std::string buffer_, seen_;
  int fd_ = -1;
  bool upgraded_ = false, close_frame_ = false, answers_pings_ = true;
  size_t in_ = 0, out_ = 0;
};

// A TCP connection (loopback unless told) with Nagle off; -1 when refused.
int dial(int port, const std::string &host = "127.0.0.1");
// One HTTP GET of a path; the whole answer (head and body).
std::string http_get(int port, const std::string &path, const std::string &host = "127.0.0.1");
// One request as written; the whole answer, within ms.
std::string http_exchange(int port, const std::string &request, int ms = 10000, const std::string &host = "127.0.0.1");

}  // namespace wstest
