// The hand-over between a transport's thread and the node's.
#include "platform/transport/caller_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace platform {
namespace {
// At most this many notes are kept for a console that does not look.
constexpr size_t kMostNotes = 100;
}  // namespace

// An empty queue with its wake-up pipe.
CallerQueue::CallerQueue() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

// Callers still waiting are hung up with it.
CallerQueue::~CallerQueue() {
  for (int fd : pipe_)
    if (fd >= 0) ::close(fd);
}

// Make the pipe readable.
void CallerQueue::wake() {
  char byte = 1;
  if (::write(pipe_[1], &byte, 1) < 0) {
  }  // full: it is readable already
}

// A caller through the handshake.
void CallerQueue::push(std::unique_ptr<CallerLine> line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  wake();
}

// A connection that never became a caller, and why.
void CallerQueue::note(std::string text) {
  std::lock_guard lock(mutex_);
  if (notes_.size() < kMostNotes) notes_.push_back(std::move(text));
  wake();
}

// The next caller; the pipe stays readable while more wait.
std::unique_ptr<CallerLine> CallerQueue::take() {
  std::lock_guard lock(mutex_);
  char buffer[64];
  while (::read(pipe_[0], buffer, sizeof buffer) > 0) {
  }
  if (lines_.empty()) return nullptr;
  std::unique_ptr<CallerLine> line = std::move(lines_.front());
  lines_.pop_front();
  if (!lines_.empty()) wake();
  return line;
}

// The notes since the last look.
std::vector<std::string> CallerQueue::take_notes() {
  std::lock_guard lock(mutex_);
  return std::exchange(notes_, {});
}

}  // namespace platform
