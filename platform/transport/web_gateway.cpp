// HTTP and WebSocket callers through libwebsockets.
#include "platform/transport/web_gateway.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <libwebsockets.h>
#include <nlohmann/json.hpp>

#include "platform/base/own_program.h"
#include "platform/transport/relay_line.h"
#include "platform/transport/tls_files.h"
#include "platform/transport/web_console_gate.h"
#include "platform/transport/web_origin.h"
#include "platform/transport/web_socket.h"
#include "platform/transport/web_tls.h"

namespace platform {
namespace {
constexpr char kCallerProtocol[] = "wenda-caller";
constexpr char kRelayProtocol[] = "wenda-relay";
constexpr char kListenProtocol[] = "wenda-listen";
// What the browser's xterm.js is to the node: an xterm in UTF-8.
constexpr char kBrowserTerminal[] = "xterm-256color";

// One WebSocket caller: the relay's end on this side and what waits to go out.
struct Session {
  lws *socket = nullptr;
  lws *relay = nullptr;
  int relay_fd = -1;
  std::string unsent, message;  // bytes for the browser; a text message arriving in pieces
  size_t message_size = 0;
  bool hang_up = false;  // the node closed its end: close once the unsent bytes are out
};

// The relays of callers who came, from the gateway's thread to whoever
// takes them; a pipe readable while one waits.
class RelayQueue {
 public:
  RelayQueue() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~RelayQueue() {
    for (int fd : relays_) ::close(fd);
    for (int fd : pipe_)
      if (fd >= 0) ::close(fd);
  }
  RelayQueue(const RelayQueue &) = delete;
  RelayQueue &operator=(const RelayQueue &) = delete;
  int fd() const { return pipe_[0]; }
  // A caller's relay end.
  void push(int relay) {
    std::lock_guard lock(mutex_);
    relays_.push_back(relay);
    wake();
  }
  // The next relay, -1 when none waits; the pipe stays readable while more do.
  int take() {
    std::lock_guard lock(mutex_);
    char buffer[64];
    while (::read(pipe_[0], buffer, sizeof buffer) > 0) {
    }
    if (relays_.empty()) return -1;
    int relay = relays_.front();
    relays_.erase(relays_.begin());
    if (!relays_.empty()) wake();
    return relay;
  }

 private:
  void wake() {
    char byte = 1;
    if (::write(pipe_[1], &byte, 1) < 0) {
    }  // full: it is readable already
  }

