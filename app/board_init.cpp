// The default board: language file, settings, melodies and their catalogue,
// hotstrings, host screens and the sysop's message area.
#include "app/board_init.h"

#include <array>
#include <string_view>

#include "platform/storage/ini_file.h"
#include "platform/base/board_files.h"
#include "platform/base/system_tree.h"
#include "shared/language_texts.h"

namespace fs = std::filesystem;

namespace app {
namespace {
struct DefaultFile {
  const char *path;
  std::string_view text;
};

// Melodies in hundredths of a second, pitch in Hz.
constexpr std::string_view kBells =
    "tone 880 20\ntone 660 20\ntone 880 20\ntone 660 20\nwait 40\n"
    "tone 988 15\ntone 784 15\ntone 988 15\ntone 784 15\nwait 60\n";
constexpr std::string_view kAlarm = "tone 1200 10\nwait 5\ntone 1200 10\nwait 5\ntone 1200 10\nwait 70\n";
constexpr std::string_view kScale =
    "tone 523 25\ntone 587 25\ntone 659 25\ntone 698 25\ntone 784 25\ntone 880 25\ntone 988 25\ntone 1047 50\n"
    "wait 50\n";

constexpr std::array kFiles = {
    DefaultFile{"WENDA/WENDA.YEL", "BELLS\nTwo bells, over and over\nALARM\nShort alarm beeps\nSCALE\nA rising scale\n"},
    DefaultFile{"WENDA/BELLS.MUS", kBells},
    DefaultFile{"WENDA/ALARM.MUS", kAlarm},
    DefaultFile{"WENDA/SCALE.MUS", kScale},
    DefaultFile{"WENDA/WENDA.HOT", "brb\nbe right back\nlol\nlaughing out loud\nthx\nthank you\nimho\nin my humble opinion\n"},
    DefaultFile{"TXTFILES/PAGED.TXT", "\x0c\x0a\x0a\x04   The sysop did not answer your page.\x0a\x07   Your page has been noted.\x0a"},
    DefaultFile{"TXTFILES/NOTAVAIL.TXT",
                "\x0c\x0a\x0a\x04   The sysop cannot be paged at this hour.\x0a\x07   Please try again later.\x0a"},
    DefaultFile{"TXTFILES/MAXPAGE.TXT",
                "\x0c\x0a\x0a\x04   You have paged the sysop often enough for this call.\x0a"},
    DefaultFile{"WENDAHOST.INI", "; Settings of the host\nArea1 = Messages to the sysop\n"},
};

// Write a file unless it is there already.
bool write_missing(const fs::path &path, std::string_view data) {
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  platform::make_board_directory(path.parent_path());
  return platform::replace_file(path, data);
}

// Set an INI key unless the file already has one.
void ini_default(const fs::path &file, const std::string &key, const std::string &value) {
  if (platform::ini_read_value(file, key).empty()) platform::ini_write_value(file, key, value);
}
}  // namespace

bool init_board(const fs::path &sysdir, std::string &error) {
  if (std::string problem = platform::board_path_problem(sysdir); !problem.empty()) {
    error = problem;
    return false;
  }
  std::error_code ec;
  if (!sysdir.parent_path().empty()) fs::create_directories(sysdir.parent_path(), ec);
  // The board's folders are the sysop's alone, like its files.
  platform::make_board_directory(sysdir);
  // Files and folders that are there already are found as the modules find them, letter case ignored.
  platform::SystemTree tree(sysdir);
  for (const char *folder : {"WENDA", "NODE1", "TXTFILES"}) platform::make_board_directory(tree.file(folder));
  if (!fs::is_directory(tree.file("WENDA"), ec)) {
    error = "cannot create " + (sysdir / "WENDA").string();
    return false;
  }
  LanguageTable table;
  LanguageFillDefaults(&table);
  bool ok = write_missing(tree.file("WENDA/WENDA.WCL"),
                          std::string_view(reinterpret_cast<const char *>(&table), sizeof table));
  for (const DefaultFile &file : kFiles) ok = write_missing(tree.file(file.path), file.text) && ok;
  // The bells last 2.4 s: nine of them fill a whole default page of 20 s, time for the sysop to answer.
  std::string page;
  for (int i = 0; i < 9; ++i) page += kBells;
  ok = write_missing(tree.file("PAGE.MUS"), page) && ok;
  fs::path global = tree.file("WENDACFG.INI");
  for (const char *day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"})
    ini_default(global, day, std::string(48, 'Y'));
  ini_default(global, "Lang1File", "WENDA");
  ini_default(global, "Lang1Name", "English");
  fs::path node = tree.file("NODE1/WENDA.INI");
  // The chat's own defaults, written out so that WENDACFG shows what the chat uses
  // instead of samples in colour 0 and an empty begin message.
  ini_default(node, "Begin", "Hello, this is your Sysop speaking.");
  ini_default(node, "Sysopcolor", "6");
  ini_default(node, "Usercolor", "2");
  ini_default(node, "Linecolor", "3");
  ini_default(node, "Scrolling", "N");
  ini_default(node, "Select", "N");
  if (!ok) error = "some files could not be written in " + sysdir.string();
  return ok;
}

}  // namespace app
