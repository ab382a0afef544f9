// The scripted host behind `wendahost run`.
#include "platform/services/scripted_run.h"

#include <fstream>
#include <stdexcept>

#include "platform/terminal/caller_input.h"
#include "platform/terminal/cp437.h"
#include "platform/console/sysop_keys.h"

namespace platform {
namespace {
// UTF-8 text of a script item as code page 437 bytes.
std::string to_cp437(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = b;
    // The lead byte tells how many continuation bytes follow, and the mask 0x3F >> extra keeps
    // just its payload bits; each continuation byte then adds six more. For "é", bytes C3 A9,
    // extra is 1, cp starts as C3 & 1F = 3 and becomes (3 << 6) | 29 = E9 in hex.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (extra) cp = b & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
    // ASCII, control characters included, keeps its value; any other code point goes through the
    // table, and one with a negative result there is dropped from the text.
    int c = cp < 0x100 && cp < 0x80 ? static_cast<int>(cp) : cp437_from_unicode(cp);
    if (c >= 0) out += static_cast<char>(c);
  }
  return out;
}

// Records what the node reports.
class Recorder : public NodeObserver {
 public:
  // Takes the address of the caller's node pointer because the node needs its observer at
  // construction, before there is a node to point to. The pointer must be set before snap() runs,
  // which follows it without a check.
  explicit Recorder(const Node *const *node) : node_(node) {}
  void event(const std::string &op, const nlohmann::json &data) override {
    // Data that is no object is replaced by an empty one, so that "op" can be set as a key.
    nlohmann::json e = data.is_object() ? data : nlohmann::json::object();
    e["op"] = op;
    events.push_back(e);
  }
  void snap() override {
    snaps.push_back({{"caller", screen_json((*node_)->caller_screen())},
                     {"local", screen_json((*node_)->local_screen())}});
  }
  void caller_bytes(std::string_view bytes) override { stream.append(bytes); }
  void log_line(const std::string &line) override { log.push_back(cp437_to_utf8(line)); }
  // An Alt key no handler took, so that a case sees the host's own function run.
  void sysop_key(int code) override { event("host_key", {{"key", std::string(1, alt_key_letter(code))}}); }

  // Started as empty arrays, since a default json value would show as null when nothing was
  // recorded.
  nlohmann::json events = nlohmann::json::array();
  nlohmann::json snaps = nlohmann::json::array();
  nlohmann::json log = nlohmann::json::array();
  std::string stream;

 private:
  const Node *const *node_;
};
}  // namespace

ScriptFeed::ScriptFeed(const std::vector<std::string> &items, Charset charset) {
  (void)charset;  // the script is Unicode; the node decodes it as a CP437 terminal would send it
  for (const std::string &item : items) {
    // An "alt:" item counts only with exactly one character behind the colon and a nonzero key
    // code; otherwise it matches no later prefix and ends in the throw.
    if (item == "snap") {
      events_.push_back({InputEvent::Kind::Snap, 0});
    } else if (item.rfind("alt:", 0) == 0 && item.size() == 5 && alt_key_code(item[4])) {
      events_.push_back({InputEvent::Kind::Alt, alt_key_code(item[4])});
    } else if (item.rfind("r:", 0) == 0) {
      CallerInput input(Charset::Cp437);
      input.feed(to_cp437(item.substr(2)));
      input.idle();
      while (input.has_key()) events_.push_back({InputEvent::Kind::Caller, input.pop_key()});
    } else if (item.rfind("line:", 0) == 0) {
      // The caller's client is in line mode: the line and its Enter come in one burst.
      CallerInput input(Charset::Cp437);
      input.feed(to_cp437(item.substr(5)) + "\r\n");
      // The first key of the burst has chained false and every later one true, which ties the rest
      // of the line and its Enter to that first key.
      for (bool chained = false; input.has_key(); chained = true)
        events_.push_back({InputEvent::Kind::Caller, input.pop_key(), chained});
    } else if (item.rfind("l:", 0) == 0) {
      // Local text skips the CallerInput decoder: each code page 437 byte is one event, and
      // unsigned char keeps bytes from 0x80 up positive.
      for (unsigned char c : to_cp437(item.substr(2))) events_.push_back({InputEvent::Kind::Local, c});
    } else {
      throw std::invalid_argument("unknown key item: " + item);
    }
  }
}

