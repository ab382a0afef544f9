// The Order frames of the console protocol, typed: what a console asks of
// the board, and what the board tells a call or a console. Each order is one
// kind with the fields it has; Scroll Lock toggled (a console's F12) and set
// (the board telling every node and console where it stands) are two kinds.
// On the wire an order stays the JSON object {"do": NAME, ...} that the
// browser's console and older consoles send.
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "platform/console/console_protocol.h"

namespace platform {

struct Order {
  enum class Kind {
    View,          // console -> board: view node (0: none); board -> console: you now view it
    HangUp,        // console -> board (node), board -> call
    LockOut,       // console -> board (node), board -> call
    Local,         // console -> board: a local login on a free node
    ScrollToggle,  // console -> board
    ScrollSet,     // board -> call, call -> board (its console's F12), board -> console: on
    Stop,          // console -> board: the board stops
    Watch,         // board -> call: on while a console views the node
    Notice,        // board -> console: text to show the sysop
    Shell,         // call -> board: Alt-J asks for the sysop's shell; board -> console (node): run it
    ShellDone,     // console -> board (node), board -> call: the shell is over; text says why none ran
    Alert,         // call -> board: run this alert setting's command for the page (text: the reason)
  };
  Order(Kind kind, int node = 0, bool on = false, std::string text = {})
      : kind(kind), node(node), on(on), text(std::move(text)) {}
  Kind kind;
  int node;
  bool on;
  std::string text;
  std::string setting, caller, outcome;  // an Alert's: the setting, the caller's name, the page's outcome
  bool operator==(const Order &) const = default;
};

// The bytes of an Order frame.
std::string order_frame(const Order &order);
// The order a frame carries; nothing when it is no Order frame, is
// misshapen, or names an order this protocol does not have.
std::optional<Order> order_from_frame(const Frame &frame);

}  // namespace platform
