// The platform's folders are layers, lowest first; a file may include its
// own layer and those below it, never one above. An arrow pointing up is how
// cycles start (the bottom needing the top to build), so each is a failure
// naming the file, the line and the two layers. chat/ and config/ see only
// host/ and shared/; platform/ never includes the modules it loads.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>

namespace {
constexpr std::array<std::string_view, 9> kLayers = {"base",    "terminal", "transport", "storage", "console",
                                                     "services", "call",     "board",     "door"};

// The rank of a platform folder, or -1 for one the order does not know.
int layer_rank(std::string_view folder) {
  for (size_t i = 0; i < kLayers.size(); ++i)
    if (kLayers[i] == folder) return static_cast<int>(i);
  return -1;
}

// Every quoted include of the sources below one top folder, with its file and line.
template <typename Visit>
void each_include(const char *top, Visit visit) {
  static const std::regex include(R"re(^\s*#\s*include\s+"([a-z_]+)/(?:([a-z_]+)/)?[^"]+")re");
  std::filesystem::path root = std::filesystem::path(WENDA_SOURCE_DIR) / top;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    for (int n = 1; std::getline(in, line); ++n)
      if (std::regex_search(line, m, include)) visit(entry.path(), n, m[1].str(), m[2].str());
  }
}

TEST(Layers, PlatformIncludesPointOnlyDown) {
  int seen = 0;
  std::filesystem::path platform = std::filesystem::path(WENDA_SOURCE_DIR) / "platform";
  each_include("platform", [&](const std::filesystem::path &file, int n, const std::string &top,
                               const std::string &folder) {
    ++seen;
    std::string from = std::filesystem::relative(file, platform).begin()->string();
    int own = layer_rank(from);
    EXPECT_GE(own, 0) << file.string() << ": platform/" << from << " has no place in the layer order";
    if (top == "chat" || top == "config") ADD_FAILURE() << file.string() << ":" << n << " includes the module " << top;
    if (top != "platform") return;
    int to = layer_rank(folder);
    EXPECT_GE(to, 0) << file.string() << ":" << n << ": platform/" << folder << " has no place in the layer order";
    EXPECT_LE(to, own) << file.string() << ":" << n << ": " << from << " includes " << folder << ", a layer above it";
  });
  EXPECT_GT(seen, 0);
}

TEST(Layers, ModulesSeeOnlyTheHostTableAndSharedFormats) {
  for (const char *top : {"chat", "config", "shared"})
    each_include(top, [&](const std::filesystem::path &file, int n, const std::string &to, const std::string &) {
      bool allowed = to == "host" || to == "shared" || to == top;
      EXPECT_TRUE(allowed) << file.string() << ":" << n << " includes " << to;
    });
}
}  // namespace
