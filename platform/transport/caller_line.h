// The caller stream every transport gives a node: bytes in and out, the
// window size, the terminal type and the hang-up. A node never learns how
// its caller came (telnet, SSH, a browser, a door's inherited socket).
#pragma once
#include <string>
#include <string_view>

#include "platform/base/net_address.h"

namespace platform {

class CallerLine {
 public:
  virtual ~CallerLine() = default;
  // Descriptor that polls readable when read_ready() has something to do.
  virtual int fd() const = 0;
  virtual bool open() const = 0;
  // Read what the line has (fd() is readable); the caller's data bytes
  // gather in take_data(). A closed or broken line closes the connection.
  virtual void read_ready() = 0;
  virtual std::string take_data() = 0;
  // Send data bytes; a peer that went away closes the connection.
  virtual void send(std::string_view bytes) = 0;
  virtual void close() = 0;
  // Nothing more will be sent: the client sees the end of the line while it
  // may still be read, and close() after it no longer waits for the client.
  // False where the transport has no such half-closed state: close at once.
  virtual bool end_output() { return false; }
  // What the caller's client told us; 0 / "" while not known.
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual const std::string &terminal_type() const = 0;
  // Wait up to ms until the client has named its terminal, where the
  // transport learns it late; data typed meanwhile waits in take_data().
  virtual void await_terminal_type(int ms) = 0;
  // Where the caller came from, for the log ("127.0.0.1:40112").
  virtual const std::string &peer() const = 0;
  // The account the transport has already checked the caller's password or
  // key for (SSH); "" when the board's own login is to ask.
  virtual const std::string &authenticated_user() const {
    static const std::string none;
    return none;
  }
};

// Read the line for up to ms until the client has named its terminal (for
// transports that learn it in-band); what it typed meanwhile stays gathered.
void read_until_terminal_type(CallerLine &line, int ms);

}  // namespace platform
