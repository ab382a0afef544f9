// The board's console drawn for a browser.
#include "platform/console/web_console.h"

#include "platform/console/board_console.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {
// The page's terminal: the board's 80 columns, 25 rows and the status line.
constexpr int kPageColumns = 80, kPageRows = 26;
}  // namespace

// Connect, greet the board, say for whom, ask for the page melody.
std::unique_ptr<WebConsole> WebConsole::attach(const std::filesystem::path &sysdir, const ConsoleHolder &holder,
                                               MelodySink melody, std::string &error) {
  int fd = connect_board(sysdir, {}, error);
  if (fd < 0) return nullptr;
  auto console = std::make_unique<WebConsole>(fd, sysdir, std::move(melody));
  console->channel_.send(json_frame(FrameKind::Hello, {{"version", 1}}));
  console->channel_.send(session_frame(holder));
  console->channel_.send(frame_bytes(FrameKind::Melody, ""));
  console->redraw();
  return console;
}

WebConsole::WebConsole(int fd, const std::filesystem::path &sysdir, MelodySink melody)
    : channel_(fd),
      melody_(std::move(melody)),
      core_(sysdir, [this](const std::string &frame) { channel_.send(frame); },
            [this] { messages_.push_back(R"({"bell":true})"); }) {
  drawing_.resize(kPageColumns, kPageRows);
}

// One frame: the board's own for this console, the rest for the console core.
void WebConsole::board_frame(const Frame &frame) {
  if (frame.kind == FrameKind::Hello) {
    nlohmann::json hello = frame_json(frame);
    if (hello.is_object() && hello.contains("refused")) finish();
    return;
  }
  if (frame.kind == FrameKind::Melody) {
    if (melody_) melody_(frame.payload);
    if (!frame.payload.empty()) messages_.push_back(R"({"melody":true})");
    return;
  }
  if (frame.kind == FrameKind::Chat) {
    tell_chat(frame);
    return;
  }
  core_.board_frame(frame);
  // A page in a browser runs no program on the board's machine.
  if (int node = core_.take_shell()) core_.shell_done(node, "a browser's console has none");
  if (frame.kind == FrameKind::Table) {
    tell_pages();
    tell_board();
  }
}

// The board's socket woke us.
bool WebConsole::ready(bool readable, bool writable) {
  if (writable) channel_.flush();
  if (readable) {
    if (!channel_.read_ready()) {
      finish();
      return false;
    }
    while (auto frame = channel_.next()) board_frame(*frame);
  }
  redraw();
  if (core_.done()) finish();
  return !over_ && channel_.open();
}

// Keys from the page, as a terminal sends them.
void WebConsole::keys(std::string_view bytes) {
  core_.keys(bytes);
  last_key_ = std::chrono::steady_clock::now();
  redraw();
  if (core_.done()) finish();
}

// {"view": node} from a tapped notification; {"cols","rows"} the page's terminal.
void WebConsole::control(std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return;
  if (j.contains("view") && j["view"].is_number_integer()) core_.view(j["view"].get<int>());
  if (j.contains("cols") && j.contains("rows") && j["cols"].is_number_integer() && j["rows"].is_number_integer()) {
    drawing_.resize(j["cols"].get<int>(), j["rows"].get<int>());
    drawing_.redraw();
  }
  redraw();
}

// A lone Esc waits its quarter second.
int WebConsole::timer_ms() const {
  if (!core_.esc_pending()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last_key_ + kLoneEsc - std::chrono::steady_clock::now());
  return std::max<int>(0, static_cast<int>(left.count()));
}

// The Esc's moment passed.
void WebConsole::tick() {
  if (timer_ms() != 0) return;
  core_.idle();
  redraw();
}

// The terminal bytes that bring the page up to the console, and word of a new mode.
void WebConsole::redraw() {
  bool titled = false;
  terminal_ += drawing_.frame(core_.screen(), core_.status(), titled);
  tell_mode();
}

