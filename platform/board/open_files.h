// The open files a board needs. Each node holds its lock all the time and a
// link to its call while one runs, and a caller being admitted holds two
// more for a moment; the rest (consoles, bases, listeners, the reserve that
// lets an accept go through when every descriptor is taken) is a fixed
// number. A board that does not fit its limit would hang up callers untold,
// so it is refused at the start instead.
#pragma once
#include <string>

namespace platform {

// Descriptors a board of this many nodes may hold at once.
long board_open_files_needed(int nodes);
// The most nodes a limit of open files holds.
int board_nodes_that_fit(long limit);
// Raise this process's soft limit of open files to its hard one; false, with
// the reason naming the limit and the nodes that fit, when nodes still do not fit.
bool open_files_for_board(int nodes, std::string &error);

}  // namespace platform
