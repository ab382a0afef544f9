// Callers a transport's own thread has got through its handshake, waiting
// for the node's thread to take them; a pipe polls readable while any wait.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/transport/caller_line.h"

namespace platform {

class CallerQueue {
 public:
  CallerQueue();
  ~CallerQueue();
  CallerQueue(const CallerQueue &) = delete;
  CallerQueue &operator=(const CallerQueue &) = delete;
  int fd() const { return pipe_[0]; }
  // From the transport's thread.
  void push(std::unique_ptr<CallerLine> line);
  void note(std::string text);
  // From the node's thread.
  std::unique_ptr<CallerLine> take();
  std::vector<std::string> take_notes();

 private:
  void wake();
  int pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::deque<std::unique_ptr<CallerLine>> lines_;
  std::vector<std::string> notes_;
};

}  // namespace platform
