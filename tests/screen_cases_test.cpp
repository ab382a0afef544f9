// Every file in tests/cases is a suite of screen cases.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/case_runner.h"

namespace {
// Runs each .case file in tests/cases as a test of its own, with case_files supplying the paths
// and case_name the test names.
class CaseFile : public testing::TestWithParam<std::string> {};

TEST_P(CaseFile, AllCasesHold) {
  int count = 0;
  auto failures = cases::run_case_file(GetParam(), &count);
  // Without this, a file that yields no cases would pass.
  EXPECT_GT(count, 0) << "no cases in " << GetParam();
  for (const auto &f : failures) ADD_FAILURE() << f.where << ": " << f.what;
}

std::vector<std::string> case_files() {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(std::string(WENDA_SOURCE_DIR) + "/tests/cases"))
    if (e.path().extension() == ".case") out.push_back(e.path().string());
  // Directory order is unspecified; sorting keeps the test order stable.
  std::sort(out.begin(), out.end());
  return out;
}

// GoogleTest accepts only letters, digits and underscores here, so a-b.case becomes a_b; names
// must stay unique after that.
std::string case_name(const testing::TestParamInfo<std::string> &info) {
  std::string stem = std::filesystem::path(info.param).stem().string();
  for (char &c : stem)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return stem;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseFile, testing::ValuesIn(case_files()), case_name);
}  // namespace
