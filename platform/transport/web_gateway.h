// The browser's way in: one HTTP listener through libwebsockets that serves
// the terminal page from a folder on disk and carries each caller's stream
// on a WebSocket (binary messages: the bytes; text messages: the window
// size as JSON), and the sysop's console (web_console_gate.h), over https
// and wss when the settings name a certificate. libwebsockets runs on the
// gateway's own thread; each caller is relayed to the node over a socket
// pair (relay_line.h). A process that forks runs the gateway in a process
// of its own instead (web_gateway_process.h).
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/inherited_sockets.h"
#include "platform/transport/telnet_server.h"
#include "platform/transport/web_console_port.h"

struct lws_context;

namespace platform {

struct WebLimits {
  size_t most_message = 65536;   // a longer WebSocket message ends the connection
  size_t most_unsent = 1 << 20;  // a browser that takes no more than this behind is dropped
  // A WebSocket silent this long is pinged; one that has not answered for
  // twice as long is gone (a browser answers pings by itself).
  int ping_seconds = 30;
};

// What else the port serves, as the board's settings say.
struct WebOptions {
  std::string tls_cert, tls_key;     // PEM files: https and wss; empty: plain http
  std::vector<std::string> origins;  // pages besides the board's own that may open its sockets
  WebConsoleDesk *console = nullptr;  // the sysop's console at /console; null: none
  // Both PEM files given: the page is served over https and wss.
  bool tls() const { return !tls_cert.empty() && !tls_key.empty(); }
};

// Why the console cannot be offered on this address, "" when it can: without
// TLS only a loopback address (behind a proxy that adds it) keeps the sysop's
// password and session off the network in clear.
std::string console_refusal(const std::vector<ListenAddress> &addresses, const WebOptions &options);

// The page's folder beside the executable (build/web), else PREFIX/share/wendahost/web of an install.
std::filesystem::path default_web_folder();

class WebGate {
 public:
  static std::unique_ptr<WebGate> open(const ListenAddress &address, const std::filesystem::path &page_folder,
                                       const WebLimits &limits, std::string &error,
                                       const WebOptions &options = {});
  // The same on sockets that listen already (bound here or passed by
  // systemd), which the gate owns from here on, failed or not.
  static std::unique_ptr<WebGate> open(std::vector<Listening> listeners, const std::filesystem::path &page_folder,
                                       const WebLimits &limits, std::string &error, const WebOptions &options = {});
  ~WebGate();
  int port() const { return port_; }
  // Readable while a caller waits.
  int fd() const;
  // The next caller's relay descriptor, for a call process to make its own
  // line on (RelayedLine); -1 when none waits.
  int take_relay();
  // Read the certificate and key again (a renewed pair), callers staying
  // on; a pair that cannot serve keeps the old one. What happened, for the
  // log; "" without TLS.
  std::string reload_tls();
  struct Impl;  // what the libwebsockets callbacks reach
  WebGate();

 private:
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace platform
