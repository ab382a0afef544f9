// A disk that takes no more writes, for the cases of a full disk: the
// process's file size limit at nothing while it stands.
#pragma once
#include <sys/resource.h>

#include <csignal>

// No file of this process can grow or be written while it stands, as on a
// full disk; the kernel's signal for it is ignored, as by the board.
class FullDisk {
 public:
  FullDisk() {
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit none = old_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_{};
  void (*old_signal_)(int);
};