// One message for the page itself; a text the board had in no good UTF-8 is mended, never refused.
void WebConsole::tell(const nlohmann::json &message) {
  messages_.push_back(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Each page that began with the last table, for the page's notification.
void WebConsole::tell_pages() {
  const BoardConsoleState &s = core_.state();
  for (int node : s.new_pages) {
    for (const NodeRow &n : s.table.nodes)
      if (n.node == node)
        tell({{"page", {{"node", node}, {"caller", n.call.caller}, {"reason", n.call.reason}, {"quiet", s.quiet.count(node) > 0}}},
              {"scroll_lock", s.table.scroll_lock}});
  }
}

// The node table as data: the busy nodes, the pages open, the last callers, the sysop's messages.
void WebConsole::tell_board() {
  const BoardConsoleState &s = core_.state();
  const ConsoleTable &t = s.table;
  nlohmann::json nodes = nlohmann::json::array(), calls = nlohmann::json::array(), pages = nlohmann::json::array();
  int busy = 0;
  for (const NodeRow &n : t.nodes) {
    if (!n.busy) continue;
    ++busy;
    nodes.push_back({{"node", n.node}, {"caller", n.call.caller}, {"where", where_text(n.call)}, {"online", n.online},
                     {"idle", n.idle}, {"paging", n.call.paging()}, {"chat", n.call.chat()}, {"local", n.call.local}});
  }
  for (int node : s.page_order)
    for (const NodeRow &n : t.nodes)
      if (n.node == node)
        pages.push_back({{"node", node}, {"caller", n.call.caller}, {"reason", n.call.reason}, {"quiet", s.quiet.count(node) > 0}});
  for (const CallRecord &c : t.last_calls)
    calls.push_back({{"node", c.node}, {"caller", c.caller}, {"start", c.start}, {"end", c.end}, {"how", c.how}});
  tell({{"board", {{"nodes", nodes}, {"of", t.nodes.size()}, {"busy", busy}, {"pages", pages}, {"last_calls", calls},
                   {"messages", t.messages}, {"unread", t.unread}, {"scroll_lock", t.scroll_lock}, {"sound", t.sound},
                   {"dial", t.dial}}}});
}

// What the console shows, when that changed: the table, a node, the messages (sent whole) or one of them.
void WebConsole::tell_mode() {
  const BoardConsoleState &s = core_.state();
  using Mode = BoardConsoleState::Mode;
  const char *mode = s.mode == Mode::Table ? "table" : s.mode == Mode::View ? "view" : s.mode == Mode::Messages ? "messages" : "reading";
  std::string now = std::string(mode) + " " + std::to_string(s.mode == Mode::View ? s.viewing : 0) + " " +
                    std::to_string(s.mode == Mode::Reading ? s.reading : 0);
  if (now == told_mode_) return;
  bool opened = s.mode == Mode::Messages && told_mode_.rfind("table", 0) == 0;
  told_mode_ = now;
  if (opened) {
    nlohmann::json list = nlohmann::json::array();
    for (const StoredMessage &m : s.messages)
      list.push_back({{"from", m.from}, {"to", m.to}, {"subject", m.subject}, {"date", m.date}, {"read", m.read},
                      {"private", m.is_private}, {"text", m.text}});
    tell({{"messages", list}});
  }
  tell({{"mode", {{"mode", mode}, {"node", s.mode == Mode::View ? s.viewing : 0}, {"reading", s.reading}}}});
}

// A chat's text, for the page's panes while the sysop views its node.
void WebConsole::tell_chat(const Frame &frame) {
  nlohmann::json text = frame_json(frame);
  const BoardConsoleState &s = core_.state();
  if (!text.is_object() || s.mode != BoardConsoleState::Mode::View || text.value("node", 0) != s.viewing) return;
  tell({{"chat", text}});
}

// The console ends: the page hears why.
void WebConsole::finish() {
  if (over_) return;
  over_ = true;
  messages_.push_back(core_.stopping() ? R"({"end":"stopped"})" : core_.done() ? R"({"end":"detached"})"
                                                                               : R"({"end":"board gone"})");
  channel_.drain(500);
}

}  // namespace platform
