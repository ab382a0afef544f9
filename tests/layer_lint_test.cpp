// The platform's folders are layers, lowest first; a file may include its
// own layer and those below it, never one above. An arrow pointing up is how
// cycles start (the bottom needing the top to build), so each is a failure
// naming the file, the line and the two layers. chat/ and config/ see only
// host/ and shared/; platform/ never includes the modules it loads.
// platform/ARCHITECTURE.md tells the same order and names files by path:
// a path that moved or went away fails here, so the page stays true.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_waits.h"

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
const std::filesystem::path kArchitecturePage = std::filesystem::path(WENDA_SOURCE_DIR) / "platform/ARCHITECTURE.md";

// Whether a backquoted text of the page names a file or folder of the
// repository: a lower-case folder path, or a name with a source file's
// ending. Board files (BOARD.SOCK, NODE1/WENDA.INI) are upper case; code
// (Board::add_listener, --keys) has characters no path here has.
bool names_repository_path(const std::string &text) {
  static const std::regex shape(R"(^[A-Za-z0-9_][A-Za-z0-9_.*/-]*$)");
  static const std::regex source_file(R"(\.(cpp|h|md|txt|sh|js|json|case)$)");
  if (!std::regex_match(text, shape)) return false;
  return (text.find('/') != std::string::npos && std::islower(static_cast<unsigned char>(text[0]))) ||
         std::regex_search(text, source_file);
}

// The paths the page names: in backquotes, and in its diagrams those that
// begin with a folder of the repository.
std::vector<std::string> architecture_page_paths(const std::string &page) {
  static const std::regex quoted("`([^`]+)`");
  static const std::regex drawn(R"((?:^|[\s(])([a-z][a-z_]*/[A-Za-z0-9_./*-]*))");
  std::vector<std::string> paths;
  std::istringstream lines(page);
  bool in_diagram = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) {
      in_diagram = !in_diagram;
      continue;
    }
    for (std::sregex_iterator it(line.begin(), line.end(), in_diagram ? drawn : quoted), end; it != end; ++it) {
      std::string text = (*it)[1];
      std::string top = text.substr(0, text.find('/'));
      bool path = in_diagram ? std::filesystem::is_directory(std::filesystem::path(WENDA_SOURCE_DIR) / top)
                             : names_repository_path(text);
      if (path) paths.push_back(text);
    }
  }
  return paths;
}

// Whether a path of the repository is there; a * in its last name matches
// as in the shell, and at least one file must match.
bool repository_has(const std::string &path) {
  std::filesystem::path full = std::filesystem::path(WENDA_SOURCE_DIR) / path;
  if (path.find('*') == std::string::npos) return std::filesystem::exists(full);
  std::filesystem::path folder = full.parent_path();
  std::string pattern = full.filename().string();
  if (!std::filesystem::is_directory(folder)) return false;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (fnmatch(pattern.c_str(), entry.path().filename().c_str(), 0) == 0) return true;
  return false;
}

TEST(ArchitecturePage, NamesOnlyFilesAndFoldersThatExist) {
  std::string page = slurp(kArchitecturePage);
  ASSERT_FALSE(page.empty()) << kArchitecturePage.string();
  std::vector<std::string> paths = architecture_page_paths(page);
  EXPECT_GT(paths.size(), 60u) << "the page's paths are no longer found as backquoted text";
  for (const std::string &path : paths) EXPECT_TRUE(repository_has(path)) << "platform/ARCHITECTURE.md names " << path;
}

TEST(ArchitecturePage, ListsTheLayersInTheLintsOrder) {
  static const std::regex row(R"(^\| [^`|]*\| `platform/([a-z_]+)/` \|)");
  std::vector<std::string> listed;
  std::istringstream lines(slurp(kArchitecturePage));
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, m, row)) listed.push_back(m[1]);
  EXPECT_EQ(listed, std::vector<std::string>(kLayers.begin(), kLayers.end()));
}
}  // namespace
