// The manual pages are written once (packaging/man/*.md) and must keep up
// with the program: every sub-command `wendahost --help` lists has its
// entry in wendahost(1), every key the host reads from WENDAHOST.INI has
// its entry in wendahost.ini(5) with its default and when it is read, the
// README's reference names the same, and the built pages render cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/live_node.h"
#include "tests/test_waits.h"

namespace {
namespace fs = std::filesystem;


// Every first group of pattern's matches in text.
std::set<std::string> matches(const std::string &text, const std::regex &pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    found.insert((*it)[1]);
  return found;
}

const fs::path kSource = WENDA_SOURCE_DIR;

// The sub-commands in the program's own help.
std::set<std::string> sub_commands() {
  std::string help = live::run_command(live::wendahost() + " --help");
  return matches(help.substr(help.find("ubcommands:")), std::regex(R"(\n  ([a-z]+) )"));
}

TEST(ManualPages, EverySubCommandHasItsEntryInThePageAndTheReadme) {
  std::string page = slurp(kSource / "packaging/man/wendahost.1.md");
  std::string readme = slurp(kSource / "README.md");
  std::set<std::string> commands = sub_commands();
  ASSERT_GE(commands.size(), 10u);
  std::set<std::string> entries = matches(page, std::regex(R"(\n\*\*wendahost ([a-z]+)\*\*)"));
  EXPECT_EQ(entries, commands) << "wendahost(1) has an entry for each sub-command, and for no other";
  for (const std::string &command : commands)
    EXPECT_NE(readme.find("`wendahost " + command), std::string::npos) << "README.md names wendahost " << command;
}

TEST(ManualPages, EveryKeyHasItsDefaultAndWhenItIsRead) {
  std::string page = slurp(kSource / "packaging/man/wendahost.ini.5.md");
  std::string readme = slurp(kSource / "README.md");
  std::regex read_key(R"re(ini_(?:read_value|has_key)\([a-z_]+, "([A-Za-z0-9]+)"\))re");
  std::set<std::string> keys = matches(slurp(kSource / "platform/services/host_settings.cpp"), read_key);
  keys.insert("Area");  // Area1, Area2, ...: platform/services/node_messages.cpp
  ASSERT_GE(keys.size(), 15u);
  std::regex entry(R"(\n\*\*([A-Za-z0-9]+)\*\*(?:_N_)?=[^\n]*\n: ([^\n]*(?:\n  [^\n]*)*))");
  std::set<std::string> documented;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), entry); it != std::sregex_iterator(); ++it) {
    std::string key = (*it)[1], text = (*it)[2];
    documented.insert(key);
    EXPECT_NE(text.find("Default: "), std::string::npos) << key << " has no default in wendahost.ini(5)";
    EXPECT_TRUE(text.find("Read live.") != std::string::npos || text.find("Read at start.") != std::string::npos)
        << key << " does not say when it is read";
    EXPECT_NE(readme.find("`" + key), std::string::npos) << "README.md names " << key;
  }
  EXPECT_EQ(documented, keys) << "wendahost.ini(5) has an entry for each key the host reads, and for no other";
}

// The README's two lists of when a key counts (live, or from the next
// start) say of each key what wendahost.ini(5) says.
TEST(ManualPages, TheReadmeSaysWhenEachKeyCountsAsThePageDoes) {
  std::string page = slurp(kSource / "packaging/man/wendahost.ini.5.md");
  std::string readme = slurp(kSource / "README.md");
  std::regex entry(R"(\n\*\*([A-Za-z0-9]+)\*\*(?:_N_)?=[^\n]*\n: ([^\n]*(?:\n  [^\n]*)*))");
  std::set<std::string> live_in_page, at_start_in_page;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), entry); it != std::sregex_iterator(); ++it)
    ((*it)[2].str().find("Read live.") != std::string::npos ? live_in_page : at_start_in_page).insert((*it)[1]);
  auto listed = [&readme](const std::string &start) {
    std::smatch m;
    std::regex list("\n- " + start + "[^\n]*(?:\n  [^\n]*)*");
    return std::regex_search(readme, m, list) ? matches(m.str(), std::regex("`([A-Z][A-Za-z0-9]+)`"))
                                              : std::set<std::string>();
  };
  EXPECT_EQ(listed("Read live"), live_in_page);
  EXPECT_EQ(listed("Read at start"), at_start_in_page);
}

// What the build made of the sources: groff reads them without a warning.
TEST(ManualPages, BuiltPagesRenderWithoutWarnings) {
  for (const char *page : {"wendahost.1", "wendahost.ini.5"}) {
    fs::path built = fs::path(WENDA_BUILD_DIR) / "man" / page;
    ASSERT_TRUE(fs::exists(built)) << built << " was not built (go-md2man, from scripts/deps.sh)";
    std::string warnings = live::run_command("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l " +
                                             live::quote(built.string()) + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings, "") << page;
    std::string text = live::run_command("LC_ALL=C.UTF-8 MANWIDTH=80 man -l " + live::quote(built.string()));
    EXPECT_EQ(text.find("@PROJECT_VERSION@"), std::string::npos) << "the version is filled in";
  }
}

}  // namespace
