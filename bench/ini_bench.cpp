// How long the paging-hours grid's seven keys take from a large hand-made
// WENDACFG.INI: the first read parses the file, the others find it parsed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/base/board_files.h"
#include "platform/storage/ini_file.h"

namespace fs = std::filesystem;

// Milliseconds that body takes.
template <typename F>
double time_ms(F body) {
  // The steady clock never steps backwards, so a change of the system time cannot spoil a figure.
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int main(int argc, char **argv) {
  // An argument of 0 leaves the filler out, and the file is then the seven day lines of 55 bytes,
  // 385 in all; text that is no number makes stoul throw.
  size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 2;
  // The process id keeps two runs at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("wenda-ini-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "WENDACFG.INI";
  std::string text;
  for (int i = 0; text.size() < megabytes * 1000 * 1000; ++i) text += "Note" + std::to_string(i) + " = a note kept by hand\n";
  // The day keys go in last, behind all the filler.
  for (const char *day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) text += std::string(day) + " = " + std::string(48, 'Y') + "\n";
  platform::replace_file(file, text);
  const char *days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  // This must stay the first read of the file in the process, or the parse falls outside its
  // figure.
  double first = time_ms([&] { platform::ini_read_value(file, "mon"); });
  double grid = time_ms([&] {
    for (const char *day : days) platform::ini_read_value(file, day);
  });
  // The write stands outside both timings, so after_write holds the reads alone.
  platform::ini_write_value(file, "mon", std::string(48, 'N'));
  double after_write = time_ms([&] {
    for (const char *day : days) platform::ini_read_value(file, day);
  });
  std::printf("WENDACFG.INI of %.1f MB\n", static_cast<double>(text.size()) / 1e6);
  std::printf("  first key (parses the file):        %8.2f ms\n", first);
  std::printf("  the grid's seven keys, unchanged:   %8.2f ms\n", grid);
  std::printf("  seven keys after a rewrite:         %8.2f ms\n", after_write);
  fs::remove_all(dir);
  return 0;
}
