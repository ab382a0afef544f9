// Which pages may open the board's WebSockets. A browser names the page a
// socket is opened from in its Origin header; only the board's own page
// (the scheme and the Host the browser asked for) and the origins a
// setting adds (WebOrigins=, blank- or comma-separated) are let in, so
// that no other site a caller or the sysop visits can speak for them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The origins of a WebOrigins= value.
std::vector<std::string> parse_web_origins(std::string_view setting);
// Whether a socket opened from origin may talk to the board served as host
// (the Host header) over https (tls) or http. An empty origin is no browser's:
// allowed only when missing_ok.
bool web_origin_allowed(std::string_view origin, std::string_view host, bool tls,
                        const std::vector<std::string> &extra, bool missing_ok);

}  // namespace platform
