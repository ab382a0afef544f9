// Small helpers of the tests that read what a process left behind: a file's
// whole text, and a wait that polls for a condition instead of sleeping.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/base/board_files.h"

// The whole text of a file, or "" when there is none.
inline std::string slurp(const std::filesystem::path &path) { return platform::read_file(path).value_or(""); }

// Poll until test holds or about half a minute has passed.
template <typename Test>
bool eventually(Test test) {
  for (int i = 0; i < 300; ++i) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return test();
}
