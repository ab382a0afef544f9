// The call process's fence.
#include "platform/board/call_sandbox.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {
// The ruleset's attributes as the newest kernels take them; the size
// passed says how much of it this kernel reads.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};
constexpr uint64_t kFsTruncate = 1ULL << 14;  // ABI 3
constexpr uint64_t kFsIoctlDev = 1ULL << 15;  // ABI 5
constexpr uint64_t kNetBindTcp = 1ULL << 0, kNetConnectTcp = 1ULL << 1;  // ABI 4
constexpr uint64_t kScopeAbstractUnix = 1ULL << 0, kScopeSignal = 1ULL << 1;  // ABI 6

constexpr uint64_t kFsRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t kFsAll = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | kFsRead |
                            LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                            LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                            LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                            LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
// What a call does in the board's folder: its bases (with their journals and
// WAL files), node files, transcripts, atomic rewrites (rename), lists.
constexpr uint64_t kFsBoard = LANDLOCK_ACCESS_FS_WRITE_FILE | kFsRead | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                              LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                              LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REFER;

// Read-only outside the board: the modules, the libraries a module or the
// sound backend opens late, the time zone the stamps are written in.
constexpr std::array kSystemReadable{"/usr", "/lib", "/lib64", "/etc/ld.so.cache", "/etc/localtime"};

// Syscalls no call makes: starting programs, reaching into other processes,
// the kernel's own business. Refused with EPERM rather than killed, so that
// a library that tries one reports a failure.
constexpr std::array kRefused{
    SCMP_SYS(socket),        SCMP_SYS(execve),        SCMP_SYS(execveat),      SCMP_SYS(ptrace),          SCMP_SYS(process_vm_readv),
    SCMP_SYS(process_vm_writev), SCMP_SYS(pidfd_getfd), SCMP_SYS(kcmp),           SCMP_SYS(bind),
    SCMP_SYS(listen),        SCMP_SYS(connect),       SCMP_SYS(mount),           SCMP_SYS(umount2),
    SCMP_SYS(pivot_root),    SCMP_SYS(chroot),        SCMP_SYS(setns),           SCMP_SYS(unshare),
    SCMP_SYS(init_module),   SCMP_SYS(finit_module),  SCMP_SYS(delete_module),   SCMP_SYS(kexec_load),
    SCMP_SYS(kexec_file_load), SCMP_SYS(bpf),         SCMP_SYS(perf_event_open), SCMP_SYS(keyctl),
    SCMP_SYS(add_key),       SCMP_SYS(request_key),   SCMP_SYS(userfaultfd),     SCMP_SYS(personality),
    SCMP_SYS(open_by_handle_at), SCMP_SYS(name_to_handle_at), SCMP_SYS(reboot),   SCMP_SYS(swapon),
    SCMP_SYS(swapoff),       SCMP_SYS(acct),          SCMP_SYS(quotactl),        SCMP_SYS(iopl),
    SCMP_SYS(ioperm),        SCMP_SYS(settimeofday),  SCMP_SYS(clock_settime),   SCMP_SYS(adjtimex),
    SCMP_SYS(mknod),         SCMP_SYS(mknodat),       SCMP_SYS(fanotify_init),   SCMP_SYS(io_uring_setup),
};

// The syscall filter's program: every call's needs stay allowed, the
// refused list fails. A call makes no socket of its own (its caller's and
// its link are handed to it; socket pairs stay), so none of any family: a
// local datagram socket could still send to a named one outside.
// libseccomp builds it in a couple of hundred allocations, some 68 kB of
// heap a call process would write before its name prompt for a program of a
// few hundred bytes; built once in the process that forks the calls, it is
// inherited with the rest of that process's memory, and read, never written.
struct FilterProgram {
  std::vector<sock_filter> code;
  std::string why;  // "" when the code is there
};

