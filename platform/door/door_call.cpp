// One module run as a door.
#include "platform/door/door_call.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/call/live_feed.h"
#include "platform/call/login.h"
#include "platform/console/sysop_keys.h"
#include "platform/base/clock.h"
#include "platform/base/wake_signals.h"
#include "platform/services/module_loader.h"
#include "platform/base/board_files.h"
#include "platform/base/system_tree.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {
constexpr char kLockedOut[] = "\r\nYou are locked out of this door. Please ask the sysop.\r\n";
constexpr char kSysopEnded[] = "\r\nThe sysop has closed this door: back to the board.\r\n";
// Attributes back to the terminal's own, so the board goes on in its colours.
constexpr char kPlainAttributes[] = "\x1b[0m";
// How long the last line stays when no key ends it first.
constexpr auto kHoldLastLine = std::chrono::seconds(3);
// The caller is warned this long before his time on the board runs out.
constexpr int kTimeWarningSeconds = 60;

// The date and time of now, for the log and the user base.
std::string timestamp() { return clock_stamp(RealClock()); }

// The first word of a name.
std::string first_word(const std::string &name) { return name.substr(0, name.find(' ')); }

// What a door caller's name is to the modules when it is the sysop's or a
// co-sysop's but the drop file does not give the rights that go with it: the
// name marked, within the host's 36 characters, so that it matches none of theirs.
std::string name_without_rights(const std::string &name) {
  constexpr char kMark[] = " (door)";
  return name.substr(0, kDropNameLimit - (sizeof kMark - 1)) + kMark;
}
}  // namespace

const char kDoorOutOfOrder[] = "\r\nThis door cannot start now; the sysop has been told.\r\n";

// Wait for a key (what it is does not matter) or the time, whichever comes first.
void hold_last_line(CallerLine &line) {
  auto until = std::chrono::steady_clock::now() + kHoldLastLine;
  line.take_data();
  while (line.open()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{line.fd(), POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) continue;
    line.read_ready();
    if (!line.take_data().empty()) return;
  }
}

// Lines of the door go where the node's go, marked with the node, in UTF-8
// as theirs (a name from the drop file is code page 437).
void door_log(const std::filesystem::path &sysdir, int node, const std::string &text) {
  append_file(SystemTree(sysdir).file("SYSTEM.LOG"), timestamp() + " [" +
                                        (node > 0 ? "node " + std::to_string(node) : std::string("door")) + "] " +
                                        cp437_to_utf8(text) + "\n");
}

DoorCall::DoorCall(const DoorSetup &setup, CallerLine *caller, CallConsole &console, UserBase &users)
    : ConsoleCall(console, caller), setup_(setup), users_(users) {}

// The host values: who the caller is from the drop file, the board's from
// the system directory, the flags only this door keeps from the user base.
NodeSetup DoorCall::node_setup(const std::optional<UserAccount> &account) const {
  const DropFile &d = setup_.drop;
  NodeSetup s;
  s.sysdir = setup_.sysdir;
  s.module_folder = setup_.module_folder;
  s.node = d.node;
  s.nodes = setup_.settings.nodes;  // the board's own: the node adds this one and every door node's folder
  s.user = d.name;
  if (d.level < setup_.settings.door_sysop_level &&
      name_has_rights(SystemTree(setup_.sysdir), setup_.settings.sysop_name, d.name))
    s.user = name_without_rights(d.name);
  s.first_name = first_word(d.name);
  s.sysop = setup_.settings.sysop_name;
  s.max_pages = setup_.settings.max_pages;
  s.page_length = setup_.settings.page_length;
  s.msg_area = setup_.settings.msg_area;
  s.level = d.level;
  uint32_t ansi = d.ansi ? HOST_FLAG_ANSI : 0u;
  s.flags = account ? (account->flags & ~HOST_FLAG_ANSI) | ansi : ansi;
  s.screen_length = d.screen_length >= 10 ? d.screen_length : 24;
  if (d.screen_length == 0 && caller_ && caller_->height() >= 10) s.screen_length = std::min(caller_->height(), kRows);
  s.baud = caller_ ? static_cast<int>(d.baud) : 0;
  s.charset = caller_ ? setup_.charset : Charset::Utf8;  // a local door speaks this terminal's characters
  // The board names no terminal type; an ANSI caller in code page 437 is on a BBS terminal.
  s.terminal_type = caller_ && !caller_->terminal_type().empty() ? caller_->terminal_type()
                    : caller_ && d.ansi && setup_.charset == Charset::Cp437 ? "ansi"
                                                                             : "";
  s.scroll_lock = console_.scroll_lock();
  return s;
}

