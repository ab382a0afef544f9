// The sysop's commands for messages and melodies.
#include "app/messages_command.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "app/board_setup.h"
#include "platform/services/melody.h"
#include "platform/storage/message_base.h"
#include "platform/services/sound.h"
#include "platform/base/board_files.h"
#include "platform/base/system_tree.h"

namespace fs = std::filesystem;

namespace {
// Print every posted message.
int list_messages(const MessagesOptions &o) {
  fs::path sysdir = app::board_directory(o.sysdir);
  // Exit code 2 means that no board was found, as in play_melody; 1 is kept for a board whose data
  // cannot be read.
  if (!app::board_found(sysdir)) return 2;
  fs::path file = platform::SystemTree(sysdir).file("MESSAGES.DB");
  // A missing database counts as a board with no messages and exits with 0. Without this test that
  // case would reach the open below, where failure means exit code 1.
  if (!fs::exists(file)) {
    std::cout << "No messages.\n";
    return 0;
  }
  platform::MessageBase base(file);
  if (!base.ok()) {
    std::cerr << "wendahost: cannot read the message base: " << base.error() << "\n";
    return 1;
  }
  auto all = base.all();
  if (all.empty()) std::cout << "No messages.\n";
  for (const auto &m : all) {
    std::cout << "#" << m.id << "  area " << m.area << (m.is_private ? "  private" : "  public") << "  " << m.date
              << "\nFrom:    " << m.from << "\nTo:      " << m.to << "\nSubject: " << m.subject << "\n\n"
              << m.text << "\n";
  }
  return 0;
}

// Play a melody file of the board (WENDA\NAME.MUS, else NAME.MUS) on the sound device or into a WAV file.
int play_melody(const MessagesOptions &o) {
  fs::path sysdir = app::board_directory(o.sysdir);
  if (!app::board_found(sysdir)) return 2;
  platform::SystemTree tree(sysdir);
  std::optional<std::string> text;
  // The order of the two names is the search order. For the melody RING, WENDA\RING.MUS comes
  // before RING.MUS under the same prefix, and `!text` keeps the second file from replacing a
  // first one that was read.
  for (const std::string &dos : {tree.prefix() + "WENDA\\" + o.melody + ".MUS", tree.prefix() + o.melody + ".MUS"})
    if (auto path = tree.resolve(dos); path && !text) text = platform::read_file(*path);
  // NAME must be bare, because the folder and suffix are added above: RING.MUS is refused for its
  // dot, even if a file was read.
  if (!text || o.melody.find_first_of("/\\.") != std::string::npos) {
    std::cerr << "wendahost: no melody " << o.melody << "\n";
    return 1;
  }
  std::unique_ptr<platform::Sound> sound =
      o.wav.empty() ? platform::make_sound_device() : platform::make_wav_file(o.wav);
  if (!sound) {
    std::cerr << "wendahost: " << (o.wav.empty() ? "no sound device here (try --wav FILE)" : "cannot write " + o.wav)
              << "\n";
    return 1;
  }
  // Milliseconds over all notes. Notes of 250 and 500 ms give 750, so the device is waited on for
  // 950 ms and the line below prints 0.75 s.
  int total = 0;
  for (const auto &note : platform::parse_melody(*text)) {
    sound->note(note.hz, note.ms);
    total += note.ms;
  }
  // Returning destroys the sound, so the device first gets the tune's length and 200 ms more. A
  // WAV file needs no such wait.
  if (o.wav.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(total + 200));
  std::cout << o.melody << ": " << total / 1000.0 << " s on the " << sound->name() << "\n";
  return 0;
}
}  // namespace

// CLI11 keeps references to these fields and fills them while parsing, so `o` must outlive the
// parse. Both subcommands write the same sysdir.
void add_messages_commands(CLI::App &app, MessagesOptions &o) {
  CLI::App *messages = app.add_subcommand("messages", "Read every message callers posted");
  messages->add_option("--sysdir", o.sysdir, "System directory (default: the default board)");
  CLI::App *play = app.add_subcommand("play", "Hear a melody file, or render it to a WAV file");
  play->add_option("--sysdir", o.sysdir, "System directory (default: the default board)");
  play->add_option("NAME", o.melody, "Melody name (WENDA\\NAME.MUS or NAME.MUS)")->required();
  play->add_option("--wav", o.wav, "Write a WAV file instead of playing");
}

int run_messages_commands(CLI::App &app, const MessagesOptions &o) {
  if (app.got_subcommand("messages")) return list_messages(o);
  if (app.got_subcommand("play")) return play_melody(o);
  return -1;
}
