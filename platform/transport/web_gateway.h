// The browser's way in: one HTTP listener through libwebsockets that serves
// the terminal page from a folder on disk and carries each caller's stream
// on a WebSocket (binary messages: the bytes; text messages: the window
// size as JSON). libwebsockets runs on the gateway's own thread; each
// caller is relayed to the node over a socket pair (relay_line.h). A process
// that forks runs the gateway in a process of its own instead
// (web_gateway_process.h).
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/transport/caller_queue.h"
#include "platform/transport/caller_source.h"
#include "platform/transport/telnet_server.h"

struct lws_context;

namespace platform {

struct WebLimits {
  size_t most_message = 65536;   // a longer WebSocket message ends the connection
  size_t most_unsent = 1 << 20;  // a browser that takes no more than this behind is dropped
};

// The page's folder beside the executable (build/web), else PREFIX/share/wendahost/web of an install.
std::filesystem::path default_web_folder();

class WebGate : public CallerSource {
 public:
  static std::unique_ptr<WebGate> open(const ListenAddress &address, const std::filesystem::path &page_folder,
                                       const WebLimits &limits, std::string &error);
  ~WebGate() override;
  int port() const { return port_; }
  int fd() const override { return queue_.fd(); }
  std::unique_ptr<CallerLine> take() override { return queue_.take(); }
  std::vector<std::string> take_notes() override { return queue_.take_notes(); }
  // The next caller's relay descriptor, for a call process to make its own
  // line on (RelayedLine); -1 when none waits.
  int take_relay();
  struct Impl;  // what the libwebsockets callbacks reach
  WebGate();

 private:
  CallerQueue queue_;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace platform
