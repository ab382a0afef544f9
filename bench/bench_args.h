// A benchmark's command line: positional whole numbers, each with a default,
// and --help. A word that is not a number stops the program with its usage
// rather than running a full bench with a zero where the word was.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace bench {

// The numbers given, defaults for those left out; exits on --help (0) or a bad word (2).
inline std::vector<long> numbers_or_exit(int argc, char **argv, const char *usage, std::initializer_list<long> defaults) {
  std::vector<long> out(defaults);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s", usage);
      std::exit(0);
    }
    char *end = nullptr;
    long value = std::strtol(argv[i], &end, 10);
    if (argv[i][0] == '\0' || *end != '\0' || value <= 0 || static_cast<size_t>(i) > out.size()) {
      std::fprintf(stderr, "%s: %s: not a whole number above zero in its place\n%s", argv[0], argv[i], usage);
      std::exit(2);
    }
    out[static_cast<size_t>(i - 1)] = value;
  }
  return out;
}

}  // namespace bench
