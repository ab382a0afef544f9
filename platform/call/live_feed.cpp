// The real-time key feed of a live call.
#include "platform/call/live_feed.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {
using Steady = std::chrono::steady_clock;

// Milliseconds from a to b, at least 0.
int ms_between(Steady::time_point a, Steady::time_point b) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
  return ms < 0 ? 0 : static_cast<int>(std::min<int64_t>(ms, 1 << 30));
}

// Whether a wait of this kind takes an event of that kind.
bool fits(Want want, InputEvent::Kind kind) {
  switch (want) {
    case Want::Key: return true;
    case Want::Melody: return kind != InputEvent::Kind::Caller;
    case Want::Pause: return kind == InputEvent::Kind::Alt || kind == InputEvent::Kind::Snap;
  }
  return false;
}

// Milliseconds of quiet before the warning: a warning as long as the whole
// idle time (a short IdleSeconds with the default warning) would greet every
// prompt, so it then comes halfway.
int64_t ms_to_warning(const LiveFeedSettings &s) {
  if (s.idle_warning_seconds < s.idle_seconds) return int64_t{s.idle_seconds - s.idle_warning_seconds} * 1000;
  return int64_t{s.idle_seconds} * 500;
}
}  // namespace

LiveFeed::LiveFeed(CallerLine *caller, int console_fd, const LiveFeedSettings &settings)
    : caller_(caller), console_fd_(console_fd), settings_(settings) {
  idle_since_ = Steady::now();
}

// Watch another descriptor while waiting.
void LiveFeed::watch(int fd, std::function<void()> ready) { watched_.emplace_back(fd, std::move(ready)); }

// The oldest waiting event this wait takes; the others stay queued in order.
std::optional<InputEvent> LiveFeed::take(Want want) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (!fits(want, it->kind)) continue;
    InputEvent e = *it;
    pending_.erase(it);
    return e;
  }
  return std::nullopt;
}

// Queue a key; beyond the type-ahead a flood of keys is dropped.
void LiveFeed::push(InputEvent event) {
  if (pending_.size() >= settings_.type_ahead && event.kind != InputEvent::Kind::Alt) return;
  pending_.push_back(event);
  last_key_ = std::chrono::system_clock::now();
  idle_since_ = Steady::now();
  warned_ = false;
}

// Bytes from the caller's line become keys.
void LiveFeed::read_caller() {
  caller_->read_ready();
  absorb_caller();
}

// Whether keys arriving now follow the side's key before at once; now becomes that side's last key time.
bool LiveFeed::follows_at_once(TimePoint &last_key, TimePoint now) const {
  bool soon = last_key != TimePoint{} && now - last_key <= std::chrono::milliseconds(settings_.chain_ms);
  last_key = now;
  return soon;
}

// What the line has gathered (also before this feed began) becomes keys.
void LiveFeed::absorb_caller() {
  std::string data = caller_->take_data();
  if (data.empty()) return;
  last_caller_byte_ = Steady::now();
  caller_input_.feed(data);
  if (!caller_input_.has_key()) return;
  for (bool chained = follows_at_once(last_caller_key_, last_caller_byte_); caller_input_.has_key(); chained = true)
    push({InputEvent::Kind::Caller, caller_input_.pop_key(), chained});
}

// Wait up to chain_ms after the caller's last key for a key that comes with
// it; what comes is queued, chained to that key.
void LiveFeed::settle_after_answer() {
  if (!caller_) return;
  TimePoint until = last_caller_key_ + std::chrono::milliseconds(settings_.chain_ms);
  for (;;) {
    absorb_caller();
    bool queued = std::any_of(pending_.begin(), pending_.end(),
                              [](const InputEvent &e) { return e.kind == InputEvent::Kind::Caller; });
    TimePoint now = Steady::now();
    if (queued || now >= until || !caller_->open()) return;
    pollfd fd{caller_->fd(), POLLIN, 0};
    if (::poll(&fd, 1, ms_between(now, until)) > 0) read_caller();
  }
}