  int pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<int> relays_;
};
}  // namespace

// The gateway's state as its thread and callbacks share it.
struct WebGate::Impl {
  RelayQueue queue;
  WebLimits limits;
  std::string folder;
  lws_context *context = nullptr;
  lws_vhost *vhost = nullptr;
  std::atomic<bool> stop{false};
  lws_http_mount mount{}, console_mount{};
  std::vector<lws_protocols> protocols;
  WebConsoleGate console;
  std::unique_ptr<BackgroundChecks> checks;  // the console's password checks, off the loop
  std::string cert, key;
  lws_retry_bo_t idle{};  // the pings of a silent socket
  // A reload of the certificate asked from another thread, done on the gateway's own.
  std::mutex reload_mutex;
  std::condition_variable reload_done;
  bool reload_asked = false;
  std::optional<std::string> reload_result;
  int reserve_fd = -1;  // let go of when no descriptor is left, to turn a caller away
};

namespace {
// The gateway behind a connection.
WebGate::Impl &gate_of(lws *wsi) {
  return *static_cast<WebGate::Impl *>(lws_context_user(lws_get_context(wsi)));
}

// The session a WebSocket's user pointer holds.
Session *&session_of(void *user) { return *static_cast<Session **>(user); }

// A new caller: a relay pair, one end watched here, the other to the node.
int caller_opened(lws *wsi, void *user) {
  WebGate::Impl &gate = gate_of(wsi);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  std::string peer = peer_of_socket(lws_get_socket_fd(wsi));
  auto *s = new Session;
  s->socket = wsi;
  s->relay_fd = pair[0];
  session_of(user) = s;
  relay_send(pair[0], RelayMessage::Peer, peer);
  relay_send(pair[0], RelayMessage::Terminal, kBrowserTerminal);
  lws_sock_file_fd_type fd;
  fd.filefd = pair[0];
  s->relay = lws_adopt_descriptor_vhost(gate.vhost, LWS_ADOPT_RAW_FILE_DESC, fd, kRelayProtocol, wsi);
  if (!s->relay) {  // the pair's end is closed by the failed adoption
    ::close(pair[1]);
    return -1;
  }
  lws_set_opaque_user_data(s->relay, s);
  gate.queue.push(pair[1]);
  return 0;
}

// Text messages tell the window: {"cols": N, "rows": N}; anything else is ignored.
void caller_control(Session &s) {
  nlohmann::json j = nlohmann::json::parse(s.message, nullptr, false);
  if (!j.is_object() || !j.contains("cols") || !j.contains("rows") || !j["cols"].is_number_integer() ||
      !j["rows"].is_number_integer())
    return;
  relay_send(s.relay_fd, RelayMessage::Window,
             std::to_string(j["cols"].get<int>()) + " " + std::to_string(j["rows"].get<int>()));
}

// A piece of a message from the browser; a message beyond the limit ends the connection.
int caller_received(lws *wsi, Session &s, const char *in, size_t len) {
  WebGate::Impl &gate = gate_of(wsi);
  if (lws_is_first_fragment(wsi)) {
    s.message.clear();
    s.message_size = 0;
  }
  s.message_size += len;
  if (s.message_size > gate.limits.most_message) {
    static const char why[] = "message too big";
    lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, (unsigned char *)why, sizeof why - 1);
    return -1;
  }
  if (lws_frame_is_binary(wsi)) {  // keys: on to the node as they come
    if (len && !relay_send(s.relay_fd, RelayMessage::Data, std::string_view(in, len))) return -1;
    return 0;
  }
  s.message.append(in, len);
  if (lws_is_final_fragment(wsi)) caller_control(s);
  return 0;
}

// Send what waits for the browser, a frame at a time.
int caller_writable(lws *wsi, Session &s) {
  if (!s.unsent.empty()) {
    size_t n = std::min(s.unsent.size(), kMostFrame);
    if (!web_socket_send(wsi, std::string_view(s.unsent).substr(0, n), true)) return -1;
    s.unsent.erase(0, n);
    if (!s.unsent.empty() || s.hang_up) lws_callback_on_writable(wsi);
    return 0;
  }
  if (s.hang_up) {
    lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
    return -1;
  }
  return 0;
}

// The browser's connection: HTTP is the mount's, the WebSocket ours.
int caller_callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t len) {
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {  // a browser's page from another site is refused
      const WebConsoleGate &gate = gate_of(wsi).console;
      return web_socket_origin_ok(wsi, gate.tls, gate.hosts, gate.origins, true) ? 0 : 1;
    }
    case LWS_CALLBACK_ESTABLISHED: return caller_opened(wsi, user);
    case LWS_CALLBACK_RECEIVE:
      return session_of(user) ? caller_received(wsi, *session_of(user), static_cast<const char *>(in), len) : -1;
    case LWS_CALLBACK_SERVER_WRITEABLE: return session_of(user) ? caller_writable(wsi, *session_of(user)) : -1;
    case LWS_CALLBACK_CLOSED:
      if (Session *s = session_of(user)) {
        if (s->relay) lws_set_opaque_user_data(s->relay, nullptr);
        delete s;
        session_of(user) = nullptr;
      }
      return 0;
    default: return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

// One packet from the node: its bytes join what waits for the browser; a
// browser too far behind is hung up. recv's result.
ssize_t relay_take_packet(lws *wsi, Session &s) {
  char buffer[kMostRelayBody + 1];  // a message type and a body
  ssize_t n = ::recv(lws_get_socket_fd(wsi), buffer, sizeof buffer, MSG_DONTWAIT);
  if (n <= 0) return n;
  if (buffer[0] == static_cast<char>(RelayMessage::Data)) s.unsent.append(buffer + 1, static_cast<size_t>(n - 1));
  if (s.unsent.size() > gate_of(wsi).limits.most_unsent) s.unsent.clear(), s.hang_up = true;
  return n;
}

// The relay's end: bytes from the node for the browser, or the node hanging up.
int relay_callback(lws *wsi, lws_callback_reasons reason, void *, void *, size_t) {
  auto *s = static_cast<Session *>(lws_get_opaque_user_data(wsi));
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return 1;  // the node's side is never a browser's socket
    case LWS_CALLBACK_RAW_RX_FILE: {
      if (!s) return -1;
      ssize_t n = relay_take_packet(wsi, *s);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
      if (n <= 0) return -1;  // the node closed its end
      lws_callback_on_writable(s->socket);
      return 0;
    }
    case LWS_CALLBACK_RAW_CLOSE_FILE:
      if (s) {
        // A node that said its last and hung up at once (the busy line): what it said still goes out.
        while (!s->hang_up && relay_take_packet(wsi, *s) > 0) {
        }
        s->relay = nullptr;
        s->hang_up = true;
        lws_callback_on_writable(s->socket);
      }
      return 0;
    default: return 0;
  }
}

