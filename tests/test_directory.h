// A fresh directory for each test, named after the test and the process.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// tag-TESTNAME-PID in the temporary folder, made empty.
inline std::filesystem::path fresh_test_directory(const std::string &tag) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              (tag + "-" + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                               std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
