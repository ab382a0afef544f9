// The WebSockets' Origin check.
#include "platform/transport/web_origin.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {
// An origin as browsers compare it: letter case ignored, no trailing slash.
std::string origin_key(std::string_view origin) {
  std::string key(origin);
  while (!key.empty() && key.back() == '/') key.pop_back();
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key;
}
}  // namespace

// Words of the setting, blanks or commas between them.
std::vector<std::string> parse_web_origins(std::string_view setting) {
  std::vector<std::string> origins;
  std::string word;
  for (char c : std::string(setting) + " ") {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!word.empty()) origins.push_back(origin_key(word));
      word.clear();
    } else {
      word += c;
    }
  }
  return origins;
}

// The page's own origin, or one the sysop added.
bool web_origin_allowed(std::string_view origin, std::string_view host, bool tls,
                        const std::vector<std::string> &extra, bool missing_ok) {
  if (origin.empty()) return missing_ok;
  std::string key = origin_key(origin);
  if (!host.empty() && key == origin_key(std::string(tls ? "https://" : "http://") + std::string(host))) return true;
  return std::find(extra.begin(), extra.end(), key) != extra.end();
}

}  // namespace platform
