// chat_replay: replays a recorded two-window chat (both sides typing at once,
// with typos, word wraps, tab stops, hotstrings, redraws, a hotstring list and
// full windows) through WendaChat and the caller's ANSI encoder, in-process on
// the scripted host, and prints keys per second and bytes sent to the caller
// per typed key for a fast line (scroll mode) and a slow one (clear mode).
//
//   chat_replay [RECORDING.json] [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/board_init.h"
#include "platform/storage/chat_base.h"
#include "platform/storage/ini_file.h"
#include "platform/services/scripted_run.h"

namespace fs = std::filesystem;

namespace {
struct Profile {
  const char *name;
  int baud;
  platform::Charset charset;
  const char *terminal_type;
};

constexpr Profile kProfiles[] = {
    {"38400 bps, scroll mode, UTF-8", 38400, platform::Charset::Utf8, "xterm"},
    {"38400 bps, scroll mode, CP437", 38400, platform::Charset::Cp437, "ansi"},
    {"2400 bps, clear mode, CP437", 2400, platform::Charset::Cp437, "ansi"},
};

// The recording's key items, or nothing when it cannot be read.
std::vector<std::string> load_recording(const fs::path &path) {
  std::ifstream in(path);
  nlohmann::json items = nlohmann::json::parse(in, nullptr, false);
  std::vector<std::string> keys;
  if (!items.is_array()) return keys;
  for (const auto &item : items)
    if (item.is_string()) keys.push_back(item.get<std::string>());
  return keys;
}

// Keys typed by either side (Alt keys and snapshots are not typing).
long typed_keys(const std::vector<std::string> &keys) {
  long n = 0;
  for (const std::string &k : keys)
    if (k.rfind("r:", 0) == 0 || k.rfind("l:", 0) == 0) n += static_cast<long>(k.size() - 2);
  return n;
}

// One forced chat on the board with these keys; the bytes sent to the caller.
long replay(const fs::path &board, const Profile &profile, const std::vector<std::string> &keys) {
  platform::ScriptedRun run;
  run.setup.sysdir = board;
  run.setup.module_folder = WENDA_MODULE_DIR;
  run.setup.baud = profile.baud;
  run.setup.charset = profile.charset;
  run.setup.terminal_type = profile.terminal_type;
  run.args = {"F"};
  run.keys = keys;
  run.clock_ms = 0;
  nlohmann::json out = platform::run_scripted(run);
  if (out["end"] != "caller-gone") std::fprintf(stderr, "chat_replay: the chat ended early (%s)\n", out["end"].dump().c_str());
  return out["bytes_to_caller"].get<long>();
}
}  // namespace

// Keys a second of the first profile with transcripts kept and without, and
// the lines one replay leaves in CHATS.DB.
void report_transcript_cost(const fs::path &board, const std::vector<std::string> &keys, long typed, int rounds) {
  double rate[2];
  for (int off = 0; off < 2; ++off) {
    platform::ini_write_value(board / "WENDAHOST.INI", "ChatTranscripts", off ? "No" : "Yes");
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) replay(board, kProfiles[0], keys);
    rate[off] = typed * rounds / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  platform::ChatBase base(board / "CHATS.DB");
  auto chats = base.chats();
  int lines = chats.empty() ? 0 : chats.back().lines;
  std::printf("%-32s %10.0f keys/s with transcripts (%d lines a chat), %.0f keys/s with ChatTranscripts=No\n",
              kProfiles[0].name, rate[0], lines, rate[1]);
}

int main(int argc, char **argv) {
  fs::path recording = argc > 1 ? fs::path(argv[1]) : fs::path(WENDA_BENCH_DIR) / "recorded_chat.json";
  int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
  if (rounds < 1) rounds = 1;
  std::vector<std::string> keys = load_recording(recording);
  if (keys.empty()) {
    std::fprintf(stderr, "chat_replay: no key items in %s\n", recording.c_str());
    return 2;
  }
  fs::path board = fs::temp_directory_path() / ("wenda-bench-" + std::to_string(::getpid()));
  std::string error;
  if (!app::init_board(board, error)) {
    std::fprintf(stderr, "chat_replay: %s\n", error.c_str());
    return 1;
  }
  long typed = typed_keys(keys);
  std::printf("recording: %s, %zu items, %ld typed keys, %d rounds\n", recording.c_str(), keys.size(), typed, rounds);
  for (const Profile &profile : kProfiles) {
    long setup_bytes = replay(board, profile, {});
    long bytes = replay(board, profile, keys);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) replay(board, profile, keys);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-32s %10.0f keys/s   %6.2f bytes to the caller per typed key (%.2f with the opening screen)\n",
                profile.name, typed * rounds / seconds, static_cast<double>(bytes - setup_bytes) / typed,
                static_cast<double>(bytes) / typed);
  }
  report_transcript_cost(board, keys, typed, rounds);
  fs::remove_all(board);
  return 0;
}