// The filter as libseccomp compiles it, read back from a memory file.
FilterProgram compile_filter() {
  FilterProgram program;
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (!filter) {
    program.why = "no syscall filter could be made";
    return program;
  }
  int rc = 0;
  for (int call : kRefused)
    if (call != __NR_SCMP_ERROR && rc == 0) rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0);
  int fd = rc == 0 ? memfd_create("syscall-filter", MFD_CLOEXEC) : -1;
  if (rc == 0 && fd < 0) rc = -errno;
  if (rc == 0) rc = seccomp_export_bpf(filter, fd);
  seccomp_release(filter);
  struct stat st {};
  if (rc == 0 && fstat(fd, &st) != 0) rc = -errno;
  if (rc == 0) {
    program.code.resize(static_cast<size_t>(st.st_size) / sizeof(sock_filter));
    size_t bytes = program.code.size() * sizeof(sock_filter);
    if (bytes == 0 || pread(fd, program.code.data(), bytes, 0) != static_cast<ssize_t>(bytes)) rc = -EIO;
  }
  if (fd >= 0) ::close(fd);
  if (rc != 0) {
    program.code.clear();
    program.why = std::string("the syscall filter could not be made: ") + std::strerror(-rc);
  }
  return program;
}

// The program, compiled on first use.
const FilterProgram &filter_program() {
  static const FilterProgram program = compile_filter();
  return program;
}

// The filter on this process, for good (no new privileges is set already).
std::string install_filter() {
  const FilterProgram &program = filter_program();
  if (!program.why.empty()) return program.why;
  sock_fprog prog{static_cast<unsigned short>(program.code.size()), const_cast<sock_filter *>(program.code.data())};
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0)
    return std::string("the syscall filter could not be set: ") + std::strerror(errno);
  return "";
}

// One path's rights in the ruleset; a path that is not there is skipped.
bool allow_beneath(int ruleset, const char *path, uint64_t access) {
  int fd = ::open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st {};
  if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
    access &= LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | kFsTruncate | kFsIoctlDev;
  landlock_path_beneath_attr rule{access, fd};
  bool ok = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
  ::close(fd);
  return ok;
}

// Landlock over the files (and, where the kernel can, TCP and signals).
std::string restrict_files(const CallFence &fence, int abi) {
  uint64_t all = kFsAll | LANDLOCK_ACCESS_FS_REFER;
  if (abi < 2) all &= ~LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) all |= kFsTruncate;
  if (abi >= 5) all |= kFsIoctlDev;
  RulesetAttr attr{all, abi >= 4 ? kNetBindTcp | kNetConnectTcp : 0, abi >= 6 ? kScopeAbstractUnix | kScopeSignal : 0};
  size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? offsetof(RulesetAttr, scoped) : offsetof(RulesetAttr, handled_access_net);
  int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return std::string("no Landlock ruleset: ") + std::strerror(errno);
  uint64_t board = (kFsBoard | (abi >= 3 ? kFsTruncate : 0)) & all;
  bool ok = allow_beneath(ruleset, fence.board.c_str(), board) && allow_beneath(ruleset, fence.modules.c_str(), kFsRead);
  for (const char *path : kSystemReadable) ok = ok && allow_beneath(ruleset, path, kFsRead);
  // The sound device the melody may play on (a sound server is out of reach: no connect).
  uint64_t device = (LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_DIR |
                     (abi >= 5 ? kFsIoctlDev : 0)) & all;
  ok = ok && allow_beneath(ruleset, "/dev/null", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE) &&
       allow_beneath(ruleset, "/dev/urandom", LANDLOCK_ACCESS_FS_READ_FILE) && allow_beneath(ruleset, "/dev/snd", device);
  ok = ok && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  std::string why = ok ? "" : std::string("Landlock could not be set: ") + std::strerror(errno);
  ::close(ruleset);
  return why;
}
}  // namespace

// The kernel's own answer; 0 when it has no Landlock (or it is turned off).
int landlock_abi() {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

// Compile the filter ahead, so the forks of this process inherit it.
void prepare_call_fence() { (void)filter_program(); }

// No new privileges first: the kernel takes an unprivileged filter only then.
// A process forked from a fenced one is inside the same fence (the kernel
// hands on the filter, the Landlock domain and no_new_privs), so it has
// nothing more to set.
std::string fence_call_process(const CallFence &fence) {
  static bool fenced = false;
  if (fenced) return "";
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::string("no_new_privs could not be set: ") + std::strerror(errno);
  int abi = landlock_abi();
  if (abi > 0) {
    std::string why = restrict_files(fence, abi);
    if (!why.empty()) return why;
    // SQLite's spilled sorts and journals would go to /var/tmp or /tmp, out of reach now.
    sqlite3_temp_directory = sqlite3_mprintf("%s", fence.board.c_str());
  }
  std::string why = install_filter();
  fenced = why.empty();
  return why;
}

}  // namespace platform
