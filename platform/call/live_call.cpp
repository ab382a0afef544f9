// A live call.
#include "platform/call/live_call.h"

#include <unistd.h>

#include <cstdio>
#include <strings.h>

#include "platform/base/clock.h"
#include "platform/terminal/cp437.h"
#include "platform/call/caller_settings.h"
#include "platform/call/login.h"
#include "platform/console/sysop_keys.h"

namespace platform {
namespace {
// How long a new caller's client may take to name its terminal.
constexpr int kTerminalTypeWaitMs = 1000;
constexpr char kClosingText[] = "\x0a\x0a\x04The board is closing now. Please call again later.\x07\x0a";

// Hours, minutes and seconds since a moment.
std::string elapsed_since(std::chrono::steady_clock::time_point start) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return text;
}

// The sound backend as the status line names it.
std::string sound_name(const LiveSetup &setup) { return setup.sound ? setup.sound->name() : "silent"; }

// The date and time of now, for the user base.
std::string timestamp() { return clock_stamp(RealClock()); }

}  // namespace

LiveCall::LiveCall(const LiveSetup &setup, CallConsole &console, UserBase &users, CallerLine *caller)
    : ConsoleCall(console, caller), setup_(setup), users_(users), start_(std::chrono::steady_clock::now()) {}

// The node's values before anyone has logged in: a plain terminal, nothing assumed.
NodeSetup LiveCall::node_setup() const {
  NodeSetup s;
  s.sysdir = setup_.sysdir;
  s.module_folder = setup_.module_folder;
  s.node = setup_.node;
  s.nodes = setup_.nodes;
  s.sysop = setup_.settings.sysop_name;
  s.max_pages = setup_.settings.max_pages;
  s.page_length = setup_.settings.page_length;
  s.msg_area = setup_.settings.msg_area;
  s.baud = caller_ ? 38400 : 0;
  s.user = "New Caller";
  s.flags = 0;
  s.charset = Charset::Cp437;
  if (caller_) s.terminal_type = caller_->terminal_type();
  if (caller_) s.columns = caller_->width();
  s.scroll_lock = console_.scroll_lock();
  return s;
}

// Menu function 7.
void LiveCall::shell() {
  console_.run_shell();
  if (feed_) feed_->take_console_keys();
}

// The node hangs up: close the line.
void LiveCall::hang_up() {
  ConsoleCall::hang_up();
  if (ended_.empty()) ended_ = node_ && node_->in_sysop_key() ? "hung up by the sysop" : "hung up by the node";
  if (node_) end_on_fresh_line(*node_);
  if (caller_) caller_->close();
}

// The host's own Alt keys, where no module took them: Alt-C breaks in with
// a forced chat, Alt-H hangs up, Alt-J opens the sysop's shell (as the
// waiting screen promises, also at the login and the host menu).
void LiveCall::sysop_key(int code) {
  if (code == alt_key_code('C')) break_in();
  if (!node_) return;
  if (code == alt_key_code('H')) {
    node_->log("The sysop hangs up");
    ended_ = "hung up by the sysop";
    node_->say("\x0a\x04The sysop ends the call. Goodbye!\x07\x0a");
    node_->hang_up();
  }
  if (code == alt_key_code('J')) node_->menu_function(HOST_MENU_SHELL, "");
}

// The sysop breaks in: WendaChat with a forced chat, inside whatever waits now.
void LiveCall::break_in() {
  if (!node_ || !account_ || node_->in_chat()) return;
  node_->log("The sysop breaks in with a chat");
  forced_chat_ = true;  // the chat tells the host of itself only when the caller's flags ask for it
  Node::End end = node_->run(kPagerModule, {"F"}, nullptr);
  forced_chat_ = false;
  if (end == Node::End::HungUp) throw CallEnded{CallEnded::Why::HungUp};
  if (end == Node::End::CallerGone) throw CallEnded{CallEnded::Why::CallerGone};
  if (at_menu_) draw_host_menu(*node_);
}

