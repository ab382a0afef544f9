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

// "https://[::1]:8080/x" and "[::1]:8080" are both "::1".
std::string web_host_name(std::string_view host) {
  size_t scheme = host.find("://");
  if (scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    host = close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
  } else if (host.find(':') == host.rfind(':')) {
    host = host.substr(0, host.find(':'));  // one colon: a port; more: a bare IPv6 address
  }
  std::string name(host);
  while (!name.empty() && name.back() == '.') name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// Its own address (a wildcard names none), localhost, and the names it was given.
std::vector<std::string> board_host_names(const std::string &listen_host, const std::vector<std::string> &origins,
                                          const std::vector<std::string> &certificate_names) {
  std::vector<std::string> names = {"localhost"};
  std::string own = web_host_name(listen_host);
  if (!own.empty() && own != "0.0.0.0" && own != "::") names.push_back(own);
  for (const std::string &origin : origins) names.push_back(web_host_name(origin));
  for (const std::string &name : certificate_names) names.push_back(web_host_name(name));
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  return names;
}

// One of the names, or the address the connection reached.
bool web_host_allowed(std::string_view host, const std::vector<std::string> &own, std::string_view local) {
  if (host.empty()) return true;
  std::string name = web_host_name(host);
  if (name.empty()) return false;
  if (!local.empty() && name == web_host_name(std::string("[") + std::string(local) + "]")) return true;
  for (const std::string &o : own) {
    if (o == name) return true;
    // A certificate's "*.example.org" stands for one label more, as TLS takes it.
    if (o.size() > 2 && o.rfind("*.", 0) == 0 && name.size() > o.size() - 1 &&
        name.compare(name.size() - (o.size() - 1), o.size() - 1, o, 1) == 0 &&
        name.find('.') == name.size() - (o.size() - 1))
      return true;
  }
  return false;
}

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
