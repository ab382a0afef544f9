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

#include "platform/transport/web_checks.h"
#include "platform/transport/web_console_port.h"

namespace platform {

constexpr char kConsoleHttpProtocol[] = "wenda-console-http";

struct WebConsoleGate {
  WebConsoleDesk *desk = nullptr;  // null: no console on this port
  BackgroundChecks *checks = nullptr;  // where the logins' passwords are checked
  std::string refusal;             // why not, said on /console
  std::string folder;              // the page's folder
  bool tls = false;
  std::vector<std::string> origins;  // pages besides our own that may open the socket
  std::vector<std::string> hosts;    // the names the board answers to (web_origin.h)
  size_t most_message = 65536, most_unsent = 1 << 20;
};

// A request whose Host is not the board's is answered with a refusal, and
// true; false when it may go on.
bool refuse_foreign_host(lws *wsi, const WebConsoleGate &gate);
// The console's protocols, each pointing at gate.
void add_console_protocols(std::vector<lws_protocols> &protocols, WebConsoleGate &gate);

}  // namespace platform
