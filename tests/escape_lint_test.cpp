// The modules' texts are full of colour bytes written as hex escapes. A hex
// escape takes every hex digit that follows it, so "\x03Enter" is the one
// byte 0x3E and the text silently loses its colour; such literals must be
// split ("\x03" "Enter"). This scan finds any escape followed by a third
// hex digit in the module sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {
TEST(ModuleTexts, NoHexEscapeRunsIntoTheNextLetter) {
  const std::regex swallowed(R"(\\x[0-9a-fA-F]{3})");
  int files = 0;
  for (const char *folder : {"host", "shared", "chat", "config", "platform", "app"}) {
    std::filesystem::path root = std::filesystem::path(WENDA_SOURCE_DIR) / folder;
    if (!std::filesystem::exists(root)) continue;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n)
        if (std::regex_search(line, swallowed)) ADD_FAILURE() << entry.path().string() << ":" << n << ": " << line;
    }
  }
  EXPECT_GT(files, 0);
}
}  // namespace
