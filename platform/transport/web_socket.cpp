// The browser's WebSockets, as both of them speak.
#include "platform/transport/web_socket.h"

#include <cstring>

#include "platform/base/net_address.h"
#include "platform/transport/web_origin.h"

namespace platform {

// One header of the request.
std::string web_header(lws *wsi, lws_token_indexes token) {
  int length = lws_hdr_total_length(wsi, token);
  if (length <= 0) return "";
  std::string value(static_cast<size_t>(length) + 1, '\0');
  if (lws_hdr_copy(wsi, value.data(), length + 1, token) < 0) return "";
  value.resize(static_cast<size_t>(length));
  return value;
}

namespace {
// The address a connection came in on, as text ("" when unknown): an IPv4
// caller on a dual-stack port as the IPv4 address he dialled.
std::string local_address(int fd) {
  std::optional<ListenAddress> own = fd < 0 ? std::nullopt : bound_address(fd);
  return own ? own->host : "";
}
}  // namespace

// The Host against the board's names and the connection's own address.
bool web_request_host_ok(lws *wsi, const std::vector<std::string> &hosts) {
  return web_host_allowed(web_header(wsi, WSI_TOKEN_HOST), hosts, local_address(lws_get_socket_fd(wsi)));
}

// The Host first, then the Origin against the Host the browser asked for.
bool web_socket_origin_ok(lws *wsi, bool tls, const std::vector<std::string> &hosts,
                          const std::vector<std::string> &origins, bool missing_ok) {
  if (tls && !lws_is_ssl(wsi)) return false;  // a plain upgrade that reached the TLS port
  if (!web_request_host_ok(wsi, hosts)) return false;
  return web_origin_allowed(web_header(wsi, WSI_TOKEN_ORIGIN), web_header(wsi, WSI_TOKEN_HOST), tls, origins,
                            missing_ok);
}

// lws_write wants room for its header before the payload.
bool web_socket_send(lws *wsi, std::string_view bytes, bool binary) {
  std::vector<unsigned char> frame(LWS_PRE + bytes.size());
  std::memcpy(frame.data() + LWS_PRE, bytes.data(), bytes.size());
  return lws_write(wsi, frame.data() + LWS_PRE, bytes.size(), binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT) >=
         static_cast<int>(bytes.size());
}

}  // namespace platform