// Serve the script in order; see Want for what each wait may take.
std::optional<InputEvent> ScriptFeed::next(Want want, int) {
  // A Key wait takes whatever stands at the head, snapshots and Alt keys included. An exhausted
  // script ends the call as if the caller had gone, so a module that keeps asking for keys cannot
  // loop forever.
  if (want == Want::Key) {
    if (events_.empty()) throw CallEnded{CallEnded::Why::CallerGone};
    InputEvent e = events_.front();
    events_.pop_front();
    return e;
  }
  // The other waits look ahead without consuming what they may not take. With a caller key queued
  // before an Alt key, Melody passes over the caller key and returns the Alt key, leaving the
  // first in place; Pause stops at the caller key and returns nothing.
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->kind == InputEvent::Kind::Caller && want == Want::Melody) continue;
    if (it->kind == InputEvent::Kind::Caller || (it->kind == InputEvent::Kind::Local && want == Want::Pause))
      return std::nullopt;
    InputEvent e = *it;
    events_.erase(it);
    return e;
  }
  return std::nullopt;
}

// Snapshots asked for after the last key still see the final screens.
bool ScriptFeed::take_snap() {
  // Only the head is looked at, so a snapshot behind an unread key stays in the queue.
  if (events_.empty() || events_.front().kind != InputEvent::Kind::Snap) return false;
  events_.pop_front();
  return true;
}

// 25 rows of glyphs and attributes, and the cursor from 1.
nlohmann::json screen_json(const Screen &screen) {
  nlohmann::json rows = nlohmann::json::array(), attrs = nlohmann::json::array();
  for (int r = 0; r < kRows; ++r) {
    rows.push_back(screen.row_text(r));
    attrs.push_back(screen.row_attrs(r));
  }
  return {{"rows", rows}, {"attrs", attrs}, {"cursor", {screen.cursor_column() + 1, screen.cursor_row() + 1}}};
}

// The whole run.
nlohmann::json run_scripted(const ScriptedRun &run) {
  ScriptFeed feed(run.keys, run.setup.charset);
  std::unique_ptr<Clock> clock;
  // Zero is a valid start time; only a negative one reads the real clock, and that just once.
  clock = std::make_unique<VirtualClock>(run.clock_ms >= 0 ? run.clock_ms : RealClock().now_ms());
  const Node *node_ptr = nullptr;
  Recorder recorder(&node_ptr);
  Node node(run.setup, *clock, feed, recorder);
  // Set only now that the node is constructed; the recorder sees the change through the address it
  // holds.
  node_ptr = &node;
  std::unique_ptr<Sound> sound = run.sound_wav.empty() ? nullptr : make_wav_file(run.sound_wav);
  // When the WAV file could not be opened, sound is null and the run goes on without it.
  if (sound) node.set_sound(sound.get());
  int result = 0;
  Node::End end = node.run(run.module, run.args, &result);
  while (feed.take_snap()) recorder.snap();
  // Indexed by the value of Node::End, so the words must stay in the order of that enum.
  static const char *kEnd[] = {"returned", "hung-up", "caller-gone"};
  const HostValueBlock &v = node.values();
  nlohmann::json out = {
      {"end", kEnd[static_cast<int>(end)]},
      {"result", result},
      {"caller", screen_json(node.caller_screen())},
      {"local", screen_json(node.local_screen())},
      {"log", recorder.log},
      {"events", recorder.events},
      {"user",
       {{"name", cp437_to_utf8(v.HostUser.UserName)},
        {"flags", v.HostUser.UserFlags},
        {"screen_length", v.HostUser.ScreenLength},
        {"level", v.HostUser.Level}}},
      {"page_count", v.HostPageCount},
      {"page_reason", cp437_to_utf8(v.HostPageReason)},
      {"bytes_to_caller", recorder.stream.size()},
      {"snaps", recorder.snaps},
  };
  // The JSON carries only the length of the caller's stream; the bytes themselves go here
  // unconverted, in binary mode so that line ends stay as sent.
  if (!run.caller_stream.empty()) {
    std::ofstream file(run.caller_stream, std::ios::binary);
    file << recorder.stream;
  }
  return out;
}

}  // namespace platform
