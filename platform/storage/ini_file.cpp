// INI keys through SimpleIni, saved by atomic replacement because its own
// SaveFile truncates the file in place. A file is parsed once and again only
// when it changed: a module reads many keys of one file (the paging-hours
// grid alone reads seven), and a large hand-made file must not be parsed
// for each of them.
#include "platform/storage/ini_file.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/base/board_files.h"

namespace platform {
namespace {
// What tells that a file changed: another file renamed over it, or written in place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileIdentity &) const = default;
};

struct CachedIni {
  FileIdentity identity;
  std::shared_ptr<const CSimpleIniA> ini;
};

// The identity of a regular file; nothing for anything else.
std::optional<FileIdentity> identity_of(const std::filesystem::path &file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                      st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                      st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

// Parse a file; nothing when it cannot be read (a FIFO or device reads as missing).
std::unique_ptr<CSimpleIniA> parse(const std::filesystem::path &file) {
  std::optional<std::string> text = read_file(file);
  if (!text) return nullptr;
  auto ini = std::make_unique<CSimpleIniA>();
  if (ini->LoadData(text->data(), text->size()) < 0) return nullptr;
  return ini;
}

std::mutex g_cache_lock;
std::map<std::string, CachedIni> g_cache;  // by path; a board has a handful of INI files
constexpr size_t kCachedFiles = 64;

// The parsed file, from the cache while its identity holds.
std::shared_ptr<const CSimpleIniA> cached(const std::filesystem::path &file) {
  std::optional<FileIdentity> id = identity_of(file);
  std::lock_guard<std::mutex> hold(g_cache_lock);
  if (!id) {
    g_cache.erase(file.string());
    return nullptr;
  }
  auto it = g_cache.find(file.string());
  if (it != g_cache.end() && it->second.identity == *id) return it->second.ini;
  std::shared_ptr<const CSimpleIniA> ini = parse(file);
  if (!ini) return nullptr;
  // A file changed while it was read is parsed again at the next read.
  if (identity_of(file) != id) return ini;
  if (g_cache.size() >= kCachedFiles) g_cache.clear();
  g_cache[file.string()] = {*id, ini};
  return ini;
}

// Whether SimpleIni would lose part of a value: it trims blanks at either end
// on reading. A value already in quotes is quoted again, so that unquoting
// gives it back whole.
bool needs_quotes(const std::string &value) {
  if (value.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (blank(value.front()) || blank(value.back())) return true;
  return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

// A value as the file stores it.
std::string stored_form(const std::string &value) { return needs_quotes(value) ? '"' + value + '"' : value; }

// A stored value as written: only the quotes stored_form adds are taken off,
// so values of older files, quotes and all, read as they always did.
std::string written_form(const std::string &stored) {
  if (stored.size() < 2 || stored.front() != '"' || stored.back() != '"') return stored;
  std::string inner = stored.substr(1, stored.size() - 2);
  return needs_quotes(inner) ? inner : stored;
}
}  // namespace

// Read one key of the unnamed section.
std::string ini_read_value(const std::filesystem::path &file, const std::string &key) {
  std::shared_ptr<const CSimpleIniA> ini = cached(file);
  if (!ini) return {};
  const char *value = ini->GetValue("", key.c_str(), "");
  return written_form(value ? value : "");
}

// Look for a key of the unnamed section.
bool ini_has_key(const std::filesystem::path &file, const std::string &key) {
  CSimpleIniA ini;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec) || ini.LoadFile(file.c_str()) < 0) return false;
  return ini.GetValue("", key.c_str(), nullptr) != nullptr;
}

// Write one key of the unnamed section.
bool ini_write_value(const std::filesystem::path &file, const std::string &key, const std::string &value) {
  std::error_code ec;
  // A fresh read, not the cache: another node may have written the file a moment ago.
  std::unique_ptr<CSimpleIniA> ini = std::filesystem::exists(file, ec) ? parse(file) : std::make_unique<CSimpleIniA>();
  if (!ini) return false;
  ini->SetValue("", key.c_str(), stored_form(value).c_str());
  std::string text;
  if (ini->Save(text) < 0) return false;
  return replace_file(file, text);
}

}  // namespace platform
