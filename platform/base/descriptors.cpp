// Closing what a forked process inherited.
#include "platform/base/descriptors.h"

#include <unistd.h>

namespace platform {

// close_range where the kernel has it, else one descriptor at a time.
void close_from(int first, int keep) {
  if (keep >= first) {
    if (keep > first && close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0) != 0)
      for (int fd = first; fd < keep; ++fd) close(fd);
    first = keep + 1;
  }
  if (close_range(static_cast<unsigned>(first), ~0u, 0) != 0)
    for (int fd = first; fd < 4096; ++fd) close(fd);
}

}  // namespace platform