// The page's files: asked for by the board's own names only. A WebSocket
// that names no protocol lands here and is refused.
int page_callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t len) {
  switch (reason) {
    case LWS_CALLBACK_FILTER_HTTP_CONNECTION: return refuse_foreign_host(wsi, gate_of(wsi).console) ? 1 : 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return 1;
    default: return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

// A listening socket of ours (bound here or passed by systemd) that
// libwebsockets polls: each caller waiting is handed to it as an HTTP
// connection, over TLS when the port has a certificate.
int listen_callback(lws *wsi, lws_callback_reasons reason, void *, void *, size_t) {
  if (reason != LWS_CALLBACK_RAW_RX_FILE) return 0;
  WebGate::Impl &gate = gate_of(wsi);
  int listen_fd = lws_get_socket_fd(wsi);
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && gate.reserve_fd >= 0) {
      // No descriptor left: the waiting caller is let go, or the socket would stay readable and spin the loop.
      ::close(gate.reserve_fd);
      fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) ::close(fd);
      gate.reserve_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      continue;
    }
    if (fd < 0) return 0;  // EAGAIN: every caller waiting is taken
    lws_sock_file_fd_type socket;
    socket.sockfd = fd;
    int type = LWS_ADOPT_HTTP | LWS_ADOPT_SOCKET | (gate.console.tls ? LWS_ADOPT_ALLOW_SSL : 0);
    lws_adopt_descriptor_vhost(gate.vhost, static_cast<lws_adoption_type>(type), socket, nullptr, nullptr);
  }
}

// On the gateway's thread: the certificate and key read again when asked.
// A pair that cannot serve leaves the one in use as it is: libwebsockets
// would load the certificate before it finds the key wrong.
void reload_if_asked(WebGate::Impl &impl) {
  std::lock_guard<std::mutex> lock(impl.reload_mutex);
  if (!impl.reload_asked) return;
  impl.reload_asked = false;
  std::string problem = tls_files_problem(impl.cert, impl.key);
  if (!problem.empty()) {
    impl.reload_result = "The browser page keeps its certificate: " + problem;
  } else if (lws_tls_cert_updated(impl.context, impl.cert.c_str(), impl.key.c_str(), nullptr, 0, nullptr, 0) != 0) {
    impl.reload_result = "The browser page keeps its certificate: libwebsockets did not take " + impl.cert;
  } else {
    impl.reload_result = "The browser page serves the certificate " + impl.cert + " as read now";
  }
  impl.reload_done.notify_all();
}

// Quiet: libwebsockets' own notices stay off the sysop's console.
void quiet_log(int, const char *) {}
}  // namespace

// The folder the build fills with the page and xterm.js, or where an install put it.
std::filesystem::path default_web_folder() { return own_program_folder("web", "share/wendahost/web"); }

