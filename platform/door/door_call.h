// A door call: one module run for a caller whom another board hands over
// with a drop file. No login and no host menu: the drop file says who the
// caller is, the system directory gives the sysop's name and the board's
// settings, and what the modules change in the user record is kept in the
// system directory's own user base under the caller's name, to be applied
// at the caller's next door start; an account of the board's own (one with
// a password) is never that record.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/call/console_call.h"
#include "platform/console/call_console.h"
#include "platform/door/drop_file.h"
#include "platform/call/live_feed.h"
#include "platform/services/host_settings.h"
#include "platform/services/node.h"
#include "platform/services/sound.h"
#include "platform/storage/user_base.h"
#include "platform/transport/caller_line.h"

namespace platform {

struct DoorSetup {
  std::filesystem::path sysdir, module_folder;
  std::string module = "WENDACHAT";
  std::vector<std::string> args;
  DropFile drop;
  Charset charset = Charset::Cp437;
  HostSettings settings;
  Sound *sound = nullptr;  // where melodies are heard; null: silence
  int esc_ms = 250;
};

// How a door call ended, for the exit status the board sees.
enum class DoorEnd { Returned, Lost, HungUp, Stopped, LoadFailed, Refused };

struct DoorOutcome {
  DoorEnd end = DoorEnd::Returned;
  int result = 0;      // the module's return value
  std::string detail;  // what went wrong, for the log and the sysop
};

class DoorCall : public ConsoleCall {
 public:
  // caller null: a local door, run in this terminal (the console is both sides).
  DoorCall(const DoorSetup &setup, CallerLine *caller, CallConsole &console, UserBase &users);
  DoorOutcome run();

  void shell() override;
  void hang_up() override;
  void sysop_key(int code) override;
  // What the caller sent before the door's first output is dropped then:
  // it answers none of the door's prompts (the board's menu Enter).
  void caller_bytes(std::string_view bytes) override;
  // The board's clock of the caller's time stands still in a chat with the sysop.
  void chat_started() override;
  void chat_ended() override;

 private:
  NodeSetup node_setup(const std::optional<UserAccount> &account) const;
  void say(const std::string &text);
  void save(Node &node, std::optional<UserAccount> account);
  std::string status() const override;
  CallReport where() const override;
  void obey(ConsoleOrder order) override;
  void limit_time(LiveFeed &feed);
  DoorOutcome stopped();

  DoorSetup setup_;
  UserBase &users_;
  bool hung_up_ = false;  // the door dropped the caller itself
  bool boards_account_ = false;  // the caller's name is an account of this board's own
  bool drawn_ = false;           // the door has sent the caller its first output
};

// The one line a caller hears when the door cannot start for him.
extern const char kDoorOutOfOrder[];

// The last line stays on the caller's screen a moment, until a key or a few
// seconds have passed, before the board's menu draws over it.
void hold_last_line(CallerLine &line);

// The door's own line in the system log (a bad drop file has no node yet: 0).
void door_log(const std::filesystem::path &sysdir, int node, const std::string &text);

}  // namespace platform
