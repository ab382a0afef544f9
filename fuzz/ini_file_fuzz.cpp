// The host's INI files: any file read key by key, then one key written. The
// written key reads back as written, every other key of the file keeps its
// value, and the host's own settings come out of any WENDAHOST.INI.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_board.h"
#include "platform/services/host_settings.h"
#include "platform/storage/ini_file.h"

namespace {
// The names before '=' of the file's first lines: the keys worth reading.
std::vector<std::string> candidate_keys(std::string_view text) {
  std::vector<std::string> keys;
  size_t at = 0;
  while (at < text.size() && keys.size() < 8) {
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      std::string_view name = line.substr(0, equals);
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
      if (!name.empty()) keys.emplace_back(name);
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return keys;
}

// Letter case ignored, as the INI files' keys are.
bool same_key(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text = fuzz::text_of(data, size);
  fuzz::reset_board();
  fuzz::put_file("WENDAHOST.INI", text);
  platform::HostSettings settings = platform::read_host_settings(fuzz::board());
  (void)settings;

  std::filesystem::path file = fuzz::board() / "FUZZ.INI";
  fuzz::put_file("FUZZ.INI", text);
  std::vector<std::string> keys = candidate_keys(text);
  keys.push_back("Select");
  std::vector<std::string> before;
  for (const std::string &key : keys) before.push_back(platform::ini_read_value(file, key));
  // Read twice, the second time from what the host keeps of the file.
  for (size_t i = 0; i < keys.size(); ++i) FUZZ_CHECK(platform::ini_read_value(file, keys[i]) == before[i]);

  const std::string written_key = "FuzzKey", written = "Fuzz value 7";
  if (!platform::ini_write_value(file, written_key, written)) return 0;
  FUZZ_CHECK(platform::ini_read_value(file, written_key) == written);
  for (size_t i = 0; i < keys.size(); ++i)
    if (!same_key(keys[i], written_key)) FUZZ_CHECK(platform::ini_read_value(file, keys[i]) == before[i]);
  return 0;
}
