// The sysop's console on the browser's port: /console (the login form, or
// the console page for a live session), /console/login and /console/logout
// (forms), /console/melody.wav (the page melody), and the WebSocket of the
// subprotocol wenda-console, which relays one console (web_console_port.h)
// per browser. The gateway adds these protocols to its own.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <libwebsockets.h>

#include "platform/transport/web_console_port.h"

namespace platform {

constexpr char kConsoleHttpProtocol[] = "wenda-console-http";

struct WebConsoleGate {
  WebConsoleDesk *desk = nullptr;  // null: no console on this port
  std::string refusal;             // why not, said on /console
  std::string folder;              // the page's folder
  bool tls = false;
  std::vector<std::string> origins;  // pages besides our own that may open the socket
  size_t most_message = 65536, most_unsent = 1 << 20;
};

// A request header ("" when missing).
std::string web_header(lws *wsi, lws_token_indexes token);
// Whether the WebSocket being opened comes from a page allowed to open it.
bool web_socket_origin_ok(lws *wsi, bool tls, const std::vector<std::string> &origins, bool missing_ok);
// One WebSocket message whole (binary or text); false when it did not all go.
bool web_socket_send(lws *wsi, std::string_view bytes, bool binary);
// The console's protocols, each pointing at gate.
void add_console_protocols(std::vector<lws_protocols> &protocols, WebConsoleGate &gate);

}  // namespace platform
