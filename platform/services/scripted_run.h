// One scripted, headless call: keys from a list, a virtual clock, and the
// whole outcome (screens, log, events, user record, caller bytes) as JSON.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services/node.h"

namespace platform {

// Keys from a script: "r:TEXT" caller, "line:TEXT" a caller line and its Enter in
// one burst (a client in line mode), "l:TEXT" local, "alt:X", "snap".
class ScriptFeed : public KeyFeed {
 public:
  // Throws std::invalid_argument on an item it does not know.
  ScriptFeed(const std::vector<std::string> &items, Charset charset);
  std::optional<InputEvent> next(Want want, int timeout_ms) override;
  bool empty() const { return events_.empty(); }
  // Take a snapshot item waiting at the head, once the call is over.
  bool take_snap();

 private:
  std::deque<InputEvent> events_;
};

struct ScriptedRun {
  NodeSetup setup;
  std::string module = "WENDACHAT";
  std::vector<std::string> args;
  std::vector<std::string> keys;
  int64_t clock_ms = -1;  // -1: start at the real time
  std::string caller_stream;  // file for the caller's bytes, or ""
  std::string sound_wav;      // file the melodies are rendered into, or ""
};

// Run the call and describe it.
nlohmann::json run_scripted(const ScriptedRun &run);
// A screen as the run's JSON shows it.
nlohmann::json screen_json(const Screen &screen);

}  // namespace platform