// Bytes from the sysop's keyboard become keys, Alt keys and the Scroll Lock stand-in.
void LiveFeed::read_console() {
  std::optional<std::string> bytes;
  if (read_console_keys) {
    bytes = read_console_keys();
  } else {
    char buffer[256];
    ssize_t n = ::read(console_fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n > 0) bytes = std::string(buffer, static_cast<size_t>(n));
  }
  if (!bytes) {
    console_fd_ = -1;  // the console's input is over
    return;
  }
  if (bytes->empty()) return;
  last_console_byte_ = Steady::now();
  console_input_.feed(*bytes);
  if (!console_input_.has_key()) return;
  for (bool chained = follows_at_once(last_console_key_, last_console_byte_); console_input_.has_key();
       chained = true) {
    ConsoleKey key = console_input_.pop_key();
    if (key.kind == ConsoleKey::Kind::ScrollLock) {
      if (on_scroll_lock) on_scroll_lock();
    } else {
      push({key.kind == ConsoleKey::Kind::Alt ? InputEvent::Kind::Alt : InputEvent::Kind::Local, key.code, chained});
    }
  }
}

// How long poll may sleep: until the deadline, a pending Esc decides, the
// idle clock strikes, the call's time is up, or the console's next refresh.
int LiveFeed::poll_timeout(TimePoint now, std::optional<TimePoint> deadline, bool key_wait) const {
  int t = refresh_ms ? std::max(0, refresh_ms()) : 1000;
  if (deadline) t = std::min(t, ms_between(now, *deadline));
  if (time_limit_) t = std::min(t, ms_between(now, *time_limit_));
  if (caller_ && time_limit_ && !time_warned_) t = std::min(t, ms_between(now, *time_limit_ - time_warning_lead_));
  auto esc = std::chrono::milliseconds(settings_.esc_ms);
  if (caller_input_.esc_pending()) t = std::min(t, ms_between(now, last_caller_byte_ + esc));
  if (console_input_.esc_pending()) t = std::min(t, ms_between(now, last_console_byte_ + esc));
  if (key_wait && caller_ && settings_.idle_seconds > 0) {
    auto next = idle_since_ + std::chrono::milliseconds(warned_ ? int64_t{settings_.idle_seconds} * 1000
                                                                : ms_to_warning(settings_));
    t = std::min(t, ms_between(now, next));
  }
  return t;
}

// Warn an idle caller, and end the call when the time is up.
void LiveFeed::check_idle(TimePoint now) {
  if (!caller_ || settings_.idle_seconds <= 0) return;
  int idle_ms = ms_between(idle_since_, now);
  int64_t warn_ms = ms_to_warning(settings_);
  if (!warned_ && idle_ms >= warn_ms && settings_.idle_warning_seconds > 0) {
    warned_ = true;
    if (on_idle_warning) on_idle_warning(settings_.idle_seconds - idle_ms / 1000);
  }
  if (idle_ms >= int64_t{settings_.idle_seconds} * 1000) {
    if (on_idle_timeout) on_idle_timeout();
    caller_->close();
    throw CallEnded{CallEnded::Why::CallerGone};
  }
}

// A limit on the time from now; 0 lifts it.
void LiveFeed::limit_time(int seconds, std::function<void()> on_time_up) {
  time_limit_.reset();
  time_held_.reset();
  if (seconds > 0) time_limit_ = Steady::now() + std::chrono::seconds(seconds);
  on_time_up_ = std::move(on_time_up);
}

// A warning before the limit strikes.
void LiveFeed::warn_before_limit(int seconds, std::function<void(int)> on_warning) {
  time_warning_lead_ = std::chrono::seconds(seconds);
  time_warned_ = false;
  on_time_warning_ = std::move(on_warning);
}

// Stop the limit's clock, or start it again with what was left.
void LiveFeed::hold_time(bool held) {
  TimePoint now = Steady::now();
  if (held && time_limit_) {
    time_held_ = std::max(*time_limit_ - now, Steady::duration::zero());
    time_limit_.reset();
  } else if (!held && time_held_) {
    time_limit_ = now + *time_held_;
    time_held_.reset();
  }
}

