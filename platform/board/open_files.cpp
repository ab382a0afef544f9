// The board's open files.
#include "platform/board/open_files.h"

#include <sys/resource.h>

#include <algorithm>

namespace platform {
namespace {
// Standard streams, the wake pipe, epoll, listeners and the gateway's socket,
// consoles, the calls log and the message base with their journals, the
// reserve, busy lines and callers waiting for one, and some room.
constexpr long kFixedOpenFiles = 128;
// A node's lock and its call's link; the admission's two.
constexpr long kPerNode = 2;
constexpr long kAdmission = 2;
}  // namespace

// Locks and links of every node, one admission, the fixed rest.
long board_open_files_needed(int nodes) { return kPerNode * std::max(nodes, 1) + kAdmission + kFixedOpenFiles; }

// What is left after the fixed part, two a node.
int board_nodes_that_fit(long limit) {
  return static_cast<int>(std::max<long>(0, (limit - kFixedOpenFiles - kAdmission) / kPerNode));
}

// Soft up to hard; then the count.
bool open_files_for_board(int nodes, std::string &error) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return true;  // nothing to go by: try
  if (files.rlim_cur < files.rlim_max) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (files.rlim_cur == RLIM_INFINITY) return true;
  long limit = static_cast<long>(files.rlim_cur);
  long needed = board_open_files_needed(nodes);
  if (needed <= limit) return true;
  error = "Nodes=" + std::to_string(nodes) + " needs up to " + std::to_string(needed) +
          " open files, but this process may open only " + std::to_string(limit) +
          " (its hard limit, ulimit -Hn); " + std::to_string(board_nodes_that_fit(limit)) +
          " nodes fit: lower Nodes= in WENDAHOST.INI or raise the limit (LimitNOFILE= for a service)";
  return false;
}

}  // namespace platform
