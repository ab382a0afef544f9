// The sysop's console page and its WebSocket.
#include "platform/transport/web_console_gate.h"

#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/base/board_files.h"
#include "platform/transport/caller_line.h"
#include "platform/transport/web_login_form.h"
#include "platform/transport/web_origin.h"
#include "platform/transport/web_socket.h"

namespace platform {
namespace {
constexpr char kConsoleProtocol[] = "wenda-console";
constexpr char kBoardProtocol[] = "wenda-console-board";
constexpr size_t kMostForm = 4096;

// What a request to /console is about.
struct HttpRequest {
  enum class What { Page, Login, Logout } what = What::Page;
  std::string body, peer;
  std::map<std::string, std::string> form;  // the body's fields, once it is whole
  bool too_big = false;
  std::shared_ptr<CheckOutcome> check;  // the login's password check, once begun
};

// How often the loop looks whether a password check is done.
constexpr lws_usec_t kCheckPollUs = 20 * 1000;
// How long a login may take once its wait is over.
constexpr int kCheckSeconds = 30;

// One console WebSocket: the console, and what waits for the browser.
struct ConsoleSocket {
  lws *socket = nullptr;
  lws *board = nullptr;  // the board's console socket, watched by the loop
  std::unique_ptr<WebConsoleLink> link;
  std::string token;  // the session it was opened for: the console ends with it
  std::deque<std::pair<bool, std::string>> unsent;  // (binary, bytes) messages
  size_t unsent_bytes = 0;
  std::string message;
  size_t message_size = 0;
  bool closing = false;
};

// The gate a protocol was added with.
WebConsoleGate &gate_of(lws *wsi) { return *static_cast<WebConsoleGate *>(lws_get_protocol(wsi)->user); }

// The request's path, whatever its method.
std::string request_path(lws *wsi) {
  std::string path = web_header(wsi, WSI_TOKEN_GET_URI);
  if (path.empty()) path = web_header(wsi, WSI_TOKEN_POST_URI);
  size_t query = path.find('?');
  return query == std::string::npos ? path : path.substr(0, query);
}

// The session's token the browser sent.
std::string token_of(lws *wsi) { return console_token_of_cookies(web_header(wsi, WSI_TOKEN_HTTP_COOKIE)); }

// A whole answer: status, headers, body.
int respond(lws *wsi, unsigned status, const char *type, const std::string &body,
            const std::vector<std::pair<std::string, std::string>> &headers = {}) {
  std::vector<unsigned char> buffer(LWS_PRE + 4096 + body.size());
  unsigned char *start = buffer.data() + LWS_PRE, *p = start, *end = buffer.data() + LWS_PRE + 4095;
  if (lws_add_http_header_status(wsi, status, &p, end) ||
      lws_add_http_header_by_token(wsi, WSI_TOKEN_HTTP_CONTENT_TYPE, reinterpret_cast<const unsigned char *>(type),
                                   static_cast<int>(std::strlen(type)), &p, end) ||
      lws_add_http_header_content_length(wsi, body.size(), &p, end))
    return -1;
  std::vector<std::pair<std::string, std::string>> all = headers;
  all.emplace_back("cache-control:", "no-store");
  for (const auto &[name, value] : all)
    if (lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char *>(name.c_str()),
                                    reinterpret_cast<const unsigned char *>(value.data()),
                                    static_cast<int>(value.size()), &p, end))
      return -1;
  if (lws_finalize_write_http_header(wsi, start, &p, end)) return -1;
  std::memcpy(buffer.data() + LWS_PRE, body.data(), body.size());
  if (!body.empty() && lws_write(wsi, buffer.data() + LWS_PRE, body.size(), LWS_WRITE_HTTP_FINAL) < 0) return -1;
  return lws_http_transaction_completed(wsi) ? -1 : 0;
}

// Back to the console's page, with a cookie to set or clear.
int redirect(lws *wsi, const std::string &where, const std::string &cookie) {
  std::vector<std::pair<std::string, std::string>> headers = {{"location:", where}};
  if (!cookie.empty()) headers.emplace_back("set-cookie:", cookie);
  return respond(wsi, 303, "text/plain", "", headers);
}

// A page of the folder.
int page(lws *wsi, const WebConsoleGate &gate, const char *name) {
  std::optional<std::string> text = read_file(std::filesystem::path(gate.folder) / name);
  if (!text) return respond(wsi, 404, "text/plain", "missing page\n");
  return respond(wsi, 200, "text/html; charset=utf-8", *text);
}

// The web app manifest: the console on a phone's home screen opens full screen at
// the console (its login once the session is over). Asked without the cookie, so it says
// no more than the page's own title.
std::string manifest(const WebConsoleGate &gate) {
  std::string name = gate.desk->board_name();
  nlohmann::json icons = nlohmann::json::array();
  for (const char *size : {"192", "512"})
    icons.push_back({{"src", std::string("/console-icon-") + size + ".png"}, {"sizes", std::string(size) + "x" + size},
                     {"type", "image/png"}, {"purpose", "any"}});
  icons.push_back({{"src", "/console-icon.svg"}, {"sizes", "any"}, {"type", "image/svg+xml"}});
  return nlohmann::json{{"name", name + " console"}, {"short_name", name}, {"start_url", "/console"},
                        {"scope", "/console"}, {"display", "standalone"}, {"orientation", "any"},
                        {"background_color", "#000000"}, {"theme_color", "#000000"}, {"icons", icons}}
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// GET /console and its melody; a POST is read before it is answered.
int http_request(lws *wsi, void *user) {
  WebConsoleGate &gate = gate_of(wsi);
  std::string path = request_path(wsi);
  bool post = lws_hdr_total_length(wsi, WSI_TOKEN_POST_URI) > 0;
  if (!gate.desk) return respond(wsi, 403, "text/plain; charset=utf-8", gate.refusal + "\n");
  if (post) {
    // A form posted from another site never logs anyone in or out.
    if (!web_socket_origin_ok(wsi, gate.tls, gate.hosts, gate.origins, true))
      return respond(wsi, 403, "text/plain", "foreign origin\n");
    auto *request = new HttpRequest;
    request->what = path == "/console/login" ? HttpRequest::What::Login
                    : path == "/console/logout" ? HttpRequest::What::Logout
                                                : HttpRequest::What::Page;
    request->peer = peer_of_socket(lws_get_socket_fd(wsi));
    *static_cast<HttpRequest **>(user) = request;
    return 0;
  }
  bool live = gate.desk->session_user(token_of(wsi)).has_value();
  if (path == "/console" || path == "/console/") return page(wsi, gate, live ? "console.html" : "login.html");
  if (path == "/console/melody.wav" && live) return respond(wsi, 200, "audio/wav", gate.desk->melody());
  if (path == "/console/manifest.webmanifest") return respond(wsi, 200, "application/manifest+json", manifest(gate));
  return respond(wsi, 404, "text/plain", "not found\n");
}

// Back to the form, with a word for why.
int refuse_login(lws *wsi, const char *why) { return redirect(wsi, std::string("/console?") + why, ""); }

// The login's answer once its password is checked.
int finish_login(lws *wsi, HttpRequest &request) {
  WebConsoleGate &gate = gate_of(wsi);
  std::string token = gate.desk->login(request.form["name"], request.check->right, request.peer);
  if (token.empty()) return refuse_login(wsi, "refused");
  return redirect(wsi, "/console", console_session_cookie(token, gate.desk->session_minutes() * 60, gate.tls));
}

// The guard's wait is over: the password goes to a check thread, the loop
// looks for its outcome; a login beyond the checks that may wait comes back later.
int begin_check(lws *wsi, HttpRequest &request) {
  WebConsoleGate &gate = gate_of(wsi);
  WebConsoleDesk *desk = gate.desk;
  std::string name = request.form["name"], password = request.form["password"];
  request.check = gate.checks->submit([desk, name, password] { return desk->password_right(name, password); });
  if (!request.check) return refuse_login(wsi, "busy");
  lws_set_timeout(wsi, PENDING_TIMEOUT_HTTP_CONTENT, kCheckSeconds);
  lws_set_timer_usecs(wsi, kCheckPollUs);
  return 0;
}

// The login's timer: its wait is over, or its check may be.
int login_timer(lws *wsi, HttpRequest &request) {
  if (!request.check) return begin_check(wsi, request);
  if (!request.check->done.load(std::memory_order_acquire)) {
    lws_set_timer_usecs(wsi, kCheckPollUs);
    return 0;
  }
  return finish_login(wsi, request);
}

// The whole form is there. A try the guard turns away is never checked.
int http_body_done(lws *wsi, HttpRequest &request) {
  WebConsoleGate &gate = gate_of(wsi);
  if (request.too_big) return respond(wsi, 413, "text/plain", "form too large\n");
  if (request.what == HttpRequest::What::Logout) {
    gate.desk->logout(token_of(wsi), request.peer);
    return redirect(wsi, "/console", console_cleared_cookie(gate.tls));
  }
  if (request.what != HttpRequest::What::Login) return respond(wsi, 404, "text/plain", "not found\n");
  request.form = parse_form(request.body);
  int wait = gate.desk->book_login(request.form["name"], request.peer);
  if (wait < 0) return refuse_login(wsi, "later");
  if (wait == 0) return begin_check(wsi, request);
  lws_set_timeout(wsi, PENDING_TIMEOUT_HTTP_CONTENT, wait + kCheckSeconds);
  lws_set_timer_usecs(wsi, static_cast<lws_usec_t>(wait) * LWS_US_PER_SEC);
  return 0;
}

// The console's HTTP side.
int http_callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t len) {
  HttpRequest **request = static_cast<HttpRequest **>(user);
  switch (reason) {
    case LWS_CALLBACK_FILTER_HTTP_CONNECTION: return refuse_foreign_host(wsi, gate_of(wsi)) ? 1 : 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return 1;  // no WebSocket of this inner protocol
    case LWS_CALLBACK_HTTP: return http_request(wsi, user);
    case LWS_CALLBACK_HTTP_BODY:
      if (request && *request) {
        if ((*request)->body.size() + len > kMostForm) (*request)->too_big = true;
        else (*request)->body.append(static_cast<const char *>(in), len);
      }
      return 0;
    case LWS_CALLBACK_HTTP_BODY_COMPLETION: return request && *request ? http_body_done(wsi, **request) : -1;
    case LWS_CALLBACK_TIMER: return request && *request ? login_timer(wsi, **request) : -1;
    case LWS_CALLBACK_HTTP_DROP_PROTOCOL:
    case LWS_CALLBACK_CLOSED_HTTP:
      if (request && *request) {
        delete *request;
        *request = nullptr;
      }
      return 0;
    default: return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

// What the console has for the browser goes into the queue; the loop hears what it waits for.
void pump(ConsoleSocket &s) {
  WebConsoleGate &gate = gate_of(s.socket);
  if (s.link) {
    std::string bytes = s.link->take_terminal();
    for (size_t at = 0; at < bytes.size(); at += kMostFrame) {
      s.unsent.emplace_back(true, bytes.substr(at, kMostFrame));
      s.unsent_bytes += s.unsent.back().second.size();
    }
    for (std::string &m : s.link->take_messages()) {
      s.unsent_bytes += m.size();
      s.unsent.emplace_back(false, std::move(m));
    }
    if (s.board && s.link->wants_write()) lws_callback_on_writable(s.board);
    int ms = s.link->timer_ms();
    if (ms >= 0) lws_set_timer_usecs(s.socket, static_cast<lws_usec_t>(ms + 1) * 1000);
  }
  if (s.unsent_bytes > gate.most_unsent) {  // a browser that takes nothing is let go
    s.unsent.clear();
    s.unsent_bytes = 0;
    s.closing = true;
  }
  if (!s.unsent.empty() || s.closing) lws_callback_on_writable(s.socket);
}

// Whether the console still runs after what the sysop did.
void check_over(ConsoleSocket &s) {
  if (s.link && !s.link->ready(false, false)) s.closing = true;
  pump(s);
}

// The session is over (its time, a logout, its holder's rights): the page is told, the console ends.
void end_session(ConsoleSocket &s) {
  s.unsent.emplace_back(false, R"({"end":"session over"})");
  s.closing = true;
  pump(s);
}

// A console for the session: the board's socket joins the loop.
int console_opened(lws *wsi, ConsoleSocket *&slot) {
  WebConsoleGate &gate = gate_of(wsi);
  std::string error, peer = peer_of_socket(lws_get_socket_fd(wsi));
  std::unique_ptr<WebConsoleLink> link = gate.desk->attach(token_of(wsi), peer, error);
  if (!link) return -1;
  int watched = ::dup(link->fd());  // the loop's copy: libwebsockets closes it, the console its own
  if (watched < 0) return -1;
  auto *s = new ConsoleSocket;
  s->socket = wsi;
  s->link = std::move(link);
  s->token = token_of(wsi);
  slot = s;
  lws_sock_file_fd_type fd;
  fd.filefd = watched;
  s->board = lws_adopt_descriptor_vhost(lws_get_vhost(wsi), LWS_ADOPT_RAW_FILE_DESC, fd, kBoardProtocol, wsi);
  if (!s->board) return -1;  // the failed adoption closed the copy
  lws_set_opaque_user_data(s->board, s);
  pump(*s);
  return 0;
}

// A piece of a message from the page: keys at once, a control message when whole.
int console_received(lws *wsi, ConsoleSocket &s, const char *in, size_t len) {
  if (lws_is_first_fragment(wsi)) {
    s.message.clear();
    s.message_size = 0;
  }
  s.message_size += len;
  if (s.message_size > gate_of(wsi).most_message) return -1;
  if (!s.link || s.closing) return 0;
  if (!gate_of(wsi).desk->session_user(s.token)) {  // no key of one whose rights went reaches the board
    end_session(s);
    return 0;
  }
  if (lws_frame_is_binary(wsi)) {
    if (len) s.link->keys(std::string_view(in, len));
  } else {
    s.message.append(in, len);
    if (lws_is_final_fragment(wsi)) s.link->control(s.message);
  }
  check_over(s);
  return 0;
}

// One waiting message to the page; the end once all went.
int console_writable(lws *wsi, ConsoleSocket &s) {
  if (!s.unsent.empty()) {
    auto [binary, bytes] = std::move(s.unsent.front());
    s.unsent.pop_front();
    s.unsent_bytes -= bytes.size();
    if (!web_socket_send(wsi, bytes, binary)) return -1;
    if (!s.unsent.empty() || s.closing) lws_callback_on_writable(wsi);
    return 0;
  }
  if (s.closing) {
    lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
    return -1;
  }
  return 0;
}

// The console's WebSocket: only from our page, only with a live session.
int console_callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t len) {
  if (!user) return 0;  // the protocol's own events (its start and end) belong to no connection
  ConsoleSocket *&slot = *static_cast<ConsoleSocket **>(user);
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
      WebConsoleGate &gate = gate_of(wsi);
      if (!gate.desk || !web_socket_origin_ok(wsi, gate.tls, gate.hosts, gate.origins, false)) return 1;
      return gate.desk->session_user(token_of(wsi)) ? 0 : 1;
    }
    case LWS_CALLBACK_ESTABLISHED: return console_opened(wsi, slot);
    case LWS_CALLBACK_RECEIVE: return slot ? console_received(wsi, *slot, static_cast<const char *>(in), len) : -1;
    case LWS_CALLBACK_SERVER_WRITEABLE: return slot ? console_writable(wsi, *slot) : -1;
    case LWS_CALLBACK_TIMER:
      if (slot && slot->link) {
        slot->link->tick();
        check_over(*slot);
      }
      return 0;
    case LWS_CALLBACK_CLOSED:
      if (slot) {
        if (slot->board) {
          lws_set_opaque_user_data(slot->board, nullptr);
          lws_set_timeout(slot->board, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_ASYNC);
        }
        delete slot;
        slot = nullptr;
      }
      return 0;
    default: return 0;
  }
}

