// The browser port's certificate and key files, any bytes in them: the
// input's first half is the certificate file, the rest the key file. The
// check never takes a pair it cannot use, says which file is wrong when it
// refuses, and gives names only for a pair it takes.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_board.h"
#include "platform/transport/web_tls.h"

namespace {
// The two files' folder, the process's own for the run, gone with it.
struct Folder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("wenda-tls-fuzz-" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};
const std::filesystem::path &folder() {
  static const Folder dir;
  return dir.path;
}

void write(const std::filesystem::path &file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text = fuzz::text_of(data, size);
  std::string cert = (folder() / "cert.pem").string(), key = (folder() / "key.pem").string();
  write(cert, text.substr(0, size / 2));
  write(key, text.substr(size / 2));
  std::vector<std::string> names = {"left over"};
  std::string said = platform::check_web_tls(cert, key, names);
  if (!said.empty()) {
    FUZZ_CHECK(names.empty());
    FUZZ_CHECK(said.find("WebTlsCert=") != std::string::npos || said.find("WebTlsKey=") != std::string::npos);
  }
  return 0;
}