// The status line of the console.
std::string LiveCall::status() const {
  std::string who = account_ ? account_->name : caller_ ? "logging in" : "local login";
  std::string state = !node_                                ? "-"
                      : node_->in_chat() || forced_chat_     ? "Chat"
                      : (feed_ && feed_->in_melody()) || node_->local_box_up() ? "Paging"
                                                             : "-";
  std::string text = " Node " + std::to_string(setup_.node) + " | " + who + " | " + elapsed_since(start_) + " | " +
                     state + " | Scroll Lock " + (console_.scroll_lock() ? "on" : "off") + " (F12) | Sound: " + sound_name(setup_);
  // The console draws code page 437 glyphs; no control byte gets through.
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

// Where the caller is now, for the board's node table.
CallReport LiveCall::where() const {
  CallReport r;
  r.local = caller_ == nullptr;
  if (account_) r.caller = cp437_to_utf8(account_->name);
  r.last_key = feed_ ? feed_->last_key() : std::chrono::system_clock::now();
  std::string module = node_ ? node_->module() : "";
  // Paging only while the sysop is being alerted: the melody plays or its box is up.
  bool paging = (feed_ && feed_->in_melody()) || (node_ && node_->local_box_up());
  bool chat = node_ && (node_->in_chat() || forced_chat_);
  if (node_ && account_) r.reason = cp437_to_utf8(node_->page_reason());
  if (!account_) r.state = CallState::Login;
  else if (chat) r.state = CallState::Chat;
  else if (at_menu_ || module.empty()) r.state = CallState::HostMenu;
  else if (strcasecmp(module.c_str(), kPagerModule) != 0) r.state = CallState::Module, r.place = module;
  else if (paging) r.state = CallState::Paging;
  else if (node_->at_final_enter()) r.state = CallState::Closing;
  else if (node_->in_editor() || node_->asked_after_answers()) r.state = CallState::Message;
  else r.state = CallState::Reason;
  if (node_ && node_->open_page()) r.open_page = cp437_to_utf8(*node_->open_page());
  return r;
}

// The sysop hangs up or locks out the caller from the board's table.
void LiveCall::obey(ConsoleOrder order) {
  if (!node_) {
    if (caller_) caller_->close();
    throw CallEnded{CallEnded::Why::HungUp};
  }
  if (order == ConsoleOrder::LockOut && account_) {
    node_->values().HostUser.Level = 0;
    ended_ = "locked out by the sysop";
    node_->log("The sysop locks out " + account_->name);
  } else {
    ended_ = "hung up by the sysop";
    node_->log("The sysop hangs up");
  }
  node_->say("\x0a\x04The sysop ends the call. Goodbye!\x07\x0a");
  node_->hang_up();
}

// Before each key wait: the caller's window as it is now, then the console's share.
void LiveCall::refresh() {
  follow_window();
  ConsoleCall::refresh();
}

// A window the caller resized during the call is drawn anew, since the
// terminal moved or dropped what it showed; its rows set the screen length
// the modules draw and page by, for this call only (as at the login), also
// over a length a module chose for the old window, unless the caller set
// his rows himself in the settings.
void LiveCall::follow_window() {
  if (!node_ || !caller_) return;
  node_->set_caller_columns(caller_->width());
  if (!account_ || (caller_->width() == window_width_ && caller_->height() == window_height_)) return;
  window_width_ = caller_->width();
  window_height_ = caller_->height();
  console_.note("The caller's window is now " + std::to_string(window_width_) + "x" + std::to_string(window_height_));
  node_->redraw_caller();
  if (window_height_ < 10 || rows_chosen_) return;
  node_->values().HostUser.ScreenLength = static_cast<uint16_t>(std::min(window_height_, kRows));
  started_.screen_length = node_->values().HostUser.ScreenLength;  // not saved to the account: it is this window's
}

// The host menu until goodbye or the end of the call.
void LiveCall::serve(Node &node) {
  for (;;) {
    draw_host_menu(node);
    at_menu_ = true;
    int choice = host_menu_choice(node);
    at_menu_ = false;
    if (choice == 'G') {
      say_goodbye(node);
      ended_ = "goodbye";
      return;
    }
    if (choice == 'S') {
      settings(node);
      continue;
    }
    if (choice == 'W' && !screen_fits_chat(node)) continue;
    if (node.run(host_menu_module(choice), {}, nullptr) != Node::End::Returned) return;
  }
}

// The caller's settings, each change at once on his terminal and in the
// record saved when the call ends.
void LiveCall::settings(Node &node) {
  HostUserRecord &record = node.values().HostUser;
  CallerSettings now{charset_, (record.UserFlags & HOST_FLAG_ANSI) != 0, record.ScreenLength};
  run_caller_settings(node, now, [&](const CallerSettings &s) {
    if (s.charset != charset_) {
      charset_ = s.charset;
      node.caller_encoder().set_charset(s.charset);
      if (feed_) feed_->set_charset(s.charset);
      if (account_) account_->charset = s.charset == Charset::Cp437 ? "cp437-set" : "utf8-set";
    }
    record.UserFlags = s.ansi ? record.UserFlags | HOST_FLAG_ANSI : record.UserFlags & ~HOST_FLAG_ANSI;
    node.caller_encoder().set_ansi(s.ansi);
    if (s.screen_length != record.ScreenLength) rows_chosen_ = true;
    record.ScreenLength = static_cast<uint16_t>(s.screen_length);
  });
}

// The two-window chat is drawn for 24 rows (23 at the least) of 80 columns:
// a caller with a shorter screen or a narrower window is told so, in rows
// broken at word ends for his window, and starts it only when he wants to anyway.
bool LiveCall::screen_fits_chat(Node &node) {
  HostUserRecord &record = node.values().HostUser;
  // The window as it is counts (a module may have chosen rows for another), unless the caller set his rows himself.
  if (caller_ && caller_->height() >= 10 && !rows_chosen_) {
    record.ScreenLength = static_cast<uint16_t>(std::min(caller_->height(), kRows));
    started_.screen_length = record.ScreenLength;
  }
  int columns = caller_ ? caller_->width() : 0;
  bool narrow = columns > 0 && columns < kColumns, short_screen = record.ScreenLength < 23;
  if (!(record.UserFlags & HOST_FLAG_ANSI) || !(narrow || short_screen)) return true;
  std::string notice;
  if (short_screen)
    notice += "Your screen shows " + std::to_string(record.ScreenLength) +
              " rows, and the chat needs 23 or more:\x0a"
              "some of its lines would not show. Make your window taller, or set the rows in [S] Settings.\x0a";
  if (narrow)
    notice += "Your window is " + std::to_string(columns) +
              " columns wide, and the chat needs 80: its lines would break. Make your window wider.\x0a";
  node.say("\x0a\x04" + notice + "\x07Start WendaChat anyway? ");
  bool yes = node.ask_yes_no(0) != 0;
  node.print("\x0a");
  return yes;
}

// What the modules changed in the record goes back to the user base; the
// rest stays as the base has it now, so that a level the sysop set with
// `wendahost user` during the call is not undone when it ends.
void LiveCall::save(Node &node) {
  if (!account_) return;
  const HostUserRecord &record = node.values().HostUser;
  std::optional<UserAccount> now = users_.find(account_->name);
  if (!now) {
    console_.note("The account of " + cp437_to_utf8(account_->name) + " is gone; the call's changes are not saved.");
    return;
  }
  if (record.Level != started_.level) now->level = record.Level;
  uint32_t flags = record.UserFlags | (caller_ || console_.drawing() ? 0 : started_.flags & HOST_FLAG_ANSI);
  if (flags != started_.flags) now->flags = flags;
  if (record.ScreenLength != started_.screen_length) now->screen_length = record.ScreenLength;
  now->charset = account_->charset;
  if (!users_.save_record(*now)) console_.note("The user record of " + cp437_to_utf8(now->name) + " was not saved!");
  if (record.Level == 0) node.log("Caller locked out: " + account_->name);
}

// The caller's terminal cursor where the screen has it, and on a line of
// its own: the client's notice of the closed line must not run on after a
// prompt the call ended in.
void LiveCall::end_on_fresh_line(Node &node) {
  node.settle_caller();
  if (node.caller_screen().cursor_column() != 0) caller_bytes("\r\n");
}

// One call an account, unless the sysop allows more: a second login is
// refused with a line of text while the first call goes on.
bool LiveCall::hold_account(Node &node, const UserAccount &account) {
  if (setup_.settings.multiple_logins) return true;
  int other_node = 0;
  account_lock_ = LoginLock::take(setup_.sysdir, account.id, setup_.node, other_node);
  if (account_lock_) return true;
  std::string where = other_node > 0 ? " on node " + std::to_string(other_node) : "";
  node.say("\x0a\x04You are logged in" + where + " already; one call at a time, please.\x07\x0a");
  node.log("Second login refused: " + account.name + " is in a call" + where);
  ended_ = "second login refused";
  return false;
}

// How the call ended goes to the log; a node that is stopping tells its
// caller so, and the last line end reaches the caller's terminal. otherwise:
// the end when nothing else was noted and the line is still open.
void LiveCall::close_call(Node &node, const char *otherwise) {
  if (ended_.empty() && console_.stop_requested()) {
    ended_ = "the node stopped";
    node.say(kClosingText);
  }
  if (ended_.empty()) ended_ = !caller_ || caller_->open() ? otherwise : "the line dropped";
  end_on_fresh_line(node);
  node.log("Call ended (" + ended_ + ") after " + elapsed_since(start_));
}

// The login node's values: a name with letters beyond ASCII is typed and
// echoed in the characters of the terminal the caller's client names.
NodeSetup LiveCall::login_setup(LiveFeed &feed) const {
  NodeSetup first = node_setup();
  if (!caller_) {
    first.charset = Charset::Utf8;  // the console's own characters
    return first;
  }
  caller_->await_terminal_type(kTerminalTypeWaitMs);
  first.terminal_type = caller_->terminal_type();
  if (auto known = charset_of_terminal(caller_->terminal_type())) {
    first.charset = *known;
    feed.set_charset(*known);
  }
  return first;
}

// The login on a node of its own: who the caller is, or nothing when
// nobody logged in (the call's end is then logged already).
std::optional<LoginOutcome> LiveCall::log_in(LiveFeed &feed, Clock &clock) {
  std::optional<LoginOutcome> login;
  Node login_node(login_setup(feed), clock, feed, *this);
  if (setup_.sound) login_node.set_sound(setup_.sound);
  node_ = &login_node;
  // A caller from outside has his guessing held back; the sysop at the console does not.
  // The counts' base opens at the first try, not before the name prompt.
  std::string guard_error;
  std::unique_ptr<LoginGuard> guard = caller_ ? LoginGuard::open_when_needed(setup_.sysdir, guard_error) : nullptr;
  // Without its counts no login goes through unguarded: the caller is told, the sysop reads why.
  bool unguarded = caller_ && !guard;
  if (unguarded) refuse_unrecorded_login(login_node, "Login refused, tries cannot be counted: " + guard_error);
  // No login may sit at the prompt for ever, holding the node: a local one
  // started from a console the sysop then left neither.
  feed.limit_time(setup_.settings.login_seconds, [&login_node, local = caller_ == nullptr] {
    login_node.say(local ? "\x0a\x04The login took too long: the local login ends.\x07\x0a"
                           : "\x0a\x04The login took too long: the line closes.\x07\x0a");
    login_node.log(local ? "Local login at the prompt for too long: ended"
                         : "Caller at the login for too long: call ended");
  });
  try {
    if (!unguarded)
      login = run_login(login_node, users_, [this] { return caller_ ? caller_->terminal_type() : std::string(); },
                        caller_ != nullptr, guard.get(), caller_ ? address_of_peer(caller_->peer()) : "",
                        caller_ ? caller_->authenticated_user() : std::string(), &named_);
  } catch (const CallEnded &) {
    login.reset();
  }
  feed.limit_time(0, nullptr);
  if (login && !hold_account(login_node, login->account)) login.reset();
  if (!login) close_call(login_node, "no login");
  node_ = nullptr;
  return login;
}

// The logged-in caller on a node with his record: the host menu and the
// modules, then the record saved however the call ends.
void LiveCall::serve_account(const LoginOutcome &login, LiveFeed &feed, Clock &clock) {
  account_ = login.account;
  NodeSetup s = node_setup();
  s.user = account_->name;
  s.flags = account_->flags;
  s.level = account_->level;
  s.screen_length = account_->screen_length;
  if (caller_ && caller_->height() >= 10) s.screen_length = std::min(caller_->height(), kRows);
  window_width_ = caller_ ? caller_->width() : 0;
  window_height_ = caller_ ? caller_->height() : 0;
  s.charset = login.charset;
  charset_ = login.charset;
  feed.set_charset(login.charset);
  started_ = {s.level, s.flags, s.screen_length};
  if (!caller_ && !console_.drawing()) s.flags &= ~HOST_FLAG_ANSI;  // no ANSI for a console that cannot draw
  users_.note_call(*account_, timestamp());
  Node node(s, clock, feed, *this);
  if (setup_.sound) node.set_sound(setup_.sound);
  node_ = &node;
  try {
    serve(node);
  } catch (const CallEnded &) {
  }
  close_call(node, caller_ ? "the line dropped" : "the local login ended");
  save(node);
  account_lock_.reset();  // saved first, so a next login reads this call's record
  node_ = nullptr;
}

// Login, then host menu and modules; the line is closed however the call ends.
void LiveCall::run() {
  LiveFeed feed(caller_, console_.input_fd(), live_feed_settings(setup_.settings, setup_.esc_ms));
  hook(feed);
  RealClock clock;
  if (caller_) console_.note("Caller connected from " + caller_->peer());
  if (std::optional<LoginOutcome> login = log_in(feed, clock)) serve_account(*login, feed, clock);
  // The end is told before the line closes: a caller who dials again at once
  // finds the board knowing the node is about to be free.
  console_.note("Call over after " + elapsed_since(start_));
  console_.report_end(ended_, account_ ? std::string() : cp437_to_utf8(named_));
  if (caller_) caller_->close();
  feed_ = nullptr;
}

// The sysop alone: the console is both sides.
int serve_local(const LiveSetup &setup, CallConsole &console, UserBase &users) {
  LiveCall call(setup, console, users, nullptr);
  call.run();
  return 0;
}

}  // namespace platform
