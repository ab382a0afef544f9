// The platform's folders are layers, lowest first; a file may include its
// own layer and those below it, never one above. An arrow pointing up is how
// cycles start (the bottom needing the top to build), so each is a failure
// naming the file, the line and the two layers. chat/ and config/ see only
// host/ and shared/; platform/ never includes the modules it loads.
// platform/ARCHITECTURE.md tells the same order and names files by path:
// a path that moved or went away fails here, so the page stays true.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// One include as the compiler finds it: the file it names, below the
// source root (top folder and, under platform/, the layer), or a system
// header (top empty, name as written).
struct Include {
  std::string top, folder, name;
};

// Where an include leads: quoted forms are looked up beside the file first,
// then from the source root (as the build's include folder has it); angle
// forms from the source root, else they are the system's.
Include resolve_include(const std::filesystem::path &file, char quote, const std::string &name) {
  namespace fs = std::filesystem;
  const fs::path root = fs::weakly_canonical(fs::path(WENDA_SOURCE_DIR));
  std::vector<fs::path> tries;
  if (quote == '"') tries.push_back(file.parent_path() / name);
  tries.push_back(root / name);
  for (const fs::path &candidate : tries) {
    std::error_code ec;
    if (!fs::exists(candidate, ec)) continue;
    fs::path relative = fs::weakly_canonical(candidate).lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return {"..", "", relative.string()};
    auto part = relative.begin();
    Include found{part->string(), "", relative.string()};
    if (found.top == "platform" && ++part != relative.end() && std::next(part) != relative.end())
      found.folder = part->string();
    return found;
  }
  return {"", "", name};
}

// Every include of the sources below one top folder (.cpp, .c, .h and the
// .inc pieces they pull in), with its file and line, resolved.
template <typename Visit>
void each_include(const char *top, Visit visit) {
  static const std::regex include(R"re(^\s*#\s*include\s*([<"])([^">]+)[">])re");
  std::filesystem::path root = std::filesystem::path(WENDA_SOURCE_DIR) / top;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".c" && ext != ".h" && ext != ".inc") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    for (int n = 1; std::getline(in, line); ++n)
      if (std::regex_search(line, m, include)) visit(entry.path(), n, resolve_include(entry.path(), m[1].str()[0], m[2]));
  }
}

// The C library's headers: all the system a module's code may include.
bool c_library_header(const std::string &name) {
  static const std::array<std::string_view, 18> kHeaders = {
      "assert.h", "ctype.h",  "errno.h",  "float.h",  "inttypes.h", "limits.h", "math.h",   "stdarg.h", "stdbool.h",
      "stddef.h", "stdint.h", "stdio.h",  "stdlib.h", "string.h",   "time.h",   "wchar.h",  "wctype.h", "iso646.h"};
  return std::find(kHeaders.begin(), kHeaders.end(), name) != kHeaders.end();
}

TEST(Layers, PlatformIncludesPointOnlyDown) {
  int seen = 0;
  std::filesystem::path platform = std::filesystem::path(WENDA_SOURCE_DIR) / "platform";
  each_include("platform", [&](const std::filesystem::path &file, int n, const Include &to) {
    ++seen;
    std::string from = std::filesystem::relative(file, platform).begin()->string();
    int own = layer_rank(from);
    EXPECT_GE(own, 0) << file.string() << ": platform/" << from << " has no place in the layer order";
    if (to.top == "chat" || to.top == "config" || to.top == "..")
      ADD_FAILURE() << file.string() << ":" << n << " includes " << to.name;
    if (to.top != "platform") return;
    int rank = layer_rank(to.folder);
    EXPECT_GE(rank, 0) << file.string() << ":" << n << ": " << to.name << " has no place in the layer order";
    EXPECT_LE(rank, own) << file.string() << ":" << n << ": " << from << " includes " << to.folder
                         << ", a layer above it";
  });
  EXPECT_GT(seen, 0);
}

// The modules, and the interface and formats they are built from, include
// the host table, the shared formats, their own folder and the C library:
// nothing of the platform and no C++ library, whose objects a call ended
// under a module would never destroy.
TEST(Layers, ModulesSeeOnlyTheHostTableAndSharedFormats) {
  for (const char *top : {"chat", "config", "shared", "host"})
    each_include(top, [&](const std::filesystem::path &file, int n, const Include &to) {
      bool own = to.top == top;
      bool allowed = own || to.top == "host" || (to.top == "shared" && std::string(top) != "host");
      if (to.top.empty()) allowed = c_library_header(to.name) || (std::string(top) == "shared");
      EXPECT_TRUE(allowed) << file.string() << ":" << n << " includes " << to.name;
    });
}

// The lint's own reading of include forms: each that once slipped past it.
TEST(Layers, EveryIncludeFormIsResolved) {
  namespace fs = std::filesystem;
  fs::path base = fs::path(WENDA_SOURCE_DIR) / "platform/base/clock.h";
  struct {
    char quote;
    const char *name;
    const char *top, *folder;
  } cases[] = {
      {'"', "../call/login.h", "platform", "call"},
      {'<', "platform/board/board.h", "platform", "board"},
      {'"', "platform/services/node.h", "platform", "services"},
      {'"', "../../host/host.h", "host", ""},
      {'<', "string.h", "", ""},
  };
  for (const auto &c : cases) {
    Include got = resolve_include(base, c.quote, c.name);
    EXPECT_EQ(got.top, c.top) << c.name;
    EXPECT_EQ(got.folder, c.folder) << c.name;
  }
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
// The README's layout row gives the layers in the same order.
TEST(ArchitecturePage, TheReadmeListsTheLayersInTheSameOrder) {
  static const std::regex layer("`([a-z]+)/` \\(");
  std::istringstream lines(slurp(std::filesystem::path(WENDA_SOURCE_DIR) / "README.md"));
  std::vector<std::string> listed;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| `platform/` |", 0) != 0) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), layer), end; it != end; ++it) listed.push_back((*it)[1]);
  }
  EXPECT_EQ(listed, std::vector<std::string>(kLayers.begin(), kLayers.end()));
}
}  // namespace
