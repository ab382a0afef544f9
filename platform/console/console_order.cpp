// Typed orders to and from their JSON.
#include "platform/console/console_order.h"

#include <array>
#include <string_view>

namespace platform {

namespace {
using Kind = Order::Kind;

// The fields an order of a kind carries.
enum Carries : unsigned { kNode = 1, kOn = 2, kText = 4, kAlert = 8 };

// Each kind: its wire name and its fields, both ways. Both Scroll Lock kinds
// are "scroll", told apart by "on".
struct KindWords {
  Kind kind;
  std::string_view name;
  unsigned carries;
};
constexpr std::array<KindWords, 12> kKinds = {{
    {Kind::View, "view", kNode},
    {Kind::HangUp, "hangup", kNode},
    {Kind::LockOut, "lockout", kNode},
    {Kind::Local, "local", 0},
    {Kind::ScrollToggle, "scroll", 0},
    {Kind::ScrollSet, "scroll", kOn},
    {Kind::Stop, "stop", 0},
    {Kind::Watch, "watch", kOn},
    {Kind::Notice, "notice", kText},
    {Kind::Shell, "shell", kNode},
    {Kind::ShellDone, "shell done", kNode | kText},
    {Kind::Alert, "alert", kText | kAlert},
}};

// The row of a kind.
const KindWords &words_of(Kind kind) {
  for (const KindWords &k : kKinds)
    if (k.kind == kind) return k;
  return kKinds[0];
}
}  // namespace

// {"do": name} with the fields the kind has: a view always names its node
// (0: none), other orders only a node there is; an alert's texts go only
// when they say something.
std::string order_frame(const Order &order) {
  const KindWords &k = words_of(order.kind);
  nlohmann::json j = {{"do", k.name}};
  if ((k.carries & kNode) && (order.node || order.kind == Kind::View)) j["node"] = order.node;
  if (k.carries & kOn) j["on"] = order.on;
  if ((k.carries & kText) && (order.kind != Kind::Alert || !order.text.empty())) j["text"] = order.text;
  if (k.carries & kAlert) {
    j["setting"] = order.setting;
    for (auto [key, value] : {std::pair{"caller", &order.caller}, {"outcome", &order.outcome}})
      if (!value->empty()) j[key] = *value;
  }
  return json_frame(FrameKind::Order, j);
}

// The kind its name and fields make, and of the fields only those the kind
// has (a stop that names a node stops no node); frame_json has checked the
// fields' types.
std::optional<Order> order_from_frame(const Frame &frame) {
  if (frame.kind != FrameKind::Order) return std::nullopt;
  nlohmann::json j = frame_json(frame);
  if (!j.is_object()) return std::nullopt;
  std::string what = j.value("do", "");
  const KindWords *kind = nullptr;
  if (what == "scroll") {
    kind = &words_of(j.contains("on") ? Kind::ScrollSet : Kind::ScrollToggle);
  } else {
    for (const KindWords &k : kKinds)
      if (k.name == what) kind = &k;
    if (!kind) return std::nullopt;
  }
  Order order{kind->kind};
  if (kind->carries & kNode) order.node = j.value("node", 0);
  if (kind->carries & kOn) order.on = j.value("on", false);
  if (kind->carries & kText) order.text = j.value("text", std::string());
  if (kind->carries & kAlert) {
    order.setting = j.value("setting", std::string());
    order.caller = j.value("caller", std::string());
    order.outcome = j.value("outcome", std::string());
  }
  return order;
}

}  // namespace platform
