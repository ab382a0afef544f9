// Which hosts the board answers to, and which pages may open its WebSockets.
// A page on a name the attacker owns that resolves to this machine (DNS
// rebinding) is the page's own origin to the browser, so a Host header is
// taken only when it names the board: its listening address or the address
// the connection came in on, localhost, the hosts of WebOrigins= and, under
// TLS, the certificate's names. Then, of the pages: A browser names the page a
// socket is opened from in its Origin header; only the board's own page
// (the scheme and the Host the browser asked for) and the origins a
// setting adds (WebOrigins=, blank- or comma-separated) are let in, so
// that no other site a caller or the sysop visits can speak for them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The host part of a Host header or an origin's authority, as names compare:
// no scheme, port, path or brackets, lower case, no final dot.
std::string web_host_name(std::string_view host);
// The names the board answers to, besides the connection's own address.
std::vector<std::string> board_host_names(const std::string &listen_host, const std::vector<std::string> &origins,
                                          const std::vector<std::string> &certificate_names);
// Whether a request's Host names the board: one of own, or local (the
// address the connection came in on). No Host is no browser's: allowed.
bool web_host_allowed(std::string_view host, const std::vector<std::string> &own, std::string_view local);
// The origins of a WebOrigins= value.
std::vector<std::string> parse_web_origins(std::string_view setting);
// Whether a socket opened from origin may talk to the board served as host
// (the Host header) over https (tls) or http. An empty origin is no browser's:
// allowed only when missing_ok.
bool web_origin_allowed(std::string_view origin, std::string_view host, bool tls,
                        const std::vector<std::string> &extra, bool missing_ok);

}  // namespace platform
