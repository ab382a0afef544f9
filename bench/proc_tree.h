// What the benches read of processes from /proc: who started whom, the CPU
// a process has used (all its threads), and its memory.
#pragma once
#include <sys/types.h>

#include <utility>
#include <vector>

namespace bench {

// The children of a process.
std::vector<pid_t> children_of(pid_t parent);
// A process and all it started, and what they started.
std::vector<pid_t> tree_of(pid_t root);
// The CPU time a process has used, all its threads together, in ms; 0 once it is gone.
double cpu_ms(pid_t pid);
// Resident and proportional memory of a process in kB (-1 when unknown).
std::pair<long, long> memory_kb(pid_t pid);
// The pages a process wrote that no other process shares (Private_Dirty), in kB; -1 when unknown.
long private_dirty_kb(pid_t pid);

}  // namespace bench
