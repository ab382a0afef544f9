// The console protocol: frames between a call process and the board, and
// between the board and each sysop's console. One format on both legs, so
// that anything serving calls (the board, or a single door process) can
// serve a console the same way: it sends Table and Screen frames and takes
// Keys and Order frames.
//
// A frame is a 4-byte little-endian length (of what follows), a kind byte
// and the payload. Payloads are JSON for the small control frames, binary
// for the screen and the keys:
//   Status  call -> board     JSON: caller, state, place, reason, local, last_key (unix s),
//             open_page: a CallReport (console_table.h); beside them where, paging and chat,
//             made from the state, which are all an older console reads of it
//   End     call -> board     JSON: how ("goodbye", "hung up", "idle"...); caller: the
//             name given by a caller the login refused (none once one logged in)
//   Bell    call -> board -> console    u16 node: a tone of the console's bell
//   Screen  call -> board -> console    u16 node, u8 column, u8 row, 80 x 25 (glyph, attribute)
//   Keys    console -> board -> call    u16 node, the sysop's raw terminal bytes
//   Order   console -> board, board -> call, board -> console   JSON {"do": ..., "node": n}: an
//             Order (console_order.h): view (node 0: none), hangup, lockout, local, scroll, stop
//             (console -> board); watch {"on"}, hangup, lockout, scroll {"on"} (board -> call);
//             scroll {"on"} (call -> board); view, notice {"text"} (board -> console); the
//             sysop's shell: shell (call -> board, board -> console {"node"}), then "shell done"
//             {"node", "text": why none ran, or ""} (console -> board -> call)
//             alert {"setting", "caller", "text": the reason, "outcome"} (call -> board)
//   Table   board -> console  JSON: the board's state (nodes, pages, last calls, ...): a ConsoleTable
//   Hello   console -> board  JSON {"version": 1}; board -> console {"version": 1, "sysdir": ...}
//   Session console -> board  JSON {"user": name, "from": "web ADDRESS:PORT"}: the sysop a
//             console speaks for, when it serves someone away from the board's machine (the browser's)
//   Melody  console -> board  empty: asks for the page melody;
//             board -> console  PAGE.MUS rendered as a WAV file (empty: the board has none)
//   Chat    call -> board -> console  JSON {"what", "side", "text"}, and "node" (board -> console):
//             a chat's text as it goes: what "open", "typing" (a side's line as it stands),
//             "line" (a finished line, as the transcript records it) or "close"; side "caller"
//             or "sysop"; sent to the consoles viewing the node, its open chat again on a new view
//   Note    call -> board -> console  node (2 bytes), then a line for the sysop outside the
//             screen (UTF-8: who connected, the call's log lines...), to the consoles viewing
//             the node; a console that cannot draw prints it
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/terminal/screen.h"

namespace platform {

// The consoles' socket of a board.
std::filesystem::path console_socket_path(const std::filesystem::path &sysdir);

enum class FrameKind : uint8_t { Hello = 1, Status, End, Bell, Screen, Keys, Order, Table, Session, Melody, Chat, Note };

struct Frame {
  FrameKind kind;
  std::string payload;
};

// A frame's bytes.
std::string frame_bytes(FrameKind kind, std::string_view payload);
std::string json_frame(FrameKind kind, const nlohmann::json &value);
// The JSON of a control frame, checked against its kind: an object whose
// fields, where present, have the types their readers take (an Order's "do"
// a string, its "node" a whole number...). A discarded value when it is not
// that, so that one reader's test (is_object) keeps out every misshapen frame.
nlohmann::json frame_json(const Frame &frame);

// Screen frames: a node's local screen whole.
std::string screen_frame(int node, const Screen &screen);
// Keys frames: bytes for a node.
std::string keys_frame(int node, std::string_view bytes);
std::string bell_frame(int node);
// Note frames: a line for the sysop about a node's call (its text read back with frame_keys).
std::string note_frame(int node, std::string_view line);
// The node number a Screen, Keys or Bell frame is for (0 when too short).
int frame_node(const Frame &frame);
// Rebuild a screen from a Screen frame; false when it is not one.
bool screen_from_frame(const Frame &frame, Screen &screen);
// The bytes of a Keys frame.
std::string_view frame_keys(const Frame &frame);

// Who a console speaks for (a Session frame).
struct ConsoleHolder {
  std::string user, from;
};
std::string session_frame(const ConsoleHolder &holder);
// The holder a Session frame names; nothing when the frame is not one or
// its fields are no short strings.
std::optional<ConsoleHolder> holder_from_frame(const Frame &frame);

// Frames out of a byte stream; a frame longer than the limit breaks the stream.
class FrameReader {
 public:
  void feed(std::string_view bytes);
  std::optional<Frame> next();
  bool broken() const { return broken_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

// One end of a frame connection over a socket: frames in through the reader,
// frames out through a buffer that drains when the socket takes it. A peer
// that lets its buffer grow past the limit is cut off.
class FrameChannel {
 public:
  explicit FrameChannel(int fd) : fd_(fd) {}
  ~FrameChannel();
  FrameChannel(const FrameChannel &) = delete;
  FrameChannel &operator=(const FrameChannel &) = delete;

  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  // Read what is there; false when the peer is gone.
  bool read_ready();
  std::optional<Frame> next() { return reader_.next(); }
  // Queue a frame and send what the socket takes now.
  void send(const std::string &frame_bytes);
  // Send what the socket takes now; drain() waits up to ms for the rest.
  void flush();
  void drain(int ms);
  bool wants_write() const { return !out_.empty(); }
  void close();
  // Forget the descriptor without closing it (a forked call process).
  void release() { fd_ = -1; }

 private:
  int fd_;
  FrameReader reader_;
  std::string out_;
};

}  // namespace platform
