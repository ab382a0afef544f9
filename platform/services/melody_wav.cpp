// Melodies rendered for consoles elsewhere.
#include "platform/services/melody_wav.h"

#include <unistd.h>

#include "platform/base/board_files.h"
#include "platform/services/melody.h"
#include "platform/services/sound.h"

namespace platform {

// The melody's file, found as the modules find it.
std::optional<std::string> read_board_melody(const SystemTree &tree, const std::string &name) {
  if (name.empty() || name.find_first_of("/\\.") != std::string::npos) return std::nullopt;
  for (const std::string &dos : {tree.prefix() + "WENDA\\" + name + ".MUS", tree.prefix() + name + ".MUS"})
    if (auto path = tree.resolve(dos))
      if (auto text = read_file(*path)) return text;
  return std::nullopt;
}

// Render into a scratch file of the board (a leftover is cleaned up like any rewrite's), read it, remove it.
std::optional<std::string> board_melody_wav(const std::filesystem::path &sysdir, const std::string &name) {
  SystemTree tree(sysdir);
  std::optional<std::string> text = read_board_melody(tree, name);
  if (!text) return std::nullopt;
  std::filesystem::path scratch = tree.file("MELODY.tmp" + std::to_string(::getpid()));
  {
    std::unique_ptr<Sound> wav = make_wav_file(scratch);
    if (!wav) return std::nullopt;
    for (const Note &note : parse_melody(*text)) wav->note(note.hz, note.ms);
  }
  std::optional<std::string> bytes = read_file(scratch);
  std::error_code ec;
  std::filesystem::remove(scratch, ec);
  return bytes;
}

}  // namespace platform
