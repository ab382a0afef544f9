// What both of the browser's WebSockets (the caller's and the sysop's
// console) do the same way with libwebsockets: read a request's header,
// check the page's Origin, send one message whole, and cut what they send
// into frames of one size.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <libwebsockets.h>

namespace platform {

// The most bytes of one frame sent to a browser.
constexpr size_t kMostFrame = 16384;

// A request header ("" when missing).
std::string web_header(lws *wsi, lws_token_indexes token);
// Whether a request names the board as its Host (web_origin.h): hosts are
// the board's names, the connection's own address counts too.
bool web_request_host_ok(lws *wsi, const std::vector<std::string> &hosts);
// Whether the WebSocket being opened asks for the board by name and comes
// from a page allowed to open it; under TLS, only over TLS.
bool web_socket_origin_ok(lws *wsi, bool tls, const std::vector<std::string> &hosts,
                          const std::vector<std::string> &origins, bool missing_ok);
// One WebSocket message whole (binary or text); false when it did not all go.
bool web_socket_send(lws *wsi, std::string_view bytes, bool binary);

}  // namespace platform
