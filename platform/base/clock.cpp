// Real and virtual clocks.
#include "platform/base/clock.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace platform {

// Break the clock's time into the host's fields.
HostTime Clock::now() const {
  std::time_t t = static_cast<std::time_t>(now_ms() / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return HostTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// "YYYY-MM-DD HH:MM:SS" of the clock's local time.
std::string clock_stamp(const Clock &clock) {
  HostTime t = clock.now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// The system clock in ms.
int64_t RealClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Wait until the deadline has passed.
void RealClock::elapse_until(int64_t deadline_ms) {
  int64_t left = deadline_ms - now_ms();
  if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

// Parse a fixed clock for scripted runs.
int64_t parse_clock(const char *text) {
  std::tm tm{};
  int n = std::sscanf(text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                      &tm.tm_sec);
  if (n < 5) return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? -1 : static_cast<int64_t>(t) * 1000;
}

}  // namespace platform
