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
  core_.board_frame(frame);
  // A page in a browser runs no program on the board's machine.
  if (int node = core_.take_shell()) core_.shell_done(node, "a browser's console has none");
  if (frame.kind == FrameKind::Table) tell_pages();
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

// The terminal bytes that bring the page up to the console.
void WebConsole::redraw() {
  bool titled = false;
  terminal_ += drawing_.frame(core_.screen(), core_.status(), titled);
}

// Each page that began with the last table, for the page's notification.
void WebConsole::tell_pages() {
  const BoardConsoleState &s = core_.state();
  for (int node : s.new_pages) {
    for (const NodeRow &n : s.table.nodes)
      if (n.node == node)
        messages_.push_back(nlohmann::json{{"page", {{"node", node}, {"caller", n.call.caller}, {"reason", n.call.reason}}},
                                           {"scroll_lock", s.table.scroll_lock}}
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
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
