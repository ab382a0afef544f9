// The fence around a call process. A call parses what a stranger sends
// (telnet, SSH, the browser's relay) and runs loaded modules, all with the
// board user's rights; fenced, a flaw there reaches no further than the
// call's own caller and the board's folder. Set once, in the spawner that
// forks the call (the call is born inside it) or else in the call process,
// before the first byte of the caller is read, and never lifted:
//   - no new privileges (a set-user-id program gains nothing);
//   - a syscall filter (libseccomp): no program started (execve), no new
//     socket (socket pairs stay), nothing bound, listened on or connected to, no
//     tracing of or reading from another process, nothing of the kernel's
//     own (modules, mounts, namespaces, keys, BPF); a refused call fails
//     with EPERM, so the code that made it says so and goes on;
//   - Landlock where the kernel has it: files are read and written under
//     the board's folder only; the module folder and the system's
//     libraries and time zones are readable; TCP binds and connects are
//     refused, and signals and abstract sockets reach no process outside
//     the call (ABI 4 and 6).
// The door, `wendahost node` and `wendahost local` are not fenced: each
// is the sysop's own process (a shell on Alt-J, a door's drop file and
// line where the other board put them).
#pragma once
#include <filesystem>
#include <string>

namespace platform {

struct CallFence {
  std::filesystem::path board;    // read and written
  std::filesystem::path modules;  // read (the loader opens a module per call)
};

// Fence this process; "" when the filter holds (Landlock is added where the
// kernel has it), else why not: the call must not go on unfenced.
std::string fence_call_process(const CallFence &fence);

// Build the syscall filter now, in a process that will fork call processes,
// so that each fenced call inherits the program instead of building it (its
// building writes some 68 kB of heap). Skipped, a call builds its own.
void prepare_call_fence();

// The Landlock ABI this kernel offers; 0 when none.
int landlock_abi();

}  // namespace platform
