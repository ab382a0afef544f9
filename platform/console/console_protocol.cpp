// Frames of the console protocol.
#include "platform/console/console_protocol.h"

#include "platform/console/console_table.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <span>

namespace platform {

// BOARD.SOCK in the system directory.
std::filesystem::path console_socket_path(const std::filesystem::path &sysdir) { return sysdir / "BOARD.SOCK"; }

namespace {
// Nothing honest is larger: a screen is 4004 bytes, a table a few kilobytes a node.
constexpr size_t kMaxFrame = 4 << 20;
// A console that reads nothing while this much waits for it is cut off.
constexpr size_t kMaxQueued = 8 << 20;
constexpr size_t kScreenBytes = 4 + kColumns * kRows * 2;

// A little-endian u16 at the start of a payload.
void put_node(std::string &out, int node) {
  out += static_cast<char>(node & 0xff);
  out += static_cast<char>((node >> 8) & 0xff);
}
}  // namespace

// Length, kind, payload.
std::string frame_bytes(FrameKind kind, std::string_view payload) {
  uint32_t length = static_cast<uint32_t>(payload.size() + 1);
  std::string out;
  out.reserve(length + 4);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xff);
  out += static_cast<char>(kind);
  out.append(payload);
  return out;
}

// A control frame.
std::string json_frame(FrameKind kind, const nlohmann::json &value) {
  return frame_bytes(kind, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace {
using Json = nlohmann::json;
using IsType = bool (Json::*)() const noexcept;

// A field of a control frame and the type it must have where present.
struct FieldShape {
  const char *key;
  IsType is;
};

constexpr FieldShape kHelloFields[] = {
    {"version", &Json::is_number_integer}, {"sysdir", &Json::is_string},
    {"refused", &Json::is_string},         {"door", &Json::is_number_integer}};
constexpr FieldShape kEndFields[] = {{"how", &Json::is_string}, {"caller", &Json::is_string}};
constexpr FieldShape kChatFields[] = {{"what", &Json::is_string}, {"side", &Json::is_string},
                                      {"text", &Json::is_string}, {"node", &Json::is_number_integer}};
constexpr FieldShape kSessionFields[] = {{"user", &Json::is_string}, {"from", &Json::is_string}};
constexpr FieldShape kOrderFields[] = {{"do", &Json::is_string},
                                       {"node", &Json::is_number_integer},
                                       {"on", &Json::is_boolean},
                                       {"text", &Json::is_string},
                                       {"setting", &Json::is_string},
                                       {"caller", &Json::is_string},
                                       {"outcome", &Json::is_string}};
// Whether an object's fields have their types.
bool fields_fit(const Json &object, std::span<const FieldShape> fields) {
  if (!object.is_object()) return false;
  for (const FieldShape &f : fields) {
    auto it = object.find(f.key);
    if (it == object.end()) continue;
    if (!((*it).*f.is)()) return false;
  }
  return true;
}

// The fields a control frame of a kind has; empty for the binary kinds and
// for the table and a call's report, whose shapes their types give.
std::span<const FieldShape> fields_of(FrameKind kind) {
  switch (kind) {
    case FrameKind::Hello: return kHelloFields;
    case FrameKind::End: return kEndFields;
    case FrameKind::Order: return kOrderFields;
    case FrameKind::Session: return kSessionFields;
    case FrameKind::Chat: return kChatFields;
    default: return {};
  }
}
}  // namespace

// Parse a control frame's JSON and check its shape.
nlohmann::json frame_json(const Frame &frame) {
  bool typed = frame.kind == FrameKind::Table || frame.kind == FrameKind::Status;
  std::span<const FieldShape> fields = fields_of(frame.kind);
  if (!typed && fields.empty()) return Json(Json::value_t::discarded);
  Json value = Json::parse(frame.payload, nullptr, false);
  bool fits = frame.kind == FrameKind::Table    ? table_json_fits(value)
              : frame.kind == FrameKind::Status ? report_json_fits(value)
                                                : fields_fit(value, fields);
  if (!fits) return Json(Json::value_t::discarded);
  // An order is nothing without what it asks, a chat's text without what it is.
  if ((frame.kind == FrameKind::Order && !value.contains("do")) || (frame.kind == FrameKind::Chat && !value.contains("what")))
    return Json(Json::value_t::discarded);
  return value;
}

// The whole local screen with its cursor.
std::string screen_frame(int node, const Screen &screen) {
  std::string payload;
  payload.reserve(kScreenBytes);
  put_node(payload, node);
  payload += static_cast<char>(screen.cursor_column());
  payload += static_cast<char>(screen.cursor_row());
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      payload += static_cast<char>(screen.at(c, r).ch);
      payload += static_cast<char>(screen.at(c, r).attr);
    }
  return frame_bytes(FrameKind::Screen, payload);
}

// The sysop's bytes for a node.
std::string keys_frame(int node, std::string_view bytes) {
  std::string payload;
  put_node(payload, node);
  payload.append(bytes);
  return frame_bytes(FrameKind::Keys, payload);
}

// One tone of the bell.
std::string bell_frame(int node) {
  std::string payload;
  put_node(payload, node);
  return frame_bytes(FrameKind::Bell, payload);
}

// A line for the sysop, outside the node's screen.
std::string note_frame(int node, std::string_view line) {
  std::string payload;
  put_node(payload, node);
  payload.append(line);
  return frame_bytes(FrameKind::Note, payload);
}

// The node number at the start of a binary payload.
int frame_node(const Frame &frame) {
  if (frame.payload.size() < 2) return 0;
  return static_cast<uint8_t>(frame.payload[0]) | static_cast<uint8_t>(frame.payload[1]) << 8;
}

// Cells and cursor back into a screen model.
bool screen_from_frame(const Frame &frame, Screen &screen) {
  if (frame.kind != FrameKind::Screen || frame.payload.size() != kScreenBytes) return false;
  const auto *p = reinterpret_cast<const uint8_t *>(frame.payload.data());
  for (int i = 0; i < kColumns * kRows; ++i) screen.poke(i, p[4 + 2 * i], p[5 + 2 * i]);
  screen.goto_xy(std::min<int>(p[2], kColumns - 1) + 1, std::min<int>(p[3], kRows - 1) + 1);
  return true;
}

// The keys after the node number.
std::string_view frame_keys(const Frame &frame) {
  if (frame.payload.size() < 2) return {};
  return std::string_view(frame.payload).substr(2);
}

// Who holds a console.
std::string session_frame(const ConsoleHolder &holder) {
  return json_frame(FrameKind::Session, {{"user", holder.user}, {"from", holder.from}});
}

// A Session frame's holder, its shape checked.
std::optional<ConsoleHolder> holder_from_frame(const Frame &frame) {
  constexpr size_t kLongest = 128;
  if (frame.kind != FrameKind::Session) return std::nullopt;
  nlohmann::json j = frame_json(frame);
  if (!j.is_object() || !j.contains("user")) return std::nullopt;  // the fields' types frame_json checked
  ConsoleHolder holder{j["user"].get<std::string>(), ""};
  if (j.contains("from")) holder.from = j["from"].get<std::string>();
  if (holder.user.empty() || holder.user.size() > kLongest || holder.from.size() > kLongest) return std::nullopt;
  for (const std::string *text : {&holder.user, &holder.from})
    for (char c : *text)
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  return holder;
}

// More bytes of the stream.
void FrameReader::feed(std::string_view bytes) {
  if (!broken_) buffer_.append(bytes);
}

// The next whole frame, if one is there.
std::optional<Frame> FrameReader::next() {
  if (broken_ || buffer_.size() < 4) return std::nullopt;
  const auto *p = reinterpret_cast<const uint8_t *>(buffer_.data());
  uint32_t length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  if (length == 0 || length > kMaxFrame) {
    broken_ = true;
    buffer_.clear();
    return std::nullopt;
  }
  if (buffer_.size() < 4 + length) return std::nullopt;
  Frame frame{static_cast<FrameKind>(p[4]), buffer_.substr(5, length - 1)};
  buffer_.erase(0, 4 + length);
  return frame;
}

FrameChannel::~FrameChannel() { close(); }

// Hang up the channel.
void FrameChannel::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  out_.clear();
}

// One read into the frame reader.
bool FrameChannel::read_ready() {
  if (fd_ < 0) return false;
  char buffer[16384];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    close();
    return false;
  }
  reader_.feed(std::string_view(buffer, static_cast<size_t>(n)));
  if (reader_.broken()) {
    close();
    return false;
  }
  return true;
}

// Queue, then send what goes.
void FrameChannel::send(const std::string &bytes) {
  if (fd_ < 0) return;
  out_ += bytes;
  if (out_.size() > kMaxQueued) {
    close();
    return;
  }
  flush();
}

// Send what the socket takes without waiting.
void FrameChannel::flush() {
  while (fd_ >= 0 && !out_.empty()) {
    ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      close();
      return;
    }
    out_.erase(0, static_cast<size_t>(n));
  }
}

}  // namespace platform

namespace platform {
// Wait for the socket to take what is queued, for up to ms.
void FrameChannel::drain(int ms) {
  for (int waited = 0; fd_ >= 0 && !out_.empty() && waited < ms; waited += 50) {
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, 50);
    flush();
  }
}
}  // namespace platform
