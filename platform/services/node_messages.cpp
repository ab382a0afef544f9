// The node's message services: message areas, the caller's line editor and
// posting into the message base.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/board_files.h"
#include "platform/terminal/cp437.h"
#include "platform/storage/ini_file.h"
#include "platform/services/node.h"

namespace fs = std::filesystem;

namespace platform {
namespace {
// The editor's hand-off file, removed when the call ends inside the editor:
// the module that wrote it is unwound and never gets to remove it itself.
class EditorHandoff {
 public:
  explicit EditorHandoff(std::optional<fs::path> info) : info_(std::move(info)) {}
  ~EditorHandoff() {
    std::error_code ec;
    if (info_ && std::uncaught_exceptions() > exceptions_) fs::remove(*info_, ec);
  }
  EditorHandoff(const EditorHandoff &) = delete;
  EditorHandoff &operator=(const EditorHandoff &) = delete;

 private:
  std::optional<fs::path> info_;
  int exceptions_ = std::uncaught_exceptions();
};
}  // namespace

// The record of a message area: its number and name.
int Node::read_msg_area(int area, HostMsgAreaRecord *record) {
  *record = HostMsgAreaRecord{};
  std::string key = "Area" + std::to_string(area);
  std::string name = ini_read_value(tree_.file("WENDAHOST.INI"), key);
  if (name.empty()) return 0;
  record->AreaNumber = static_cast<uint16_t>(area);
  std::snprintf(record->AreaName, sizeof record->AreaName, "%s", name.c_str());
  return 1;
}

// A file of the node directory.
std::string Node::node_file(const char *name) const { return std::string(values_.HostNodeDir) + name; }

// The clock's time as the message base keeps it.
std::string Node::stamp() const { return clock_stamp(clock_); }

namespace {
// Characters of a message line: behind the prompt "NNN: " the last one stands
// one column short of the caller's window (column 79 of 80), so no terminal
// wraps a line on its own, mid-word; a very narrow window still gets 20.
size_t editor_width(int columns) {
  constexpr int kWidest = 74, kNarrowest = 20, kPrompt = 5;
  return static_cast<size_t>(columns > 0 ? std::clamp(columns - kPrompt - 1, kNarrowest, kWidest) : kWidest);
}
constexpr int kMaxLines = 200;

// Whether the editor takes a key as text.
bool editor_text_key(int key) { return key >= 0x20 && key < 256 && key != 0x7f; }
}  // namespace

// One line of the message editor, begun with carry (the word a full line
// passed on). A key beyond a full line wraps: a blank ends the line, any other
// character takes the line's last word to the next line with it (carry), as
// line editors do; the last line allowed ends there, and last_full says so.
std::string Node::editor_line(std::string &carry, bool last_line, bool &last_full) {
  std::string text = std::move(carry);
  carry.clear();
  print(text);
  for (;;) {
    int key = wait_key();
    if (key == 13) break;
    if (key == 8) {
      if (!text.empty()) {
        text.pop_back();
        print("\x08 \x08");
      }
      continue;
    }
    if (key == 9) key = ' ';  // a Tab is kept as a blank, not lost
    if (!editor_text_key(key)) continue;
    char c = static_cast<char>(key);
    if (text.size() < editor_width(setup_.columns)) {
      text += c;
      print(std::string_view(&c, 1));
      continue;
    }
    if (last_line) {
      last_full = true;
      break;
    }
    if (c == ' ') break;
    size_t blank = text.rfind(' ');
    if (blank != std::string::npos) {
      carry = text.substr(blank + 1);
      for (size_t i = 0; i < carry.size(); ++i) print("\x08 \x08");
      text.erase(blank);
    }
    carry += c;
    break;
  }
  print("\x0a");
  return text;
}

// The host's line editor: the caller types lines until /S saves them into
// MSGTMP. or /A drops them (then nothing is written).
void Node::message_editor() {
  observer_.event("editor", nlohmann::json::object());
  // However the editor ends (/S, /A, a full message, the call's end), the caller is out of it.
  ClearOnExit in_editor{in_editor_ = true};
  EditorHandoff handoff(real_path(node_file("MSGINF.").c_str(), "file"));
  std::string info;
  if (auto path = real_path(node_file("MSGINF.").c_str(), "file")) info = read_file(*path).value_or("");
  std::string to = info.substr(info.find('\n') + 1);
  to = to.substr(0, to.find('\n'));
  print("\x0c");
  say("\x07 Message to \x03" + to + "\x07. Type your lines; \x03/S\x07 saves, \x03/A\x07 aborts.\x0a\x0a");
  std::string body, carry;
  bool full = false;
  // A full message is saved as it stands: no line is asked for that would not be kept.
  for (int line = 1; line <= kMaxLines && !full; ++line) {
    char prompt[16];
    std::snprintf(prompt, sizeof prompt, "\x02%3d\x07: ", line);
    print(prompt);
    std::string typed = editor_line(carry, line == kMaxLines, full);
    if (carry.empty() && (typed == "/a" || typed == "/A")) return;
    if (carry.empty() && (typed == "/s" || typed == "/S")) break;
    body += typed + "\n";
  }
  if (full) say("\x04 The message is full; it is saved as it stands.\x07\x0a");
  auto path = real_path(node_file("MSGTMP.").c_str(), "file");
  if (path && replace_file(*path, body)) return;
  // Without MSGTMP. the module posts nothing: the caller hears why here, not never.
  say("\x04 Your message could not be saved: the board cannot write it just now.\x07\x0a");
  log("The message editor could not write MSGTMP.: the message is lost");
}

// A message the base could not take leaves the editor's hand-off file, which
// the next message on this node would overwrite, for a file of its own in
// the system directory; linked, not copied, so that a full disk takes it too.
std::optional<fs::path> Node::keep_unsaved(const fs::path &handoff) {
  std::string when = stamp();
  for (char &c : when)
    if (c == ' ' || c == ':') c = '-';
  std::string stem = "UNSAVED-NODE" + std::to_string(setup_.node) + "-" + when;
  for (int n = 0; n < 100; ++n) {
    fs::path kept = tree_.root() / (stem + (n ? "-" + std::to_string(n) : "") + ".TXT");
    std::error_code ec;
    fs::create_hard_link(handoff, kept, ec);
    if (ec == std::errc::file_exists) continue;
    if (ec) return std::nullopt;
    fs::remove(handoff, ec);
    return kept;
  }
  return std::nullopt;
}

// Post MSGTMP. with the tag line into the message base.
void Node::post_message(const char *from, const char *to, const char *subject, int area, int is_private) {
  observer_.event("post", {{"from", cp437_to_utf8(from ? from : "")},
                           {"to", cp437_to_utf8(to ? to : "")},
                           {"subject", cp437_to_utf8(subject ? subject : "")},
                           {"area", area},
                           {"private", is_private != 0}});
  std::string body;
  if (auto path = real_path(node_file("MSGTMP.").c_str(), "file")) body = read_file(*path).value_or("");
  if (!tagline_.empty()) body += "\n" + tagline_ + "\n";
  StoredMessage message;
  message.area = area;
  message.from = cp437_to_utf8(from ? from : "");
  message.to = cp437_to_utf8(to ? to : "");
  message.subject = cp437_to_utf8(subject ? subject : "");
  message.is_private = is_private != 0;
  message.date = stamp();
  message.text = cp437_to_utf8(body);
  MessageBase base(tree_.file("MESSAGES.DB"));
  tagline_.clear();
  std::optional<fs::path> handoff = real_path(node_file("MSGTMP.").c_str(), "file");
  std::error_code ec;
  if (base.post(message) != 0) {
    // Stored: the text, private or not, no longer lies about the node's folder.
    if (handoff) fs::remove(*handoff, ec);
    say("\x07 Your message to \x03" + std::string(to ? to : "") + "\x07 is saved.\x0a");
    return;
  }
  std::optional<fs::path> kept = handoff && fs::is_regular_file(*handoff, ec) ? keep_unsaved(*handoff) : std::nullopt;
  log("The message from " + std::string(from ? from : "") + " could not be stored: " + base.error() +
      (kept ? "; its text is kept in " + kept->filename().string() : ""));
  say(std::string("\x04 Your message could not be saved: the board cannot store it just now.") +
        (kept ? " Its text is kept for the sysop." : "") + "\x07\x0a");
}

}  // namespace platform