// A line for the caller outside any module.
void DoorCall::say(const std::string &text) {
  if (caller_) caller_->send(text);
}

// Menu function 7: a shell only where the sysop sits at this terminal.
void DoorCall::shell() { console_.run_shell(); }

// The node hangs up: the caller is dropped from the board's line.
void DoorCall::hang_up() {
  ConsoleCall::hang_up();
  hung_up_ = true;
  if (caller_) caller_->close();
}

// The host's own Alt keys where no module takes them: hang up, shell.
void DoorCall::sysop_key(int code) {
  if (!node_) return;
  if (code == alt_key_code('H')) {
    node_->log("The sysop hangs up");
    node_->hang_up();
  }
  if (code == alt_key_code('J')) node_->menu_function(HOST_MENU_SHELL, "");
}

// The console's status line.
std::string DoorCall::status() const {
  std::string state = node_ && node_->in_chat() ? "Chat" : "-";
  std::string text = " Door node " + std::to_string(setup_.drop.node) + " | " + cp437_to_utf8(setup_.drop.name) +
                     " | " + setup_.module + " | " + state + " | Scroll Lock " +
                     (console_.scroll_lock() ? "on" : "off") + " (F12)";
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

// Where the caller is, for the consoles' node table.
CallReport DoorCall::where() const {
  CallReport r;
  r.caller = cp437_to_utf8(setup_.drop.name);
  r.local = caller_ == nullptr;
  r.last_key = feed_ ? feed_->last_key() : std::chrono::system_clock::now();
  if (node_) r.reason = cp437_to_utf8(node_->page_reason());
  if (node_ && node_->in_chat()) r.state = CallState::Chat;
  else if (feed_ && feed_->in_melody()) r.state = CallState::Paging;
  else r.state = CallState::Door, r.place = setup_.module;
  // A real page says so, so that the consoles ring for it (a page without is a quiet one).
  if (node_ && node_->open_page()) r.open_page = cp437_to_utf8(*node_->open_page());
  return r;
}

// The sysop hangs up or locks out the caller from a console's table.
void DoorCall::obey(ConsoleOrder order) {
  if (!node_) return;
  if (order == ConsoleOrder::LockOut) {
    node_->values().HostUser.Level = 0;
    node_->log("The sysop locks out " + setup_.drop.name);
  } else {
    node_->log("The sysop hangs up");
  }
  node_->hang_up();
}

// What the modules changed goes to this door's user base: the level (a
// throw-out refuses the next start) and the flags the other board does not
// keep; the board's own values rule again at the next start.
void DoorCall::save(Node &node, std::optional<UserAccount> account) {
  if (boards_account_) {
    node.log("The door keeps no record of " + setup_.drop.name + ": the name is an account of this board's own");
    return;
  }
  const HostUserRecord &record = node.values().HostUser;
  if (!account) account = users_.create_door_account(setup_.drop.name, record.Level, record.UserFlags);
  if (!account) {
    node.log("The door's user record of " + setup_.drop.name + " could not be stored");
    return;
  }
  account->level = record.Level;
  account->flags = record.UserFlags;
  if (!users_.save_record(*account) || !users_.note_call(*account, timestamp()))
    node.log("The door's user record of " + setup_.drop.name + " was not saved");
  if (record.Level == 0) node.log("Caller locked out of the door: " + setup_.drop.name);
}

// The caller's time left on the board ends the call, with a warning a
// minute before, as the idle timeout warns; a local door has no limit.
void DoorCall::limit_time(LiveFeed &feed) {
  int seconds = setup_.drop.seconds_left;
  if (!caller_ || seconds <= 0) return;
  feed.limit_time(seconds, [this] {
    if (!node_) return;
    node_->print("\x0a\x04Your time on the board is up: the line closes now.\x07\x0a");
    node_->settle_caller();
    node_->log("The caller's time on the board is up");
    ended_ = "the caller's time on the board is up";
  });
  feed.warn_before_limit(kTimeWarningSeconds, [this](int seconds_left) {
    if (!node_) return;
    node_->print("\x0a\x04Your time on the board is nearly up: the line closes in " + std::to_string(seconds_left) +
                 " seconds.\x07\x0a");
  });
}

void DoorCall::caller_bytes(std::string_view bytes) {
  if (!drawn_ && feed_ && !bytes.empty()) {
    drawn_ = true;
    feed_->drop_input_so_far();
  }
  ConsoleCall::caller_bytes(bytes);
}

void DoorCall::chat_started() {
  if (feed_) feed_->hold_time(true);
  ConsoleCall::chat_started();
}

void DoorCall::chat_ended() {
  if (feed_) feed_->hold_time(false);
  ConsoleCall::chat_ended();
}

// A signal ended the door: the board's SIGHUP is its caller hanging up,
// whether it comes before the line closes or after; any other is a stop.
// With no signal it was the sysop's S on a console: a stop as well, told
// to the caller, whose line stays the board's.
DoorOutcome DoorCall::stopped() {
  if (stop_signal() == SIGHUP) return {DoorEnd::Lost, 0, "the caller hung up (the board sent SIGHUP)"};
  if (stop_signal() != 0) return {DoorEnd::Stopped, 0, "the door was stopped by a signal"};
  if (caller_ && caller_->open()) {
    say(kSysopEnded);
    hold_last_line(*caller_);
  }
  return {DoorEnd::Stopped, 0, "the sysop ended the door from a console"};
}

// Refuse a locked-out caller, load the module, run it, keep what it changed.
DoorOutcome DoorCall::run() {
  std::optional<UserAccount> account = users_.find(setup_.drop.name);
  // A caller of the other board is not the person of this board's own
  // account of that name: its record is neither read nor changed.
  boards_account_ = account && users_.has_password(*account);
  if (boards_account_) account.reset();
  if (account && account->level == 0) {
    say(kLockedOut);
    if (caller_) hold_last_line(*caller_);
    return {DoorEnd::Refused, 0, "caller " + setup_.drop.name + " is locked out of the door"};
  }
  std::string error;
  std::unique_ptr<LoadedModule> module = load_module(setup_.module_folder, setup_.module, error);
  if (!module) {
    say(kDoorOutOfOrder);
    if (caller_) hold_last_line(*caller_);
    return {DoorEnd::LoadFailed, 0, "module " + setup_.module + " could not be loaded: " + error};
  }
  LiveFeed feed(caller_, console_.input_fd(), live_feed_settings(setup_.settings, setup_.esc_ms));
  feed.set_charset(setup_.charset);
  hook(feed);
  limit_time(feed);

  RealClock clock;
  NodeSetup s = node_setup(account);
  Node node(s, clock, feed, *this);
  if (setup_.sound) node.set_sound(setup_.sound);
  node_ = &node;
  int result = 0;
  Node::End end = node.run_entry(module->entry(), setup_.module, setup_.args, &result);
  save(node, account);
  node_ = nullptr;
  feed_ = nullptr;
  if (caller_ && caller_->open() && (s.flags & HOST_FLAG_ANSI)) caller_->send(kPlainAttributes);
  if (end == Node::End::Returned) return {DoorEnd::Returned, result, ""};
  // The other board answers our hang-up with its own (a SIGHUP): the hang-up was ours,
  // as is the line an idle caller let close.
  if (hung_up_ || !ended_.empty())
    return {DoorEnd::HungUp, 0, "the door hung up on the caller" + (ended_.empty() ? "" : " (" + ended_ + ")")};
  if (console_.stop_requested()) return stopped();
  if (end == Node::End::HungUp) return {DoorEnd::HungUp, 0, "the door hung up on the caller"};
  return {DoorEnd::Lost, 0, "the caller's connection was lost"};
}

}  // namespace platform
