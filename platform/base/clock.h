// The host's clock: the real one for live calls, a virtual one for scripted
// calls, where a pause moves the time on and returns at once.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "host/host.h"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the epoch, local wall time.
  virtual int64_t now_ms() const = 0;
  // A pause ran out with nothing to do: let the time reach deadline.
  virtual void elapse_until(int64_t deadline_ms) = 0;
  // Broken-down local time.
  HostTime now() const;
};

// "YYYY-MM-DD HH:MM:SS" of the clock's local time, as the logs and bases keep times.
std::string clock_stamp(const Clock &clock);

class RealClock : public Clock {
 public:
  int64_t now_ms() const override;
  void elapse_until(int64_t deadline_ms) override;
};

class VirtualClock : public Clock {
 public:
  explicit VirtualClock(int64_t start_ms) : now_(start_ms) {}
  int64_t now_ms() const override { return now_; }
  void elapse_until(int64_t deadline_ms) override {
    if (deadline_ms > now_) now_ = deadline_ms;
  }

 private:
  int64_t now_;
};

// "YYYY-MM-DD HH:MM[:SS]" as local time in ms, or -1 when it is not a time.
int64_t parse_clock(const char *text);

}  // namespace platform
