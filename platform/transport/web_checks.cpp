// The gateway's check threads.
#include "platform/transport/web_checks.h"

namespace platform {

// The threads start at once and wait for work.
BackgroundChecks::BackgroundChecks(int threads, size_t most_waiting) : most_waiting_(most_waiting) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

// Checks still waiting are dropped; the ones running end first.
BackgroundChecks::~BackgroundChecks() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread &t : threads_) t.join();
}

// Queued unless the queue is full.
std::shared_ptr<CheckOutcome> BackgroundChecks::submit(std::function<bool()> check) {
  auto outcome = std::make_shared<CheckOutcome>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_.size() >= most_waiting_) return nullptr;
    jobs_.push_back(Job{std::move(check), outcome});
  }
  wake_.notify_one();
  return outcome;
}

// One thread: a job at a time until the end.
void BackgroundChecks::serve() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job.outcome->right = job.check();
    job.outcome->done.store(true, std::memory_order_release);
  }
}

}  // namespace platform
