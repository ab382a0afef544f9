// The board's sysop console apart from its terminal.
#include "platform/console/board_console_core.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/base/system_tree.h"
#include "platform/terminal/caller_input.h"
#include "platform/terminal/word_wrap.h"

namespace platform {
namespace {
using Mode = BoardConsoleState::Mode;
constexpr unsigned char kLeaveView = 0x1d;  // Ctrl-]
constexpr int kCtrlC = 0x03;
constexpr int kTableRows = 11;               // node rows on the table
constexpr size_t kMessageColumns = 78;       // a message row, between a blank each side
constexpr size_t kMessagePageRows = 20;      // rows 4 to 23
constexpr int kFooterRow = 24;
constexpr size_t kPathColumns = 61;          // the header row's room beside "WendaHost board"
constexpr size_t kStatusColumns = 80;        // a console's status line, in the terminal and the browser

// UTF-8 from the board as the screen model's code page 437.
std::string cp(const std::string &utf8) { return cp437_from_typed_utf8(utf8); }

// Text cut or padded to a width.
std::string fit(std::string text, size_t width) {
  // The width counts bytes. Text that went through cp() first has one byte per column; cutting the
  // UTF-8 itself could split a character.
  if (text.size() > width) text.resize(width);
  text.resize(width, ' ');
  return text;
}

// Text longer than width keeps its end behind an ellipsis: of a path, the
// folders nearest the board say most.
std::string ellipsis_start(const std::string &text, size_t width) {
  return text.size() <= width ? text : "..." + text.substr(text.size() - (width - 3));
}

// Text longer than width keeps its start, and an ellipsis says it goes on.
std::string ellipsis_end(const std::string &text, size_t width) {
  if (text.size() <= width) return text;
  return width < 3 ? std::string() : text.substr(0, width - 3) + "...";
}

// Seconds as HH:MM:SS.
std::string clock_of(int64_t s) {
  if (s < 0) s = 0;
  char text[32];
  // Hours are not wrapped into days: 3725 seconds read 01:02:05, and 90000 read 25:00:00.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return text;
}

// The row of one busy node.
std::string node_row(const NodeRow &n) {
  std::string caller = cp(n.call.caller);
  if (caller.empty()) caller = n.call.local ? "(local login)" : "(logging in)";
  std::string colour = n.call.paging() ? "\x04" : n.call.chat() ? "\x06" : "\x07";
  return colour + fit(std::to_string(n.node), 5) + " " + fit(caller, 26) + " " + fit(cp(where_text(n.call)), 20) + " " +
         clock_of(n.online) + "  " + clock_of(n.idle) + "\x0a";
}

// The node table, pages, last callers and keys, as host text for a screen
// model: 24 rows, all a console of 24 or 25 rows shows beside its status.
Screen draw_table(const BoardConsoleState &s) {
  Screen screen;
  const ConsoleTable &t = s.table;
  std::string text = "\x0c\x03 WendaHost board\x07  " + ellipsis_start(cp(t.sysdir), kPathColumns) + "\x0a";
  text += " Callers dial: " + fit(cp(t.dial), 64) + "\x0a " + fit(cp(t.ssh), 78) + "\x0a";
  text += "\x02 Node  Caller                     Where                Online    Idle\x0a";
  std::vector<std::string> rows;
  const std::vector<NodeRow> &nodes = t.nodes;
  for (size_t i = 0; i < nodes.size();) {
    if (nodes[i].busy) {
      rows.push_back(" " + node_row(nodes[i]));
      ++i;
      continue;
    }
    // A run of free nodes numbered one after the other is one row (a board need not serve from node 1).
    size_t j = i + 1;
    while (j < nodes.size() && !nodes[j].busy && nodes[j].node == nodes[j - 1].node + 1) ++j;
    std::string range = std::to_string(nodes[i].node) + (j - i > 1 ? "-" + std::to_string(nodes[j - 1].node) : "");
    rows.push_back("\x07 " + fit(range, 5) + " waiting for a caller\x0a");
    i = j;
  }
  for (size_t i = 0; i < rows.size() && i < kTableRows; ++i) {
    if (i == kTableRows - 1 && rows.size() > kTableRows) {
      text += "\x07 ... and " + std::to_string(rows.size() - i) + " rows more\x0a";
      break;
    }
    text += rows[i];
  }
  for (size_t i = std::min<size_t>(rows.size(), kTableRows); i < kTableRows; ++i) text += "\x0a";
  // Two rows of pages, the oldest first; a third page and more are counted on the second row.
  size_t room = s.page_order.size() > 2 ? 1 : 2, shown = 0;
  for (int node : s.page_order)
    for (const NodeRow &n : nodes)
      if (n.node == node && shown < room) {
        text += "\x04 PAGE\x07 from node " + std::to_string(node) + ", " + cp(n.call.caller) + ": " +
                fit(cp(n.call.reason), 40) + "\x0a";
        ++shown;
      }
  if (s.page_order.size() > 2) text += "\x04 ... and " + std::to_string(s.page_order.size() - shown) + " more pages\x0a", ++shown;
  text += std::string(2 - std::min<size_t>(shown, 2), '\x0a');
  text += "\x02 Last callers\x0a";
  const std::vector<CallRecord> &calls = t.last_calls;
  for (size_t i = 0; i < 3; ++i) {
    if (i < calls.size()) {
      const CallRecord &c = calls[i];
      std::string who = cp(c.caller);
      text += "\x07 " + fit(c.start, 19) + "  node " + fit(std::to_string(c.node), 4) +
              fit(ellipsis_end(who.empty() ? "-" : who, 22), 22) + " " + ellipsis_end(c.how, 25);
    }
    text += "\x0a";
  }
  text += "\x07 Messages for the sysop: " + std::to_string(t.messages) + " (\x01" + std::to_string(t.unread) +
          " unread\x07)   Scroll Lock " + (t.scroll_lock ? "on" : "off") + " (F12)   Sound: " + cp(t.sound) + "\x0a";
  // A door has no node to log in on locally.
  text += std::string("\x03 Node+Enter\x07 view ") + (s.door ? "" : "\x03L\x07 local ") +
          "\x03M\x07 messages \x03H/K\x07+node hang up/lock out "
          "\x03" "D\x07 detach \x03S\x07 " + std::string(s.door ? "end" : "stop") + "\x0a";
  std::string prompt;
  if (s.command == 'S' && s.door) prompt = "End the door and send the caller back to his board? (y/n)";
  else if (s.command == 'S') prompt = "Stop the board and every call? (y/n)";
  else if (s.confirm_node) prompt = std::string(s.command == 'H' ? "Hang up" : "Lock out the caller of") + " node " +
                                    std::to_string(s.confirm_node) + "? (y/n)";
  else if (s.command) prompt = std::string(s.command == 'H' ? "Hang up" : "Lock out") + " node: " + s.typed;
  else if (!s.typed.empty()) prompt = "View node: " + s.typed;
  else prompt = s.notice;
  text += "\x01 " + prompt;
  screen.write(text);
  return screen;
}

// A message's text as the rows the reader shows: every line of it (the
// conversion to code page 437 drops control bytes, so the lines are split
// first), each wrapped at word ends to the rows' width.
std::vector<std::string> message_rows(const std::string &text) {
  std::vector<std::string> rows;
  std::string body = text;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  for (size_t at = 0; at <= body.size();) {
    size_t end = std::min(body.find('\n', at), body.size());
    std::string wrapped = wrap_words(cp437_from_typed_utf8(body.substr(at, end - at)), kMessageColumns + 1);
    for (size_t from = 0; from <= wrapped.size();) {
      size_t stop = std::min(wrapped.find('\x0a', from), wrapped.size());
      std::string row = wrapped.substr(from, stop - from);
      // A word longer than a row is cut into rows of its own.
      do {
        rows.push_back(row.substr(0, kMessageColumns));
        row.erase(0, std::min(row.size(), kMessageColumns));
      } while (!row.empty());
      from = stop + 1;
    }
    at = end + 1;
  }
  return rows;
}

// The sysop's messages, newest first, or one of them a page at a time. The
// last row written is row 24, so that a terminal of 24 or 25 rows keeps the
// head of the screen in view.
Screen draw_messages(const BoardConsoleState &s) {
  Screen screen;
  if (s.mode == Mode::Reading && s.reading < s.messages.size()) {
    const StoredMessage &m = s.messages[s.reading];
    std::string text = "\x0c\x03 From\x07 " + cp437_from_typed_utf8(m.from) + "  \x03To\x07 " + cp437_from_typed_utf8(m.to) +
                       "  \x03" + m.date + "\x0a\x03 Subject\x07 " + cp437_from_typed_utf8(m.subject) + "\x0a\x0a";
    std::vector<std::string> rows = message_rows(m.text);
    size_t top = std::min(s.read_top, rows.empty() ? 0 : rows.size() - 1);
    for (size_t i = top; i < rows.size() && i < top + kMessagePageRows; ++i) text += "\x07 " + rows[i] + "\x0a";
    screen.write(text);
    screen.goto_xy(1, kFooterRow);
    if (top + kMessagePageRows < rows.size())
      screen.write("\x01 Rows " + std::to_string(top + 1) + "-" + std::to_string(top + kMessagePageRows) + " of " +
                   std::to_string(rows.size()) + ". Space: next page, B: back a page, Esc: the list");
    else if (top > 0)
      screen.write("\x01 Rows " + std::to_string(top + 1) + "-" + std::to_string(rows.size()) + " of " +
                   std::to_string(rows.size()) + ". B: back a page, any other key: the list");
    else
      screen.write("\x01 Any key: back to the list");
    return screen;
  }
  std::string text = "\x0c\x03 Messages for the sysop\x07 (newest first)\x0a\x0a";
  for (size_t i = 0; i < s.messages.size() && i < kMessagePageRows; ++i) {
    const StoredMessage &m = s.messages[i];
    text += std::string(m.read ? "\x07" : "\x01") + fit(std::to_string(i + 1), 4) + (m.read ? "  " : "* ") +
            fit(cp437_from_typed_utf8(m.from), 22) + " " + fit(cp437_from_typed_utf8(m.subject), 30) + " " + m.date.substr(0, 16) +
            "\x0a";
  }
  if (s.messages.empty()) text += "\x07 No messages.\x0a";
  screen.write(text);
  screen.goto_xy(1, kFooterRow);
  screen.write("\x01 Number+Enter reads (* unread); Esc or Ctrl-] back: " + s.typed);
  return screen;
}

// The status line under the screen.
std::string status_line(const BoardConsoleState &s) {
  int busy = 0, nodes = static_cast<int>(s.table.nodes.size());
  for (const NodeRow &n : s.table.nodes) busy += n.busy ? 1 : 0;
  std::string pages = s.page_order.empty() ? "" : " | PAGE from node " + std::to_string(s.page_order.front()) + "!";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
  if (s.mode == Mode::View) {
    std::string who = "free", where, online;
    for (const NodeRow &n : s.table.nodes)
      if (n.node == s.viewing && n.busy) {
        who = cp(n.call.caller);
        where = " | " + cp(where_text(n.call));
        online = " | " + clock_of(n.online);
      }
    // The page and Scroll Lock always show whole: the caller's part gives way.
    std::string head = " Ctrl-] back | Node " + std::to_string(s.viewing) + " | ";
    std::string tail = pages + " | Scroll Lock " + (s.table.scroll_lock ? "on" : "off");
    size_t room = kStatusColumns - head.size() - tail.size();
    std::string middle = who + where + online;
    if (middle.size() > room) middle = who + where;
    if (!s.notice.empty()) middle = s.notice;  // until the next key: what the sysop must read
    if (middle.size() > room) middle = ellipsis_end(middle, room);
    return head + middle + tail;
  }
  return " WendaHost board | " + std::to_string(busy) + " of " + std::to_string(nodes) + " nodes busy" + pages +
         " | " + clock;
}
}  // namespace

// A frame from the board (its shape checked by frame_json: a misshapen one is ignored).
void BoardConsoleCore::board_frame(const Frame &frame) {
  s_.new_pages.clear();
  switch (frame.kind) {
    case FrameKind::Table:
      if (std::optional<ConsoleTable> table = table_from_frame(frame)) new_table(std::move(*table));
      break;
    case FrameKind::Screen:
      if (s_.mode == Mode::View && frame_node(frame) == s_.viewing) s_.view_known = screen_from_frame(frame, s_.view);
      break;
    case FrameKind::Bell: bell_(); break;
    case FrameKind::Order: {
      std::optional<Order> o = order_from_frame(frame);
      if (o && o->kind == Order::Kind::View) {
        s_.viewing = o->node;
        s_.mode = Mode::View;
        s_.view_known = false;
      }
      if (o && o->kind == Order::Kind::Notice) s_.notice = cp437_from_typed_utf8(o->text);
      if (o && o->kind == Order::Kind::Shell) s_.shell_node = o->node;
      break;
    }
    default: break;
  }
}

// A new table: pages that began ring the bell; a viewed node that came free goes back to the table.
void BoardConsoleCore::new_table(ConsoleTable table) {
  std::set<int> paging;
  bool viewed_busy = false;
  for (const NodeRow &n : table.nodes) {
    if (n.call.paging()) paging.insert(n.node);
    // A page the module did not tell as a real one (the forbidden list, a call marked for no chat) is quiet, and so is any under Scroll Lock.
    if (n.call.paging() && !s_.paging.count(n.node) && (table.scroll_lock || !n.call.open_page)) s_.quiet.insert(n.node);
    if (n.node == s_.viewing && n.busy) viewed_busy = true;
  }
  std::erase_if(s_.quiet, [&](int node) { return !paging.count(node); });
  for (int node : paging)
    if (!s_.paging.count(node)) {
      s_.page_order.push_back(node);
      s_.new_pages.push_back(node);
      if (!s_.quiet.count(node)) bell_();
    }
  std::erase_if(s_.page_order, [&](int node) { return !paging.count(node); });
  s_.paging = paging;
  s_.table = std::move(table);
  if (s_.mode == Mode::View && !viewed_busy && s_.view_known) {
    s_.notice = "The call on node " + std::to_string(s_.viewing) + " is over.";
    view(0);
  }
}

// Show one node (0: back to the table).
void BoardConsoleCore::view(int node) {
  if (node) s_.notice.clear();  // a notice of the table is no news on the node's status line
  s_.viewing = node;
  s_.mode = node ? Mode::View : Mode::Table;
  s_.view_known = false;
  s_.view = Screen();
  order({Order::Kind::View, node});
}

// The sysop's messages, read anew from the message base.
void BoardConsoleCore::open_messages() {
  MessageBase base(SystemTree(sysdir_).file("MESSAGES.DB"));
  // A snapshot: messages that arrive later show up when the list is opened again. The sysop's name
  // and area come from the latest table.
  s_.messages = base.for_sysop(s_.table.sysop, s_.table.msg_area);
  s_.mode = Mode::Messages;
  s_.typed.clear();
}

// The sysop's bytes: to the viewed node, else to the console's own keys.
void BoardConsoleCore::keys(std::string_view bytes) {
  while (!bytes.empty()) {
    if (s_.mode == Mode::View) {
      size_t leave = bytes.find(static_cast<char>(kLeaveView));
      std::string_view to_node = bytes.substr(0, leave);
      if (!to_node.empty()) send_(keys_frame(s_.viewing, to_node));
      if (!to_node.empty()) s_.notice.clear();
      if (leave == std::string_view::npos) return;
      bytes.remove_prefix(leave + 1);
      view(0);
      continue;
    }
    input_.feed(bytes.substr(0, 1));
    bytes.remove_prefix(1);
    pending_keys();
  }
}

// A key on the table.
void BoardConsoleCore::table_key(const ConsoleKey &key) {
  if (key.kind == ConsoleKey::Kind::ScrollLock) {
    order({Order::Kind::ScrollToggle});
    return;
  }
  int c = key.kind == ConsoleKey::Kind::Local ? key.code : 0;
  int upper = c > 0 && c < 128 ? std::toupper(c) : c;
  s_.notice.clear();
  if (s_.command == 'S' || s_.confirm_node) {
    if (upper == 'Y' && s_.command == 'S') {
      stop_board();
    } else if (upper == 'Y') {
      order({s_.command == 'H' ? Order::Kind::HangUp : Order::Kind::LockOut, s_.confirm_node});
    }
    s_.command = 0;
    s_.confirm_node = 0;
    s_.typed.clear();
    return;
  }
  if (c >= '0' && c <= '9' && s_.typed.size() < 4) {
    s_.typed += static_cast<char>(c);
    return;
  }
  if (c == 8 && !s_.typed.empty()) {
    s_.typed.pop_back();
    return;
  }
  if (c == 27) {
    s_.typed.clear();
    s_.command = 0;
    return;
  }
  if (c == 13) {
    int node = s_.typed.empty() ? (s_.page_order.empty() ? 0 : s_.page_order.front()) : std::atoi(s_.typed.c_str());
    s_.typed.clear();
    bool served = std::any_of(s_.table.nodes.begin(), s_.table.nodes.end(),
                              [node](const NodeRow &n) { return n.node == node; });
    if (s_.command) {
      if (served) s_.confirm_node = node;
      else s_.command = 0;
      return;
    }
    if (served) view(node);
    else if (node) s_.notice = "There is no node " + std::to_string(node) + ".";
    return;
  }
  if (c == kCtrlC) {
    if (ctrl_c_ == CtrlC::Detach) done_ = true;
    else s_.command = 'S';
    return;
  }
  switch (upper) {
    case 'H': case 'K': s_.command = static_cast<char>(upper); s_.typed.clear(); break;
    case 'L': order({Order::Kind::Local}); break;
    case 'M': open_messages(); break;
    case 'D': done_ = true; break;
    case 'S': s_.command = 'S'; break;
    default: break;
  }
}

// A key in the messages.
void BoardConsoleCore::messages_key(const ConsoleKey &key) {
  int c = key.kind == ConsoleKey::Kind::Local ? key.code : 0;
  if (s_.mode == Mode::Reading) {
    reading_key(c);
    return;
  }
  if (c >= '0' && c <= '9' && s_.typed.size() < 4) {
    s_.typed += static_cast<char>(c);
  } else if (c == 8 && !s_.typed.empty()) {
    s_.typed.pop_back();
  } else if (c == 13 && !s_.typed.empty()) {
    size_t n = static_cast<size_t>(std::atoi(s_.typed.c_str()));
    s_.typed.clear();
    if (n >= 1 && n <= s_.messages.size()) {
      s_.reading = n - 1;
      s_.read_top = 0;
      s_.mode = Mode::Reading;
      MessageBase base(SystemTree(sysdir_).file("MESSAGES.DB"));
      base.mark_read(s_.messages[s_.reading].id);
      s_.messages[s_.reading].read = true;
    }
  } else if (c == 27 || c == kLeaveView || std::toupper(c) == 'Q') {
    s_.mode = Mode::Table;
    s_.typed.clear();
  }
}

// A key while a message is read: Space or Enter the next page (the list
// after the last), B the page before, Esc the list.
void BoardConsoleCore::reading_key(int c) {
  size_t rows = message_rows(s_.messages[s_.reading].text).size();
  bool more = s_.read_top + kMessagePageRows < rows;
  if ((c == ' ' || c == 13) && more) {
    s_.read_top += kMessagePageRows;
  } else if (std::toupper(c) == 'B' && s_.read_top > 0) {
    s_.read_top -= std::min(s_.read_top, kMessagePageRows);
  } else {
    s_.mode = Mode::Messages;
  }
}

// Keys the input has ready, to the table or the messages.
void BoardConsoleCore::pending_keys() {
  // The mode is tested again for each key, since the one just handled may have opened a node.
  while (input_.has_key() && s_.mode != Mode::View) {
    ConsoleKey key = input_.pop_key();
    if (s_.mode == Mode::Table) table_key(key);
    else messages_key(key);
  }
}

// A lone Esc, once its quarter second passed.
void BoardConsoleCore::idle() {
  input_.idle();
  pending_keys();
}

// The sysop stops the board from outside the keys (a stop signal to the board's own terminal's console).
void BoardConsoleCore::stop_board() {
  order({Order::Kind::Stop});
  stop_board_ = done_ = true;
}

// The shell is over (why empty), or this console cannot run one: the call goes on.
void BoardConsoleCore::shell_done(int node, const std::string &why) {
  order({Order::Kind::ShellDone, node, false, why});
  if (!why.empty()) s_.notice = "No shell: " + cp(why);
}

// What the console shows now.
Screen BoardConsoleCore::screen() const {
  if (s_.mode == Mode::View) {
    // Until the first screen of this node arrives there is nothing of it to show, so a waiting
    // text stands in.
    if (s_.view_known) return s_.view;
    Screen waiting;
    waiting.write("\x0c\x07 Waiting for node " + std::to_string(s_.viewing) + "'s screen...");
    return waiting;
  }
  return s_.mode == Mode::Table ? draw_table(s_) : draw_messages(s_);
}

// The status line under it.
std::string BoardConsoleCore::status() const { return status_line(s_); }

}  // namespace platform
