// What the fuzz targets share: a board of `wendahost init` defaults that a
// target damages one file of, module runs on a node of that board with a
// script of keys, and the check that turns a broken promise into a finding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "platform/services/node.h"

// A promise the code under test broke: a finding, as a sanitizer report would be.
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : fuzz::fail(#condition, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] void fail(const char *what, const char *file, int line);

// The fuzzed bytes as a text.
inline std::string_view text_of(const uint8_t *data, size_t size) {
  return {reinterpret_cast<const char *>(data), size};
}

// This process's board, fresh from the defaults before each use.
const std::filesystem::path &board();
void reset_board();
// Put a file below the board (its folders made), replacing what was there.
void put_file(std::string_view relative, std::string_view bytes);

// The entries of the two modules, linked into the targets that run them.
extern "C" int wendachat_main(int argc, char **argv, const HostOperationTable *host, HostValueBlock *values);
extern "C" int wendacfg_main(int argc, char **argv, const HostOperationTable *host, HostValueBlock *values);

// One scripted call of a module on the board as it stands, on a virtual
// clock that starts on Tuesday 2026-12-22 at 14:30.
struct ModuleRun {
  HostModuleMain entry;
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> keys;
  std::function<void(platform::NodeSetup &)> setup;  // changes to the default call, or empty
  std::function<void(platform::Node &)> after;       // looks at the node when the call is over
  platform::KeyFeed *feed = nullptr;                 // keys of the target's own, instead of keys
};
platform::Node::End run_module(const ModuleRun &run);

// Run a body as the module of one call, so that its Host* calls reach a node
// of the board; keys as ModuleRun's.
platform::Node::End run_body(std::function<void()> body, const std::vector<std::string> &keys = {},
                             std::function<void(platform::Node &)> after = {}, platform::KeyFeed *feed = nullptr);

}  // namespace fuzz
