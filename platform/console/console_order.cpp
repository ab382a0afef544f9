// Typed orders to and from their JSON.
#include "platform/console/console_order.h"

#include <array>
#include <string_view>

namespace platform {

namespace {
using Kind = Order::Kind;

// The wire name of each kind; both Scroll Lock kinds are "scroll", told apart by "on".
constexpr std::array<std::pair<Kind, std::string_view>, 12> kNames = {{
    {Kind::View, "view"},
    {Kind::HangUp, "hangup"},
    {Kind::LockOut, "lockout"},
    {Kind::Local, "local"},
    {Kind::ScrollToggle, "scroll"},
    {Kind::ScrollSet, "scroll"},
    {Kind::Stop, "stop"},
    {Kind::Watch, "watch"},
    {Kind::Notice, "notice"},
    {Kind::Shell, "shell"},
    {Kind::ShellDone, "shell done"},
    {Kind::Alert, "alert"},
}};

// The wire name of a kind.
std::string_view name_of(Kind kind) {
  for (const auto &[k, name] : kNames)
    if (k == kind) return name;
  return "";
}
}  // namespace

// {"do": name} with the fields the kind has.
std::string order_frame(const Order &order) {
  nlohmann::json j = {{"do", name_of(order.kind)}};
  switch (order.kind) {
    case Kind::View: j["node"] = order.node; break;
    case Kind::HangUp:
    case Kind::LockOut:
    case Kind::Shell:
      if (order.node) j["node"] = order.node;
      break;
    case Kind::ShellDone:
      if (order.node) j["node"] = order.node;
      j["text"] = order.text;
      break;
    case Kind::ScrollSet:
    case Kind::Watch: j["on"] = order.on; break;
    case Kind::Notice: j["text"] = order.text; break;
    case Kind::Alert:
      j["setting"] = order.setting;
      for (auto [key, value] : {std::pair{"caller", &order.caller}, {"text", &order.text}, {"outcome", &order.outcome}})
        if (!value->empty()) j[key] = *value;
      break;
    case Kind::Local:
    case Kind::ScrollToggle:
    case Kind::Stop: break;
  }
  return json_frame(FrameKind::Order, j);
}

// The kind its name and fields make; frame_json has checked the fields' types.
std::optional<Order> order_from_frame(const Frame &frame) {
  if (frame.kind != FrameKind::Order) return std::nullopt;
  nlohmann::json j = frame_json(frame);
  if (!j.is_object()) return std::nullopt;
  std::string what = j.value("do", "");
  Order order{Kind::Stop};
  if (what == "scroll") {
    order.kind = j.contains("on") ? Kind::ScrollSet : Kind::ScrollToggle;
  } else {
    bool known = false;
    for (const auto &[k, name] : kNames)
      if (name == what) order.kind = k, known = true;
    if (!known) return std::nullopt;
  }
  order.node = j.value("node", 0);
  order.on = j.value("on", false);
  order.text = j.value("text", std::string());
  order.setting = j.value("setting", std::string());
  order.caller = j.value("caller", std::string());
  order.outcome = j.value("outcome", std::string());
  return order;
}

}  // namespace platform
