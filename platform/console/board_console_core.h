// What the board's sysop console is, apart from any terminal: the board's
// frames and the sysop's keys in, the orders for the board and the screen
// to show out (the node table, a node's live screen, the sysop's messages).
// The terminal console (board_console.h) and the browser's console
// (web_console.h) each drive one, so that both are the same console.
#pragma once
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/console/console_input.h"
#include "platform/console/console_order.h"
#include "platform/console/console_protocol.h"
#include "platform/console/console_table.h"
#include "platform/storage/message_base.h"
#include "platform/terminal/screen.h"

namespace platform {

// What the console shows and what the sysop is typing.
struct BoardConsoleState {
  enum class Mode { Table, View, Messages, Reading };
  ConsoleTable table;
  Mode mode = Mode::Table;
  int viewing = 0;
  Screen view;
  bool view_known = false;
  std::string typed;        // a node number being typed
  char command = 0;         // 'H' or 'K' waiting for its node number; 'S' waiting for yes
  int confirm_node = 0;     // asked "(y/n)" for this node
  std::string notice;
  std::vector<StoredMessage> messages;
  size_t reading = 0;
  size_t read_top = 0;      // the first row of the message shown
  std::set<int> paging;     // nodes paging at the last table
  std::vector<int> page_order;  // oldest page first
  std::vector<int> new_pages;   // the pages that began with the last frame from the board, in that order
  int shell_node = 0;           // a node whose call waits for the sysop's shell on this console
  std::set<int> quiet;          // of those paging, the quiet pages: the box only, no sound on any console
  bool door = false;            // the console serves a door: S ends the door, not a board
};

class BoardConsoleCore {
 public:
  using Send = std::function<void(const std::string &frame)>;
  using Ring = std::function<void()>;
  // send takes each frame for the board; bell rings the console's bell.
  BoardConsoleCore(std::filesystem::path sysdir, Send send, Ring bell)
      : sysdir_(std::move(sysdir)), send_(std::move(send)), bell_(std::move(bell)) {}

  // What Ctrl-C does on the table (on a viewed node it is the node's key):
  // ask whether to stop the board, as S does, or detach, as D does.
  enum class CtrlC { Ask, Detach };
  void set_ctrl_c(CtrlC what) { ctrl_c_ = what; }
  // The console serves a door: its S asks to end the door, whose caller goes back to his board.
  void serve_door() { s_.door = true; }
  // A frame from the board.
  void board_frame(const Frame &frame);
  // The sysop's raw terminal bytes.
  void keys(std::string_view bytes);
  // No key came for a quarter second: an Esc waiting is a real Esc.
  void idle();
  bool esc_pending() const { return input_.esc_pending(); }
  // Show one node (0: back to the table).
  void view(int node);
  // The screen and the status line to show now.
  Screen screen() const;
  std::string status() const;
  // The sysop's Alt-J on a viewed node: the node whose call waits for a shell
  // on this console (0: none), asked once; then its end, or why none ran.
  int take_shell() { return std::exchange(s_.shell_node, 0); }
  void shell_done(int node, const std::string &why);
  // The sysop detached (D) or stopped the board or the door (S, Y).
  bool done() const { return done_; }
  bool stopping() const { return stop_board_; }
  void stop_board();
  const BoardConsoleState &state() const { return s_; }

 private:
  void new_table(ConsoleTable table);
  void table_key(const ConsoleKey &key);
  void messages_key(const ConsoleKey &key);
  void reading_key(int c);
  void pending_keys();
  void order(const Order &o) { send_(order_frame(o)); }
  void open_messages();

  std::filesystem::path sysdir_;
  Send send_;
  Ring bell_;
  ConsoleInput input_;
  BoardConsoleState s_;
  bool done_ = false, stop_board_ = false;
  CtrlC ctrl_c_ = CtrlC::Ask;
};

}  // namespace platform
