// Password checks off the browser gateway's loop. Each takes a tenth of a
// second and 64 MiB; made on the loop, a flood of logins would stall every
// page and socket the gateway serves. A few threads of their own make them,
// and only so many may wait: beyond that a login is told to come back later
// instead of queueing without end.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

constexpr int kGatewayCheckThreads = 2;
constexpr size_t kGatewayChecksWaiting = 32;

// One check's outcome, read by the loop once done.
struct CheckOutcome {
  std::atomic<bool> done{false};
  bool right = false;  // valid once done
};

class BackgroundChecks {
 public:
  explicit BackgroundChecks(int threads = kGatewayCheckThreads, size_t most_waiting = kGatewayChecksWaiting);
  ~BackgroundChecks();
  BackgroundChecks(const BackgroundChecks &) = delete;
  BackgroundChecks &operator=(const BackgroundChecks &) = delete;
  // The check queued, its outcome to watch; null when too many wait already.
  std::shared_ptr<CheckOutcome> submit(std::function<bool()> check);

 private:
  void serve();
  struct Job {
    std::function<bool()> check;
    std::shared_ptr<CheckOutcome> outcome;
  };
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  size_t most_waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace platform
