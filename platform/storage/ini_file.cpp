// INI keys through SimpleIni, saved by atomic replacement because its own
// SaveFile truncates the file in place.
#include "platform/storage/ini_file.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include "platform/services/system_tree.h"

namespace platform {

// Read one key of the unnamed section.
std::string ini_read_value(const std::filesystem::path &file, const std::string &key) {
  CSimpleIniA ini;
  std::error_code ec;
  // SimpleIni sizes its buffer from the file: only a plain file may be handed to it.
  if (!std::filesystem::is_regular_file(file, ec) || ini.LoadFile(file.c_str()) < 0) return {};
  const char *value = ini.GetValue("", key.c_str(), "");
  return value ? value : "";
}

// Write one key of the unnamed section.
bool ini_write_value(const std::filesystem::path &file, const std::string &key, const std::string &value) {
  CSimpleIniA ini;
  std::error_code ec;
  if (std::filesystem::exists(file, ec) &&
      (!std::filesystem::is_regular_file(file, ec) || ini.LoadFile(file.c_str()) < 0))
    return false;
  ini.SetValue("", key.c_str(), value.c_str());
  std::string text;
  if (ini.Save(text) < 0) return false;
  return replace_file(file, text);
}

}  // namespace platform