// The board's console socket of one browser's console.
int board_callback(lws *wsi, lws_callback_reasons reason, void *, void *, size_t) {
  auto *s = static_cast<ConsoleSocket *>(lws_get_opaque_user_data(wsi));
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return 1;  // the board's side is never a browser's socket
    case LWS_CALLBACK_RAW_RX_FILE:
    case LWS_CALLBACK_RAW_WRITEABLE_FILE:
      if (!s) return -1;
      // The board's table comes every second: a session that ended (its time,
      // a logout, its holder's rights) ends its console.
      if (!s->closing && !gate_of(wsi).desk->session_user(s->token)) {
        end_session(*s);
        return 0;
      }
      if (!s->link->ready(reason == LWS_CALLBACK_RAW_RX_FILE, reason == LWS_CALLBACK_RAW_WRITEABLE_FILE))
        s->closing = true;
      pump(*s);
      return 0;
    case LWS_CALLBACK_RAW_CLOSE_FILE:
      if (s) {
        s->board = nullptr;
        s->closing = true;
        lws_callback_on_writable(s->socket);
      }
      return 0;
    default: return 0;
  }
}
}  // namespace

// The board's own names only: a rebinding name is told so and let go.
bool refuse_foreign_host(lws *wsi, const WebConsoleGate &gate) {
  if (web_request_host_ok(wsi, gate.hosts)) return false;
  lws_return_http_status(wsi, HTTP_STATUS_FORBIDDEN,
                         "This board does not answer to that host name (its sysop may add it to WebOrigins=).");
  return true;
}

// HTTP for /console, the console's WebSocket, and the board's side of each console.
void add_console_protocols(std::vector<lws_protocols> &protocols, WebConsoleGate &gate) {
  protocols.push_back({kConsoleHttpProtocol, http_callback, sizeof(HttpRequest *), 0, 0, &gate, 0});
  protocols.push_back({kConsoleProtocol, console_callback, sizeof(ConsoleSocket *), 4096, 0, &gate, 0});
  protocols.push_back({kBoardProtocol, board_callback, 0, 0, 0, &gate, 0});
}

}  // namespace platform
