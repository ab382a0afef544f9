// The console's login over HTTP: any form body, Cookie header and Origin a
// client may send. The form's fields come back decoded, a token taken from
// the cookies never carries a cookie's separator, and an Origin is let in
// only when it is the page's own. The last third is also a Host header: it
// is the board's only when its name is one of the board's own names.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_board.h"
#include "platform/transport/web_login_form.h"
#include "platform/transport/web_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text = fuzz::text_of(data, size);
  // The form, the cookies and the origin are the input's thirds.
  std::string_view form = text.substr(0, size / 3), cookies = text.substr(size / 3, size / 3),
                   origin = text.substr(2 * (size / 3));
  for (const auto &[name, value] : platform::parse_form(form)) FUZZ_CHECK(name.size() + value.size() <= form.size());
  std::string token = platform::console_token_of_cookies(cookies);
  FUZZ_CHECK(token.find(';') == std::string::npos);
  FUZZ_CHECK(token.size() <= cookies.size());
  const std::string host = "board.example:8080";
  bool allowed = platform::web_origin_allowed(origin, host, false, {}, false);
  std::string key(origin);
  while (!key.empty() && key.back() == '/') key.pop_back();
  for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  FUZZ_CHECK(allowed == (key == "http://" + host));
  const std::vector<std::string> own = {"localhost", "board.example", "127.0.0.1"};
  std::string name = platform::web_host_name(origin);
  for (char c : name) FUZZ_CHECK(!(c >= 'A' && c <= 'Z') && c != '/');
  FUZZ_CHECK(name.empty() || name.back() != '.');
  bool named = platform::web_host_allowed(origin, own, "");
  FUZZ_CHECK(named == (origin.empty() || (!name.empty() && std::find(own.begin(), own.end(), name) != own.end())));
  return 0;
}
