// Listener options of the live commands.
#include "app/listen_options.h"

#include "platform/transport/web_origin.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "app/board_setup.h"

namespace app {

// The address of a listener option; nothing (told why) when it is not one.
std::optional<platform::ListenAddress> listen_address(const std::string &what, const std::string &text) {
  auto address = platform::parse_listen_address(text);
  if (!address) std::cerr << "wendahost: " << what << " wants HOST:PORT with a numeric IPv4 address, not " << text << "\n";
  return address;
}

// The telnet listener at --listen, else at the setting.
std::unique_ptr<platform::TelnetListener> open_telnet_listener(const std::string &option, const std::string &setting,
                                                               platform::ListenAddress &address, int &status) {
  auto parsed = listen_address("--listen", option.empty() ? setting : option);
  if (!parsed) {
    status = 2;
    return nullptr;
  }
  address = *parsed;
  std::string error;
  auto listener = platform::TelnetListener::open(address, error);
  if (!listener) {
    std::cerr << "wendahost: " << listen_refusal(error, "Listen", "--listen", false) << "\n";
    status = 1;
  }
  return listener;
}

// The error, then what to change.
std::string listen_refusal(const std::string &error, const std::string &setting, const std::string &option,
                           bool may_be_off) {
  std::string text = error + ".\n";
  // The demo's board and the package's service both listen on the default ports.
  if (error.find(std::strerror(EADDRINUSE)) != std::string::npos)
    text += "Another program holds it: a board of the package's service (systemctl status wendahost) and one\n"
            "started by hand or by scripts/demo.sh take the same default ports; while one holds them the\n"
            "other's start is refused, and the service tries again every 2 seconds until they are free.\n";
  text += "Choose another address with " + setting + "= in WENDAHOST.INI or " + option + " HOST:PORT";
  if (may_be_off) text += "; an empty one (" + setting + "= or " + option + " \"\") turns it off";
  return text + ".";
}

// Bind and let go.
bool port_free(const platform::ListenAddress &address, const std::string &setting, const std::string &option,
               const std::string &what) {
  std::string error;
  if (platform::TelnetListener::open(address, error)) return true;
  std::cerr << "wendahost: " << listen_refusal(error + " (" + what + ")", setting, option, true) << "\n";
  return false;
}

// Each port of a board not made yet, tried before anything of it is made.
bool new_board_ports_free(const std::filesystem::path &sysdir, const std::string &listen, const std::string &ssh,
                          bool ssh_given, const std::string &web, bool web_given) {
  if (board_made(sysdir)) return true;
  platform::HostSettings defaults;
  struct Way {
    std::string text, setting, option;
    bool may_be_off;
  };
  const Way ways[] = {{listen.empty() ? defaults.listen : listen, "Listen", "--listen", false},
                      {ssh_given ? ssh : defaults.ssh_listen, "SshListen", "--ssh-listen", true},
                      {web_given ? web : defaults.web_listen, "WebListen", "--web-listen", true}};
  for (const Way &way : ways) {
    if (way.text.empty()) continue;
    auto address = platform::parse_listen_address(way.text);
    if (!address) continue;  // told as the command reads its options
    std::string error;
    if (platform::TelnetListener::open(*address, error)) continue;
    std::cerr << "wendahost: " << listen_refusal(error, way.setting, way.option, way.may_be_off)
              << "\nNothing of the new board was made.\n";
    return false;
  }
  return true;
}

// The board's SSH host key, made on first use.
std::shared_ptr<platform::SshHostKey> ssh_host_key(const std::filesystem::path &sysdir) {
  std::string error;
  std::shared_ptr<platform::SshHostKey> key =
      platform::SshHostKey::load_or_create(platform::ssh_host_key_file(sysdir), error);
  if (!key) std::cerr << "wendahost: " << error << "\n";
  return key;
}

// The settings of the browser's port.
platform::WebOptions web_options(const std::filesystem::path &sysdir, const platform::HostSettings &settings) {
  auto in_board = [&sysdir](const std::string &file) {
    return file.empty() || std::filesystem::path(file).is_absolute() ? file : (sysdir / file).string();
  };
  platform::WebOptions options;
  options.tls_cert = in_board(settings.web_tls_cert);
  options.tls_key = in_board(settings.web_tls_key);
  options.origins = platform::parse_web_origins(settings.web_origins);
  return options;
}

// SCHEME://HOST:PORT/.
std::string web_url(const platform::ListenAddress &address, int port, const platform::WebOptions &options) {
  return std::string(options.tls() ? "https" : "http") + "://" + address.host + ":" + std::to_string(port) + "/";
}

}  // namespace app
