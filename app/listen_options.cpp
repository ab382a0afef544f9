// Listener options of the live commands.
#include "app/listen_options.h"

#include "platform/transport/web_origin.h"
#include "platform/transport/web_tls.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "app/board_setup.h"

namespace app {

// Options first; an option given empty turns its way off.
WaysIn ways_in(const platform::HostSettings &settings, const std::string &listen, bool ssh_given,
               const std::string &ssh_listen, bool web_given, const std::string &web_listen) {
  WaysIn w;
  // Telnet has no "given" flag: an empty --listen falls back to Listen=, and its may_be_off of
  // false keeps the refusal text from offering to turn it off. For SSH and the browser the flag
  // decides, so --ssh-listen "" leaves the text empty even when the settings name an address.
  w.telnet = {"telnet", "Listen", "--listen", listen.empty() ? settings.listen : listen, false};
  w.ssh = {"ssh", "SshListen", "--ssh-listen", ssh_given ? ssh_listen : settings.ssh_listen, true};
  w.web = {"web", "WebListen", "--web-listen", web_given ? web_listen : settings.web_listen, true};
  return w;
}

// Parsed, or told why not.
std::optional<std::vector<platform::ListenAddress>> listen_addresses(const WayIn &way) {
  // The refusal is printed here, so a caller that gets nothing back only has to choose its exit
  // status.
  auto addresses = platform::parse_listen_addresses(way.text);
  if (!addresses)
    std::cerr << "wendahost: " << way.setting << " wants HOST:PORT with a numeric IPv4 address or [IPV6]:PORT "
              << "(several separated by commas), not " << way.text << "\n";
  return addresses;
}

// Systemd's sockets for the way, else its own.
std::vector<platform::Listening> open_way(const WayIn &way, const WaysIn &all, int &status) {
  // status is written on failure alone; a caller sets it beforehand and reads it when the returned
  // list is empty.
  auto addresses = listen_addresses(way);
  if (!addresses) {
    status = 2;
    return {};
  }
  std::vector<platform::ListenAddress> elsewhere;
  for (const WayIn *other : {&all.telnet, &all.ssh, &all.web}) {
    if (other->name == way.name) continue;
    // Parsed directly and not through listen_addresses, so a malformed address of another way is
    // left out without a message. It does not stop this way from opening.
    auto theirs = platform::parse_listen_addresses(other->text);
    if (theirs) elsewhere.insert(elsewhere.end(), theirs->begin(), theirs->end());
  }
  std::string error;
  std::vector<platform::Listening> listeners = platform::open_listeners(way.name, *addresses, elsewhere, error);
  if (listeners.empty()) {
    std::cerr << "wendahost: " << listen_refusal(error, way.setting, way.option, way.may_be_off) << "\n";
    status = 1;
  }
  return listeners;
}

// Each address as it is written.
std::string listen_text(const std::vector<platform::Listening> &listeners) {
  std::string text;
  for (const platform::Listening &l : listeners)
    text += (text.empty() ? "" : ", ") + platform::host_port(l.address.host, l.address.port);
  return text;
}

// The error, then what to change.
std::string listen_refusal(const std::string &error, const std::string &setting, const std::string &option,
                           bool may_be_off) {
  // The error comes without its final period, which is added here. Only its text is at hand, so a
  // busy port is recognised by finding the system's own wording for EADDRINUSE in it.
  std::string text = error + ".\n";
  // The demo's board and the package's service both listen on the default ports.
  if (error.find(std::strerror(EADDRINUSE)) != std::string::npos)
    text += "Another program holds it: a board of the package's service (systemctl status wendahost) and one\n"
            "started by hand or by scripts/demo.sh take the same default ports; while one holds them the\n"
            "other's start is refused, and the service tries again every 2 seconds until they are free.\n";
  // For SSH this reads "SshListen= in WENDAHOST.INI or --ssh-listen HOST:PORT". The text ends
  // without a newline; the callers add their own.
  text += "Choose another address with " + setting + "= in WENDAHOST.INI or " + option + " HOST:PORT";
  if (may_be_off) text += "; an empty one (" + setting + "= or " + option + " \"\") turns it off";
  return text + ".";
}

// Each port of a board not made yet, tried before anything of it is made.
bool new_board_ports_free(const std::filesystem::path &sysdir, const std::string &listen, const std::string &ssh,
                          bool ssh_given, const std::string &web, bool web_given) {
  if (board_made(sysdir)) return true;
  // Default-constructed settings stand in for WENDAHOST.INI, which is not read for a board still
  // to be made.
  platform::HostSettings defaults;
  struct Way {
    std::string text, setting, option;
    bool may_be_off;
  };
  // The same choice between option and setting as in ways_in. The two must stay in step, or the
  // ports tried here would differ from those opened later.
  const Way ways[] = {{listen.empty() ? defaults.listen : listen, "Listen", "--listen", false},
                      {ssh_given ? ssh : defaults.ssh_listen, "SshListen", "--ssh-listen", true},
                      {web_given ? web : defaults.web_listen, "WebListen", "--web-listen", true}};
  for (const Way &way : ways) {
    // An empty text is a way turned off, so there is no port to try.
    if (way.text.empty()) continue;
    auto addresses = platform::parse_listen_addresses(way.text);
    if (!addresses) continue;  // told as the command reads its options
    for (const platform::ListenAddress &address : *addresses) {
      std::string error;
      // The telnet listener serves to try the SSH and browser addresses too, since only getting
      // the port matters here. The result is not kept: open_way binds again later and has its own
      // refusal if another program took the port in between.
      if (platform::TelnetListener::open(address, error)) continue;
      std::cerr << "wendahost: " << listen_refusal(error, way.setting, way.option, way.may_be_off)
                << "\nNothing of the new board was made.\n";
      return false;
    }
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
  // With a board in /srv/board, "cert.pem" becomes /srv/board/cert.pem and "/etc/cert.pem" stays
  // as it is. An empty name must stay empty: joined to the folder it would become a path, and a
  // certificate nobody set would look as if one were given.
  auto in_board = [&sysdir](const std::string &file) {
    return file.empty() || std::filesystem::path(file).is_absolute() ? file : (sysdir / file).string();
  };
  platform::WebOptions options;
  options.tls_cert = in_board(settings.web_tls_cert);
  options.tls_key = in_board(settings.web_tls_key);
  options.origins = platform::parse_web_origins(settings.web_origins);
  return options;
}

// Checked as the gateway will check them, but before anything starts.
bool web_tls_usable(const platform::WebOptions &options) {
  std::vector<std::string> names;
  // The check fills names, which nothing here needs; an empty error is its sign of success.
  std::string error = platform::check_web_tls(options.tls_cert, options.tls_key, names);
  if (!error.empty()) std::cerr << "wendahost: " << error << ".\n";
  return error.empty();
}

// SCHEME://HOST:PORT/.
std::string web_url(const platform::ListenAddress &address, int port, const platform::WebOptions &options) {
  // The port is an argument of its own, and the one inside address is not looked at; the caller
  // decides which port the browser is told.
  return std::string(options.tls() ? "https" : "http") + "://" + platform::host_port(address.host, port) + "/";
}

}  // namespace app