// Warn of the limit, and end the call when it strikes.
void LiveFeed::check_time(TimePoint now) {
  if (!time_limit_) return;  // a local login has its limit too
  if (caller_ && !time_warned_ && now >= *time_limit_ - time_warning_lead_) {
    time_warned_ = true;
    if (on_time_warning_)
      on_time_warning_(static_cast<int>(std::chrono::ceil<std::chrono::seconds>(*time_limit_ - now).count()));
  }
  if (now < *time_limit_) return;
  time_limit_.reset();
  if (on_time_up_) on_time_up_();
  if (caller_) caller_->close();
  throw CallEnded{CallEnded::Why::CallerGone};
}

// Everything the caller sent so far, gone.
void LiveFeed::drop_input_so_far() {
  if (!caller_) return;
  for (int rounds = 0; rounds < 64 && caller_->open(); ++rounds) {
    pollfd p{caller_->fd(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    caller_->read_ready();
  }
  caller_input_.feed(caller_->take_data());
  caller_input_.idle();
  while (caller_input_.has_key()) caller_input_.pop_key();
  std::erase_if(pending_, [](const InputEvent &e) { return e.kind == InputEvent::Kind::Caller; });
}

// The next event this wait takes, in real time.
std::optional<InputEvent> LiveFeed::next(Want want, int timeout_ms) {
  TimePoint start = Steady::now();
  std::optional<TimePoint> deadline;
  if (timeout_ms >= 0) deadline = start + std::chrono::milliseconds(timeout_ms);
  bool key_wait = want == Want::Key;
  if (key_wait) {
    idle_since_ = start;
    warned_ = false;
  }
  in_melody_ = want == Want::Melody;
  for (;;) {
    // The calls log says the same of this end (LiveCall::close_call).
    if (stop_requested && stop_requested()) throw CallEnded{CallEnded::Why::HungUp, "the node stopped"};
    if (caller_ && !caller_->open()) throw CallEnded{CallEnded::Why::CallerGone};
    check_time(Steady::now());
    if (caller_) absorb_caller();
    if (auto e = take(want)) {
      in_melody_ = false;
      return e;
    }
    if (!caller_ && console_fd_ < 0) throw CallEnded{CallEnded::Why::CallerGone};
    TimePoint now = Steady::now();
    if (deadline && now >= *deadline) {
      in_melody_ = false;
      return std::nullopt;
    }
    if (before_wait) before_wait();
    std::vector<pollfd> fds;
    if (caller_) fds.push_back({caller_->fd(), POLLIN, 0});
    if (console_fd_ >= 0) fds.push_back({console_fd_, POLLIN, 0});
    for (auto &[fd, ready] : watched_) fds.push_back({fd, POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), poll_timeout(now, deadline, key_wait));
    if (n < 0 && errno != EINTR) throw CallEnded{CallEnded::Why::CallerGone};
    size_t i = 0;
    if (caller_ && (fds[i++].revents & (POLLIN | POLLHUP | POLLERR))) read_caller();
    // A caller who hung up and dials again at once is the next call, not a busy signal.
    if (caller_ && !caller_->open()) continue;
    if (console_fd_ >= 0 && (fds[i++].revents & (POLLIN | POLLHUP | POLLERR))) read_console();
    for (auto &[fd, ready] : watched_)
      if (fds[i++].revents & (POLLIN | POLLHUP | POLLERR)) ready();
    now = Steady::now();
    auto esc = std::chrono::milliseconds(settings_.esc_ms);
    if (caller_input_.esc_pending() && now - last_caller_byte_ >= esc) {
      caller_input_.idle();
      while (caller_input_.has_key()) push({InputEvent::Kind::Caller, caller_input_.pop_key()});
    }
    if (console_input_.esc_pending() && now - last_console_byte_ >= esc) {
      console_input_.idle();
      while (console_input_.has_key()) push({InputEvent::Kind::Local, console_input_.pop_key().code});
    }
    if (key_wait && pending_.empty()) check_idle(now);
  }
}

}  // namespace platform
