// The browser's gateway in a process of its own, for a process that forks
// (the board): libwebsockets runs threads, and a process with threads must
// not fork. The gateway process serves the page and the WebSockets; each
// caller's relay end (relay_line.h) comes over to this process through a
// local socket, one descriptor a message, ready for a call process to make
// its RelayedLine on. The gateway ends when this side closes its socket or
// dies, so it never outlives its board.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/transport/telnet_server.h"
#include "platform/transport/web_gateway.h"

namespace platform {

class WebGatewayProcess {
 public:
  // What makes the sysop's console desk, called in the gateway's process.
  using ConsoleMaker = std::function<std::unique_ptr<WebConsoleDesk>()>;
  // Fork the gateway, which serves on the listening sockets, and wait until
  // it does; null with the reason when it cannot. Every other descriptor of
  // this process but standard input, output and error is closed in it;
  // then make_console, when given, makes the console the port serves (options.console).
  static std::unique_ptr<WebGatewayProcess> start(const std::vector<Listening> &listeners,
                                                  const std::filesystem::path &page_folder, const WebLimits &limits,
                                                  std::string &error, const WebOptions &options = {},
                                                  const ConsoleMaker &make_console = {});
  // Closing the socket ends the gateway; a gateway slow to go is killed.
  ~WebGatewayProcess();
  WebGatewayProcess(const WebGatewayProcess &) = delete;
  WebGatewayProcess &operator=(const WebGatewayProcess &) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Polls readable while a caller's relay end waits (or when the gateway is gone).
  int fd() const { return control_; }
  // The next caller's relay end; -1 with errno EAGAIN when none waits, EPIPE once the gateway is gone.
  int take_relay();
  // Have the gateway read its certificate and key again (SIGHUP); what it
  // made of them comes in take_notes(), read along with the relays.
  void reload();
  std::vector<std::string> take_notes();

 private:
  WebGatewayProcess(pid_t pid, int control, int port) : pid_(pid), control_(control), port_(port) {}

  pid_t pid_;
  int control_;
  int port_;
  std::vector<std::string> notes_;
};

}  // namespace platform
