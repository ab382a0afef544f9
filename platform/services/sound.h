// Where melodies are heard: the sound device (libao), a WAV file (libao's
// file driver), the console bell, or silence.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Sound {
 public:
  virtual ~Sound() = default;
  // Sound a note (0 Hz: silence) for ms; returns at once, the note plays on.
  virtual void note(int hz, int ms) = 0;
  // Cut short whatever is still sounding.
  virtual void stop() {}
  virtual std::string name() const = 0;
};

std::unique_ptr<Sound> make_silence();
// ring is called once for each tone (the console's bell).
std::unique_ptr<Sound> make_bell(std::function<void()> ring);
// Render every note into a WAV file; nothing when the file cannot be made.
std::unique_ptr<Sound> make_wav_file(const std::filesystem::path &path);
// The live sound device; nothing when the machine has none.
std::unique_ptr<Sound> make_sound_device();
// The device, else the bell, else silence: a missing device never fails a page.
std::unique_ptr<Sound> make_best_sound(std::function<void()> ring);
// The backend the Sound= setting names (best, device, bell, silent), with the
// sound libraries' complaints about a missing device kept off standard error.
std::unique_ptr<Sound> make_sound_for(const std::string &setting, std::function<void()> ring);
// The same, made only when the first note sounds: an idle call holds no device.
std::unique_ptr<Sound> make_sound_when_needed(const std::string &setting, std::function<void()> ring);

}  // namespace platform
