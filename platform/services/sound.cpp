// Sound backends over libao.
#include "platform/services/sound.h"

#include <ao/ao.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {
constexpr int kRate = 44100;

// libao is set up once for the process.
void ao_once() {
  static std::once_flag flag;
  std::call_once(flag, [] { ao_initialize(); });
}

ao_sample_format mono16() {
  ao_sample_format format{};
  format.bits = 16;
  format.channels = 1;
  format.rate = kRate;
  format.byte_format = AO_FMT_LITTLE;
  return format;
}

// A hand-made melody may hold a note of days; it sounds for a minute at most,
// so that its samples never take the memory of the machine.
constexpr int kLongestNoteMs = 60 * 1000;

// Samples of a sine tone (or silence) of ms, fading at the ends so notes do not click.
std::vector<int16_t> samples(int hz, int ms) {
  ms = std::clamp(ms, 0, kLongestNoteMs);
  std::vector<int16_t> out(static_cast<size_t>(kRate) * static_cast<size_t>(ms) / 1000);
  if (hz <= 0) return out;
  const double step = 2.0 * M_PI * hz / kRate;
  const size_t fade = std::min<size_t>(out.size() / 2, kRate / 200);
  for (size_t i = 0; i < out.size(); ++i) {
    double gain = 1.0;
    if (i < fade) gain = static_cast<double>(i) / fade;
    if (out.size() - i <= fade) gain = static_cast<double>(out.size() - i) / fade;
    out[i] = static_cast<int16_t>(9000.0 * gain * std::sin(step * static_cast<double>(i)));
  }
  return out;
}

class Silence : public Sound {
 public:
  void note(int, int) override {}
  std::string name() const override { return "silent"; }
};

class Bell : public Sound {
 public:
  explicit Bell(std::function<void()> ring) : ring_(std::move(ring)) {}
  void note(int hz, int) override {
    if (hz > 0 && ring_) ring_();
  }
  std::string name() const override { return "bell"; }

 private:
  std::function<void()> ring_;
};

// A WAV file: each note is written as it comes, so the file holds the melody as played.
class WavFile : public Sound {
 public:
  explicit WavFile(ao_device *device) : device_(device) {}
  ~WavFile() override { ao_close(device_); }
  void note(int hz, int ms) override {
    std::vector<int16_t> s = samples(hz, ms);
    ao_play(device_, reinterpret_cast<char *>(s.data()), static_cast<uint_32>(s.size() * sizeof(int16_t)));
  }
  std::string name() const override { return "wav file"; }

 private:
  ao_device *device_;
};

// The live device: a worker plays queued notes in short slices, so stop() is prompt.
class Device : public Sound {
 public:
  explicit Device(ao_device *device) : device_(device), worker_([this] { play_loop(); }) {}
  ~Device() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
    ao_close(device_);
  }
  void note(int hz, int ms) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(samples(hz, ms));
    wake_.notify_all();
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
  std::string name() const override { return "sound device"; }

 private:
  void play_loop() {
    constexpr size_t kSlice = kRate / 50;
    for (;;) {
      std::vector<int16_t> slice;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_) return;
        std::vector<int16_t> &front = queue_.front();
        size_t n = std::min(kSlice, front.size());
        slice.assign(front.begin(), front.begin() + static_cast<long>(n));
        front.erase(front.begin(), front.begin() + static_cast<long>(n));
        if (front.empty()) queue_.pop_front();
      }
      ao_play(device_, reinterpret_cast<char *>(slice.data()),
              static_cast<uint_32>(slice.size() * sizeof(int16_t)));
    }
  }

  ao_device *device_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<int16_t>> queue_;
  bool quit_ = false;
  std::thread worker_;
};

// The setting's backend, made at the first note.
class WhenNeeded : public Sound {
 public:
  WhenNeeded(std::string setting, std::function<void()> ring) : setting_(std::move(setting)), ring_(std::move(ring)) {}
  void note(int hz, int ms) override {
    if (!real_) real_ = make_sound_for(setting_, ring_);
    real_->note(hz, ms);
  }
  void stop() override {
    if (real_) real_->stop();
  }
  std::string name() const override { return real_ ? real_->name() : setting_; }

 private:
  std::string setting_;
  std::function<void()> ring_;
  std::unique_ptr<Sound> real_;
};

// The backend as the setting names it.
std::unique_ptr<Sound> choose_sound(const std::string &setting, std::function<void()> ring) {
  if (setting == "silent") return make_silence();
  if (setting == "bell") return make_bell(std::move(ring));
  if (setting == "device")
    if (auto device = make_sound_device()) return device;
  return make_best_sound(std::move(ring));
}
}  // namespace

// Standard error goes to /dev/null while the backend is chosen.
std::unique_ptr<Sound> make_sound_for(const std::string &setting, std::function<void()> ring) {
  int saved = dup(2), quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && quiet >= 0) dup2(quiet, 2);
  std::unique_ptr<Sound> sound = choose_sound(setting, std::move(ring));
  if (saved >= 0 && quiet >= 0) dup2(saved, 2);
  if (saved >= 0) close(saved);
  if (quiet >= 0) close(quiet);
  return sound;
}

// A backend that waits for its first note.
std::unique_ptr<Sound> make_sound_when_needed(const std::string &setting, std::function<void()> ring) {
  return std::make_unique<WhenNeeded>(setting, std::move(ring));
}

std::unique_ptr<Sound> make_silence() { return std::make_unique<Silence>(); }

std::unique_ptr<Sound> make_bell(std::function<void()> ring) { return std::make_unique<Bell>(std::move(ring)); }

std::unique_ptr<Sound> make_wav_file(const std::filesystem::path &path) {
  ao_once();
  ao_sample_format format = mono16();
  ao_device *device = ao_open_file(ao_driver_id("wav"), path.c_str(), 1, &format, nullptr);
  if (!device) return nullptr;
  return std::make_unique<WavFile>(device);
}

std::unique_ptr<Sound> make_sound_device() {
  ao_once();
  int driver = ao_default_driver_id();
  if (driver < 0) return nullptr;
  ao_info *info = ao_driver_info(driver);
  if (info && info->type != AO_TYPE_LIVE) return nullptr;
  ao_sample_format format = mono16();
  ao_device *device = ao_open_live(driver, &format, nullptr);
  if (!device) return nullptr;
  return std::make_unique<Device>(device);
}

std::unique_ptr<Sound> make_best_sound(std::function<void()> ring) {
  if (auto device = make_sound_device()) return device;
  if (ring) return make_bell(std::move(ring));
  return make_silence();
}

}  // namespace platform
