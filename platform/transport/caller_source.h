// Where callers come from: a listener of one transport. Each hands over
// callers as plain caller lines, so whoever serves them (a node, the board)
// polls a descriptor and takes lines without knowing the protocol.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/transport/caller_line.h"

namespace platform {

class CallerSource {
 public:
  virtual ~CallerSource() = default;
  // Polls readable when take() may have a caller.
  virtual int fd() const = 0;
  // One caller who is through the transport's own handshake; null when none is.
  virtual std::unique_ptr<CallerLine> take() = 0;
  // What happened to connections that never became callers, for the console.
  virtual std::vector<std::string> take_notes() { return {}; }
};

}  // namespace platform
