// The HTTP pieces of the console's login: the session's cookie (HttpOnly,
// SameSite=Strict, Secure under TLS, for /console only) and the login form.
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace platform {

constexpr char kConsoleCookie[] = "wenda_console";

// The console cookie's token in a Cookie header ("" when there is none).
std::string console_token_of_cookies(std::string_view cookies);
// The Set-Cookie value that hands the browser its token, and one that takes it away.
std::string console_session_cookie(const std::string &token, int max_age_s, bool secure);
std::string console_cleared_cookie(bool secure);
// The fields of a form sent as application/x-www-form-urlencoded.
std::map<std::string, std::string> parse_form(std::string_view body);

}  // namespace platform