// Loopback, or TLS.
std::string console_refusal(const std::vector<ListenAddress> &addresses, const WebOptions &options) {
  if (options.tls()) return "";
  for (const ListenAddress &a : addresses)
    if (!loopback_host(a.host))
      return "The sysop's console is offered only over TLS (WebTlsCert= and WebTlsKey=) or on a loopback address "
             "(behind a reverse proxy that adds TLS); this page listens on " + bracketed_host(a.host) + " without TLS.";
  return "";
}

WebGate::WebGate() : impl_(std::make_unique<Impl>()) {}

// Bind, then serve.
std::unique_ptr<WebGate> WebGate::open(const ListenAddress &address, const std::filesystem::path &page_folder,
                                       const WebLimits &limits, std::string &error,
                                       const WebOptions &options) {
  int fd = listen_on(address, error);
  if (fd < 0) {
    error += " for the browser page";
    return nullptr;
  }
  ListenAddress bound = address;
  bound.port = bound_port(fd);
  return open(std::vector<Listening>{{fd, bound}}, page_folder, limits, error, options);
}

// Serve on the gateway's thread until destroyed.
std::unique_ptr<WebGate> WebGate::open(std::vector<Listening> listeners, const std::filesystem::path &page_folder,
                                       const WebLimits &limits, std::string &error, const WebOptions &options) {
  auto close_all = [&listeners] {
    for (const Listening &l : listeners) ::close(l.fd);
  };
  std::error_code unreadable;  // a folder this user may not look into is no page either, not a crash
  if (!std::filesystem::is_regular_file(page_folder / "index.html", unreadable)) {
    error = "no terminal page in " + page_folder.string() + " (build it first)";
    close_all();
    return nullptr;
  }
  std::vector<ListenAddress> addresses;
  for (const Listening &l : listeners) addresses.push_back(l.address);
  std::vector<std::string> certificate_names;
  error = check_web_tls(options.tls_cert, options.tls_key, certificate_names);
  if (!error.empty()) {
    close_all();
    return nullptr;
  }
  auto gate = std::make_unique<WebGate>();
  Impl &impl = *gate->impl_;
  impl.limits = limits;
  impl.folder = page_folder.string();
  impl.reserve_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  impl.mount.mountpoint = "/";
  impl.mount.mountpoint_len = 1;
  impl.mount.origin = impl.folder.c_str();
  impl.mount.def = "index.html";
  impl.mount.origin_protocol = LWSMPRO_FILE;
  impl.cert = options.tls_cert;
  impl.key = options.tls_key;
  impl.console.tls = options.tls();
  impl.console.origins = options.origins;
  for (const ListenAddress &a : addresses)
    for (std::string &name : board_host_names(a.host, options.origins, certificate_names))
      impl.console.hosts.push_back(std::move(name));
  impl.console.folder = impl.folder;
  impl.console.most_message = limits.most_message;
  impl.console.most_unsent = limits.most_unsent;
  impl.console.refusal = console_refusal(addresses, options);
  if (!options.console) impl.console.refusal = "This port offers no sysop's console.";
  impl.console.desk = impl.console.refusal.empty() ? options.console : nullptr;
  if (impl.console.desk) {
    impl.checks = std::make_unique<BackgroundChecks>();
    impl.console.checks = impl.checks.get();
  }
  // /console is ours; the rest of the folder is the caller's page.
  impl.console_mount.mountpoint = "/console";
  impl.console_mount.mountpoint_len = 8;
  impl.console_mount.origin = kConsoleHttpProtocol;
  impl.console_mount.origin_protocol = LWSMPRO_CALLBACK;
  impl.console_mount.mount_next = nullptr;
  impl.mount.mount_next = &impl.console_mount;
  impl.protocols.push_back({"http", page_callback, 0, 0, 0, nullptr, 0});
  impl.protocols.push_back({kCallerProtocol, caller_callback, sizeof(Session *), 4096, 0, nullptr, 0});
  impl.protocols.push_back({kRelayProtocol, relay_callback, 0, 0, 0, nullptr, 0});
  impl.protocols.push_back({kListenProtocol, listen_callback, 0, 0, 0, nullptr, 0});
  add_console_protocols(impl.protocols, impl.console);
  impl.protocols.push_back({nullptr, nullptr, 0, 0, 0, nullptr, 0});
  lws_set_log_level(LLL_ERR, quiet_log);
  lws_context_creation_info info{};
  // The sockets are ours (IPv4, IPv6, several, or systemd's); libwebsockets listens on none of its own.
  info.port = CONTEXT_PORT_NO_LISTEN_SERVER;
  info.protocols = impl.protocols.data();
  info.mounts = &impl.mount;
  info.user = &impl;
  info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
  if (impl.console.tls) {
    info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.ssl_cert_filepath = impl.cert.c_str();
    info.ssl_private_key_filepath = impl.key.c_str();
    info.alpn = "http/1.1";  // the WebSockets are HTTP/1.1 upgrades, as without TLS
    // Plain http on this port is told where to go instead of getting an empty reply.
    info.options |= LWS_SERVER_OPTION_ALLOW_NON_SSL_ON_SSL_PORT | LWS_SERVER_OPTION_REDIRECT_HTTP_TO_HTTPS;
  }
  info.timeout_secs = 30;
  impl.idle.secs_since_valid_ping = static_cast<uint16_t>(limits.ping_seconds);
  impl.idle.secs_since_valid_hangup = static_cast<uint16_t>(2 * limits.ping_seconds);
  info.retry_and_idle_policy = &impl.idle;
  impl.context = lws_create_context(&info);
  if (impl.context) impl.vhost = lws_create_vhost(impl.context, &info);
  bool listening = impl.vhost != nullptr;
  for (size_t i = 0; i < listeners.size(); ++i) {
    lws_sock_file_fd_type fd;
    fd.filefd = listeners[i].fd;
    // A failed adoption closes the socket itself; the later ones are still ours.
    if (listening && !lws_adopt_descriptor_vhost(impl.vhost, LWS_ADOPT_RAW_FILE_DESC, fd, kListenProtocol, nullptr)) {
      listening = false;
      for (size_t j = i + 1; j < listeners.size(); ++j) ::close(listeners[j].fd);
    }
  }
  if (!impl.vhost) close_all();
  if (!listening) {
    // Destroyed here, and forgotten, so that the gateway's own end does not destroy it again.
    if (impl.context) lws_context_destroy(impl.context);
    impl.context = nullptr;
    error = "cannot serve the browser page" +
            (impl.console.tls ? " (the certificate " + impl.cert + " and key " + impl.key + " cannot be used)" : "");
    return nullptr;
  }
  gate->port_ = listeners.empty() ? 0 : listeners.front().address.port;
  gate->thread_ = std::thread([&impl] {
    while (!impl.stop.load()) {
      if (lws_service(impl.context, 0) < 0) break;
      reload_if_asked(impl);
    }
  });
  return gate;
}

// Ask the gateway's thread and wait for its word.
std::string WebGate::reload_tls() {
  Impl &impl = *impl_;
  if (!impl.console.tls) return "";
  std::unique_lock<std::mutex> lock(impl.reload_mutex);
  impl.reload_asked = true;
  impl.reload_result.reset();
  lws_cancel_service(impl.context);
  if (!impl.reload_done.wait_for(lock, std::chrono::seconds(10), [&impl] { return impl.reload_result.has_value(); }))
    return "The browser page's certificate was not read again: the gateway did not answer";
  return *impl.reload_result;
}

// Readable while a caller's relay waits.
int WebGate::fd() const { return impl_->queue.fd(); }

// The descriptor of the next caller's relay.
int WebGate::take_relay() { return impl_->queue.take(); }

// Stop the thread; libwebsockets closes every connection.
WebGate::~WebGate() {
  if (impl_->context) {
    impl_->stop.store(true);
    lws_cancel_service(impl_->context);
    if (thread_.joinable()) thread_.join();
    lws_context_destroy(impl_->context);
  }
  if (impl_->reserve_fd >= 0) ::close(impl_->reserve_fd);
}

}  // namespace platform
