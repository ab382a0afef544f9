// The host services of one node.
#include "platform/base/board_files.h"
#include "platform/services/node.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/node_folders.h"
#include "platform/terminal/word_wrap.h"
#include "platform/services/melody.h"
#include "platform/services/module_boundary.h"
#include "platform/services/module_loader.h"
#include "platform/storage/chat_base.h"
#include "platform/terminal/cp437.h"

namespace fs = std::filesystem;

namespace platform {
namespace {
Node *g_active = nullptr;  // the node whose module is running

// Copy text into a fixed field, always terminated.
void copy_field(char *field, size_t size, const std::string &text) {
  std::snprintf(field, size, "%s", text.c_str());
}

// The keys mode lets through HostInputLine, upper-cased where the mode says.
int input_filter(int key, int mode) {
  switch (mode) {
    case HOST_INPUT_NAME:
      return (std::isalnum(key) || key == ' ' || key == '-' || key == '\'' || key == '.' || key >= 0x80) ? key : 0;
    case HOST_INPUT_FILENAME:
      if (std::isalnum(key)) return std::toupper(key);
      return std::strchr("!#$%&'()-@^_`{}~", key) && key != 0 ? key : 0;
    case HOST_INPUT_DIGITS:
      return std::isdigit(key) ? key : 0;
    default:
      return (key >= 0x20 && key != 0x7f) ? key : 0;
  }
}

// The first word of data and the rest.
std::vector<std::string> words(const char *data) {
  std::istringstream in(data ? data : "");
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}
}  // namespace

Node::Node(const NodeSetup &setup, Clock &clock, KeyFeed &keys, NodeObserver &observer)
    : setup_(setup),
      clock_(clock),
      keys_(keys),
      observer_(observer),
      tree_(setup.sysdir),
      caller_(setup.palette),
      local_(setup.palette),
      encoder_((setup.flags & HOST_FLAG_ANSI) != 0, setup.charset),
      scroll_lock_(setup.scroll_lock) {
  encoder_.set_terminal_type(setup.terminal_type);
  caller_.set_listener(&encoder_);
  HostUserRecord &user = values_.HostUser;
  copy_field(user.UserName, sizeof user.UserName, setup.user);
  user.UserFlags = setup.flags;
  user.ScreenLength = static_cast<uint16_t>(setup.screen_length);
  user.Level = setup.level;
  std::string first = setup.first_name.empty() ? setup.user.substr(0, setup.user.find(' ')) : setup.first_name;
  copy_field(values_.HostFirstName, sizeof values_.HostFirstName, first);
  HostConfigRecord &config = values_.HostConfig;
  copy_field(config.SysopName, sizeof config.SysopName, setup.sysop);
  config.MaxPages = setup.max_pages;
  config.PageLength = setup.page_length;
  config.SysopMsgArea = setup.msg_area;
  // Door nodes beyond the board's count are nodes too: WENDACFG offers every node that has its folder.
  config.NodeCount = std::max(setup.nodes, std::max(setup.node, highest_node_folder(setup.sysdir)));
  values_.HostNodeNumber = setup.node;
  copy_field(values_.HostSysDir, sizeof values_.HostSysDir, tree_.prefix());
  std::string node_dir = "NODE" + std::to_string(setup.node);
  make_board_directory(tree_.file(node_dir));
  copy_field(values_.HostNodeDir, sizeof values_.HostNodeDir, tree_.prefix() + node_dir + "/");
  values_.HostPageCount = setup.page_count;
  HostTime now = clock_.now();
  values_.HostLoginDate[0] = static_cast<uint8_t>(now.day);
  values_.HostLoginDate[1] = static_cast<uint8_t>(now.month);
  values_.HostLoginDate[2] = static_cast<uint8_t>(now.year - 1980);
  values_.HostLoginTime[0] = static_cast<uint8_t>(now.hour);
  values_.HostLoginTime[1] = static_cast<uint8_t>(now.minute);
  values_.HostLoginTime[2] = static_cast<uint8_t>(now.second);
  values_.HostBaudRate = setup.baud;
}

Node::~Node() {
  // Rewrites never finished by the module are dropped, never half installed.
  for (auto &[handle, open] : files_) {
    std::fclose(open.file);
    if (!open.replaces.empty()) {
      fs::path temp = open.replaces;
      temp += ".new" + std::to_string(::getpid());
      std::error_code ec;
      fs::remove(temp, ec);
    }
  }
}

// Load and run a module; a nested run (menu function 60) passes the end of the call on.
Node::End Node::run(const std::string &module, const std::vector<std::string> &args, int *result) {
  std::string error;
  auto loaded = load_module(setup_.module_folder, module, error);
  if (!loaded) {
    log("Module " + module + " could not be started: " + error);
    print("\x0a\x0a\x04 The module " + module + " is not installed.\x0a");
    return End::Returned;
  }
  return run_entry(loaded->entry(), module, args, result);
}

// Run a module entry already in memory; the benchmark and in-process tests come in here.
Node::End Node::run_entry(HostModuleMain entry, const std::string &module, const std::vector<std::string> &args,
                          int *result) {
  std::vector<std::string> arg_texts = args;
  arg_texts.insert(arg_texts.begin(), module);
  std::vector<char *> argv;
  for (auto &a : arg_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  Node *outer = g_active;
  g_active = this;
  if (depth_ == 0) typed_line_ = shown_screen_ = asked_after_answers_ = at_final_enter_ = false;
  ++depth_;
  running_.push_back(module);
  End end = End::Returned;
  try {
    int r = module_call(
        [&] { return entry(static_cast<int>(arg_texts.size()), argv.data(), &host_operation_table(), &values_); });
    if (result) *result = r;
  } catch (const CallEnded &ended) {
    --depth_;
    running_.pop_back();
    g_active = outer;
    if (depth_ > 0) throw;
    handlers_.clear();
    end = ended.why == CallEnded::Why::HungUp ? End::HungUp : End::CallerGone;
    end_call_notices(end, ended.how);
    return end;
  }
  --depth_;
  running_.pop_back();
  g_active = outer;
  if (depth_ == 0) {
    handlers_.clear();
    end_call_notices(end);
  }
  flush_caller();
  return end;
}

// Pass what the encoder made on to the caller.
void Node::flush_caller() {
  std::string bytes = encoder_.take();
  if (!bytes.empty()) observer_.caller_bytes(bytes);
}

// Text to both screens; a final 0x09 waits for Enter.
void Node::print(std::string_view text) {
  bool wait = !text.empty() && text.back() == 0x09;
  if (text == "\x09") at_final_enter_ = true;
  if (wait) text.remove_suffix(1);
  caller_.write(text);
  local_.write(text);
  local_box_up_ = false;
  // A text that ends in a move ("\b \b") takes the move along in its own write.
  settle_caller();
  if (wait) wait_enter();
}

// Host text in rows of whole words for the caller's window.
void Node::say(std::string_view text) { print(wrap_words(text, setup_.columns, caller_.cursor_column())); }

// Both screens take the colour.
void Node::set_color(int color) {
  caller_.set_color(color);
  local_.set_color(color);
}

// Both cursors move.
void Node::goto_xy(int column, int row) {
  caller_.goto_xy(column, row);
  local_.goto_xy(column, row);
  flush_caller();
}

// Both rows are cleared from the cursor.
void Node::clear_eol() {
  caller_.clear_eol();
  local_.clear_eol();
  flush_caller();
}

// Snapshots and sysop keys, whatever the node is waiting for.
void Node::handle_side_event(const InputEvent &event) {
  if (event.kind == InputEvent::Kind::Snap)
    observer_.snap();
  else if (event.kind == InputEvent::Kind::Alt)
    sysop_key(event.code);
}

// An Alt key from the local keyboard: the module's handler first.
void Node::sysop_key(int code) {
  ClearOnExit in_key{in_sysop_key_ = true};  // also when the handler ends the call
  if (!handlers_.empty()) {
    Handler h = handlers_.back();
    if (module_call([&] { return h.fn(h.context, static_cast<unsigned>(code)); })) return;
  }
  observer_.sysop_key(code);
}

// Whether a key is the line end that came in one burst behind a one-key
// answer of the same side; any key of that side settles the answer.
bool Node::swallows(const InputEvent &event) {
  if (!answer_side_ || *answer_side_ != event.kind) return false;
  answer_side_.reset();
  return event.chained && event.code == 13;
}

// A one-key answer was taken: its side's line end, should one follow at once, goes with it.
int Node::answered(int key) {
  if (key == 13) return key;
  answer_side_ = remote_ ? InputEvent::Kind::Caller : InputEvent::Kind::Local;
  if (remote_) keys_.settle_after_answer();
  return key;
}

// The next key of either side.
int Node::wait_key() {
  encoder_.sync_cursor(caller_.cursor_column(), caller_.cursor_row());
  flush_caller();
  for (;;) {
    std::optional<InputEvent> event = keys_.next(Want::Key, -1);
    if (!event) continue;
    if (event->kind == InputEvent::Kind::Caller || event->kind == InputEvent::Kind::Local) {
      if (swallows(*event)) continue;
      remote_ = event->kind == InputEvent::Kind::Caller;
      return event->code;
    }
    handle_side_event(*event);
  }
}

// Enter from either side.
void Node::wait_enter() {
  while (wait_key() != 13) {
  }
}

// A key of the set, letter case ignored; the set's own character is returned.
int Node::key_of_set(const char *set) {
  for (;;) {
    int key = wait_key();
    for (const char *p = set; *p; ++p) {
      int c = static_cast<unsigned char>(*p);
      if (c == key || (std::isalpha(c) && std::toupper(c) == std::toupper(key))) return c;
    }
  }
}

// A one-key answer from the set. Where Enter is a step of its own in the
// same wait (a picker that Enter confirms), the Enter behind a key is that
// step, not the key's line end.
int Node::wait_key_in(const char *set) {
  int key = key_of_set(set);
  return std::strchr(set, '\r') ? key : answered(key);
}

// Edit a line from empty; only what the mode allows is taken.
void Node::input_line(char *buffer, int maximum, int mode) {
  int length = 0;
  buffer[0] = 0;
  typed_line_ = true;
  for (;;) {
    int key = wait_key();
    if (key == 13) break;
    if (key == 8) {
      if (length > 0) {
        buffer[--length] = 0;
        print("\x08 \x08");
      }
      continue;
    }
    int c = key < 256 ? input_filter(key, mode) : 0;
    if (c == 0 || length >= maximum) continue;
    buffer[length++] = static_cast<char>(c);
    buffer[length] = 0;
    char echo = static_cast<char>(c);
    print(std::string_view(&echo, 1));
  }
}

// Yes or no, Enter taking the default; the answer is echoed.
int Node::ask_yes_no(int default_yes) {
  if (typed_line_ || shown_screen_) asked_after_answers_ = true;
  print(default_yes ? "\x02(\x03Y\x02/\x03n\x02)\x07 " : "\x02(\x03y\x02/\x03N\x02)\x07 ");
  int key = answered(key_of_set("YN\r"));
  int yes = key == 'Y' || (key == '\r' && default_yes);
  print(yes ? "\x03Yes\x07" : "\x03No\x07");
  return yes;
}

// A new list begins.
void Node::start_list() {
  list_lines_ = 0;
  list_nonstop_ = false;
}

// Count a line; on a full screen ask whether to go on.
int Node::list_line() {
  ++list_lines_;
  int page = values_.HostUser.ScreenLength > 2 ? values_.HostUser.ScreenLength - 1 : 23;
  if (list_nonstop_ || list_lines_ < page) return 1;
  print("\x07More \x02(\x03Y\x02/\x03n\x02/\x03=\x02)\x07? ");
  int key = answered(key_of_set("YN=\r"));
  print("\x0d");
  clear_eol();
  list_lines_ = 0;
  if (key == 'N') return 0;
  if (key == '=') list_nonstop_ = true;
  return 1;
}

// Wait ms on the node's clock; snapshots and sysop keys are served meanwhile,
// and in a melody a local key of stop_keys ends the wait.
void Node::pause_for(int ms, Want want, const char *stop_keys, int *stopped) {
  flush_caller();
  int64_t deadline = clock_.now_ms() + (ms > 0 ? ms : 0);
  for (;;) {
    int64_t left = deadline - clock_.now_ms();
    if (left <= 0) return;
    std::optional<InputEvent> event = keys_.next(want, static_cast<int>(left));
    if (!event) {
      clock_.elapse_until(deadline);
      return;
    }
    if (event->kind == InputEvent::Kind::Local && stop_keys && stopped) {
      int key = std::toupper(event->code);
      if (key > 0 && key < 256 && std::strchr(stop_keys, key)) {
        *stopped = key;
        return;
      }
      continue;  // other local keys do not stop a melody
    }
    handle_side_event(*event);
    if (event->kind == InputEvent::Kind::Snap) {
      // One snapshot per pause: the next one belongs to the next pause.
      clock_.elapse_until(deadline);
      return;
    }
  }
}

// A pause.
void Node::sleep(int ms) {
  observer_.event("sleep", {{"ms", ms}});
  pause_for(ms, Want::Pause, nullptr, nullptr);
}

// A dated line in the system's log.
void Node::log(const std::string &text) {
  // Module and caller text is code page 437; the log is read in UTF-8 viewers.
  append_file(tree_.file("SYSTEM.LOG"),
              stamp() + " [node " + std::to_string(setup_.node) + "] " + cp437_to_utf8(text) + "\n");
  observer_.log_line(text);
}

// A host text screen from TXTFILES; 0 when shown, 2 when there is none.
int Node::show_file(const char *name, const char *keys) {
  (void)keys;
  int result = 2;
  shown_screen_ = true;
  std::string dos = tree_.prefix() + "TXTFILES\\" + (name ? name : "") + ".TXT";
  if (auto path = real_path(dos.c_str(), "screen")) {
    if (auto text = read_file(*path)) {
      print(*text);
      result = 0;
    }
  }
  observer_.event("show", {{"name", name ? name : ""}, {"result", result}});
  return result;
}

// Play <name>.MUS from the system directory: 1 when there is none, 0 when it
// played to its end, else the stop key pressed on the local keyboard.
int Node::play_music(const char *name, const char *stop_keys) {
  std::string dos = tree_.prefix() + (name ? name : "") + ".MUS";
  auto path = real_path(dos.c_str(), "melody");
  // The whole melody is read at once: a rewrite on another node cannot cut it short.
  std::optional<std::string> text = path ? read_file(*path) : std::nullopt;
  int result = 1;
  std::vector<Note> notes = text ? parse_melody(*text) : std::vector<Note>();
  if (text) {
    result = 0;
    for (const Note &note : notes) {
      int stopped = 0;
      sound_->note(note.hz, note.ms);
      pause_for(note.ms, Want::Melody, stop_keys ? stop_keys : "", &stopped);
      if (stopped) {
        sound_->stop();
        result = stopped;
        break;
      }
    }
  }
  observer_.event("play", {{"name", name ? name : ""},
                           {"keys", stop_keys ? stop_keys : ""},
                           {"result", result},
                           {"notes", notes.size()}});
  return result;
}

// Flip one terminal setting of the caller.
void Node::toggle_flag(uint32_t bit, const char *data, const char *what) {
  values_.HostUser.UserFlags ^= bit;
  if (!data || std::strstr(data, "/q") == nullptr)
    print(std::string("\x0a\x07") + what + ((values_.HostUser.UserFlags & bit) ? " on." : " off.") + "\x0a");
}

// Run another module inside this call.
void Node::run_nested(const char *data) {
  std::vector<std::string> w = words(data);
  if (w.empty()) return;
  std::string module = w.front();
  w.erase(w.begin());
  run(module, w, nullptr);
}

// The host's menu functions.
void Node::menu_function(int number, const char *data) {
  observer_.event("menu", {{"n", number}, {"data", data ? data : ""}});
  switch (number) {
    case HOST_MENU_SHELL:
      observer_.event("shell", nlohmann::json::object());
      observer_.shell();
      redraw_caller();
      break;
    case HOST_MENU_TOGGLE_SCREEN_CLEARING: toggle_flag(HOST_FLAG_SCREEN_CLEARING, data, "Screen clearing"); break;
    case HOST_MENU_TOGGLE_HOT_KEYS: toggle_flag(HOST_FLAG_HOT_KEYS, data, "Hot keys"); break;
    case HOST_MENU_TOGGLE_FULL_SCREEN_EDITOR:
      toggle_flag(HOST_FLAG_FULL_SCREEN_EDITOR, data, "Full-screen editor");
      break;
    case HOST_MENU_ANSI_ON:
      values_.HostUser.UserFlags |= HOST_FLAG_ANSI;
      encoder_.set_ansi(true);
      if (!data || std::strstr(data, "/q") == nullptr) print("\x0a\x07" "ANSI graphics on.\x0a");
      break;
    case HOST_MENU_RUN_MODULE: run_nested(data); break;
    default: log("Menu function " + std::to_string(number) + " is not known here"); break;
  }
}

// A sysop-key handler takes over; the newest one gets the keys.
void Node::install_handler(int type, HostKeyHandler handler, void *context) {
  observer_.event("install", {{"type", type}});
  if (type == HOST_HANDLER_SYSOP_KEY && handler) handlers_.push_back({handler, context});
}

// A handler gives the keys back.
void Node::remove_handler(int type, HostKeyHandler handler, void *context) {
  observer_.event("remove", {{"type", type}});
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
    if (it->fn == handler && it->context == context) {
      handlers_.erase(it);
      return;
    }
}

// End the call: the module does not get control back.
void Node::hang_up() {
  observer_.event("hangup", nlohmann::json::object());
  settle_caller();
  observer_.hang_up();
  throw CallEnded{CallEnded::Why::HungUp};
}

// The caller's terminal no longer shows what it was sent (a shell ran on it,
// its window changed size): draw the caller's screen anew from the model.
// Only an ANSI terminal can be redrawn; a plain one shows the text that follows.
void Node::redraw_caller() {
  if (!(values_.HostUser.UserFlags & HOST_FLAG_ANSI)) return;
  encoder_.forget();
  caller_.replay(encoder_);
  settle_caller();
}

// Send the cursor to where the model has it.
void Node::settle_caller() {
  encoder_.sync_cursor(caller_.cursor_column(), caller_.cursor_row());
  flush_caller();
}

// A chat begins.
void Node::chat_start() {
  in_chat_ = true;
  local_box_up_ = false;
  observer_.event("chat_start", nlohmann::json::object());
  observer_.chat_started();
}

// A chat ends.
void Node::chat_end() {
  in_chat_ = false;
  local_box_up_ = false;
  observer_.event("chat_end", nlohmann::json::object());
  observer_.chat_ended();
}

namespace {
// The C entries of the table; each reaches the active node.
Node &node() { return *g_active; }
void t_print(const char *text, size_t length) { node().print(std::string_view(text, length)); }
void t_set_color(int c) { node().set_color(c); }
void t_goto_xy(int c, int r) { node().goto_xy(c, r); }
void t_clear_eol() { node().clear_eol(); }
int t_wait_key() { return node().wait_key(); }
int t_key_was_remote() { return node().key_was_remote(); }
int t_wait_key_in(const char *set) { return node().wait_key_in(set ? set : ""); }
void t_input_line(char *b, int m, int mode) { node().input_line(b, m, mode); }
int t_ask_yes_no(int d) { return node().ask_yes_no(d); }
void t_start_list() { node().start_list(); }
int t_list_line() { return node().list_line(); }
void t_sleep(int ms) { node().sleep(ms); }
void t_log(int, const char *text) { node().log(text ? text : ""); }
void t_get_time(HostTime *t) { *t = node().time(); }
int t_show_file(const char *n, const char *k) { return node().show_file(n, k); }
int t_play_music(const char *n, const char *k) { return node().play_music(n, k); }
void t_menu_function(int n, const char *d) { node().menu_function(n, d); }
void t_install_handler(int t, HostKeyHandler h, void *c) { node().install_handler(t, h, c); }
void t_remove_handler(int t, HostKeyHandler h, void *c) { node().remove_handler(t, h, c); }
void t_hang_up() { node().hang_up(); }
void t_chat_start() { node().chat_start(); }
void t_chat_end() { node().chat_end(); }
int t_read_msg_area(int a, HostMsgAreaRecord *r) { return node().read_msg_area(a, r); }
void t_message_editor() { node().message_editor(); }
void t_message_tagline(const char *t) { node().message_tagline(t); }
void t_post_message(const char *f, const char *to, const char *s, int a, int p) {
  node().post_message(f, to, s, a, p);
}
void t_ini_read(const char *f, const char *k, char *b, int c) { node().ini_read(f, k, b, c); }
void t_ini_write(const char *f, const char *k, const char *v) { node().ini_write(f, k, v); }
int t_file_open(const char *p, int m) { return node().file_open(p, m); }
char *t_file_gets(int h, char *b, int s) { return node().file_gets(h, b, s); }
int t_file_read(int h, void *b, int s) { return node().file_read(h, b, s); }
int t_file_write(int h, const void *d, int s) { return node().file_write(h, d, s); }
void t_file_close(int h) { node().file_close(h); }
int t_file_exists(const char *p) { return node().file_exists(p); }
int t_file_delete(const char *p) { return node().file_delete(p); }
int t_file_replace(const char *p, const void *d, int s) { return node().file_replace(p, d, s); }
void t_interrupt(int n, HostRegisters *r) { node().interrupt(n, r); }
uint8_t t_peek(uint16_t s, uint16_t o) { return node().peek(s, o); }
void t_poke(uint16_t s, uint16_t o, uint8_t v) { node().poke(s, o, v); }
void t_page_begin(const char *reason) { node().page_begin(reason); }
void t_page_end(int outcome) { node().page_end(outcome); }
void t_chat_open(int kind) { node().chat_open(kind); }
void t_chat_line(int side, const char *text) { node().chat_line(side, text); }
void t_chat_close() { node().chat_close(); }
void t_chat_typing(int side, const char *text) { node().chat_typing(side, text); }

// Each slot takes the entry of its own name, so a missing or misplaced one does not compile.
#define NODE_TABLE_ENTRY(slot, Name, result, parameters, arguments) .slot = module_entry<t_##slot>,
constexpr HostOperationTable kTable = {HOST_OPERATIONS(NODE_TABLE_ENTRY)};
#undef NODE_TABLE_ENTRY
}  // namespace

// The table handed to every module.
const HostOperationTable &host_operation_table() { return kTable; }

}  // namespace platform
