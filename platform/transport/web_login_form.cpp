// The console login's cookie and form.
#include "platform/transport/web_login_form.h"

#include <cctype>

namespace platform {
namespace {
// One %XX or + of a form field.
std::string url_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      // Only a % with two hex digits after it is decoded; a stray one, as in "50%" or "%zz", stays
      // as it is. The check also means stoi below always gets two valid digits and cannot throw.
      // "a%3Db" gives "a=b".
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The cookie's attributes: never for scripts, never sent from another site.
std::string cookie_attributes(bool secure) {
  return std::string("; Path=/console; HttpOnly; SameSite=Strict") + (secure ? "; Secure" : "");
}
}  // namespace

// "a=1; wenda_console=TOKEN; b=2" -> TOKEN.
std::string console_token_of_cookies(std::string_view cookies) {
  // The = belongs to the match, so a cookie whose name merely begins the same way is not taken for
  // this one.
  std::string wanted = std::string(kConsoleCookie) + "=";
  size_t at = 0;
  while (at < cookies.size()) {
    size_t end = cookies.find(';', at);
    std::string_view part = cookies.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // substr clamps its length, so a part shorter than the wanted name just fails to match. The
    // first match wins, and an empty value looks the same as no cookie.
    if (part.substr(0, wanted.size()) == wanted) return std::string(part.substr(wanted.size()));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return "";
}

// The token for the browser to keep.
std::string console_session_cookie(const std::string &token, int max_age_s, bool secure) {
  // The token goes in unescaped, so it must hold no semicolon: console_token_of_cookies would end
  // it there.
  return std::string(kConsoleCookie) + "=" + token + "; Max-Age=" + std::to_string(max_age_s) +
         cookie_attributes(secure);
}

// The token withdrawn.
std::string console_cleared_cookie(bool secure) {
  // A browser replaces a cookie only when name and path agree, so the attributes come from the
  // same helper that set it.
  return std::string(kConsoleCookie) + "=; Max-Age=0" + cookie_attributes(secure);
}

// name=value&name=value, each decoded.
std::map<std::string, std::string> parse_form(std::string_view body) {
  std::map<std::string, std::string> fields;
  size_t at = 0;
  // With <=, a body ending in & makes one more round on an empty part, which is skipped; substr
  // accepts a start equal to the size.
  while (at <= body.size()) {
    size_t end = body.find('&', at);
    std::string_view part = body.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    size_t eq = part.find('=');
    // Splitting comes before decoding, so %26 and %3D inside a value remain data. A part without =
    // becomes a name with an empty value, and a repeated name keeps its last value.
    if (!part.empty()) fields[url_decode(part.substr(0, eq))] = eq == std::string_view::npos ? "" : url_decode(part.substr(eq + 1));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return fields;
}

}  // namespace platform
