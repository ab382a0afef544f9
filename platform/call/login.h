// The host's own screens of a call: the login (name and password, new
// callers register, locked-out callers refused, three wrong passwords end
// the call, the terminal's character set and ANSI) and the small menu
// after it. They run on the node's services like any module would.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/services/node.h"
#include "platform/storage/login_guard.h"
#include "platform/storage/user_base.h"

namespace platform {

struct LoginOutcome {
  UserAccount account;
  Charset charset = Charset::Utf8;
};

// The character set a caller chose in the settings, from his record.
std::optional<Charset> chosen_charset(const std::string &kept);
// The characters of a name the modules see when they compare it with the co-sysops' names.
constexpr size_t kNameSeenByModules = 35;
// Whether a name carries the rights the modules give by name: the sysop's or
// a co-sysop's, compared over their first `seen` characters (npos: whole).
bool name_has_rights(const SystemTree &tree, const std::string &sysop, const std::string &name,
                     size_t seen = kNameSeenByModules);
// Whether a password that came in UTF-8 (over SSH, from the browser) opens
// the account, taken as the login prompt takes the same keys from a UTF-8 terminal.
bool typed_password_matches(UserBase &users, const UserAccount &account, const std::string &utf8_password);
// The account a name typed in UTF-8 (an SSH user name, the browser's form) names; none for an empty name.
std::optional<UserAccount> account_of_typed_name(UserBase &users, const std::string &utf8_name);
// The guard told how a checked password went (right only with an account).
void note_typed_password(LoginGuard &guard, const std::optional<UserAccount> &account, bool right,
                         const std::string &address, int64_t now_s);
// A password typed in UTF-8 checked against the account (none: wrong), and the guard told how it went.
bool check_typed_password(UserBase &users, LoginGuard &guard, const std::optional<UserAccount> &account,
                          const std::string &utf8_password, const std::string &address, int64_t now_s);
// What the login guard answers a password try before its password is
// checked: at once, after a wait, or never (turned away past the longest
// wait, or not recordable), with the board log's line for it. The prompt,
// SSH and the browser's console all ask it here, so that no way in checks a
// password the guard did not let through.
struct TryHeldBack {
  enum class Answer { Now, Wait, Refused, Unrecorded } answer = Answer::Now;
  int wait = 0;     // seconds, for Wait
  std::string log;  // "" for a try let through at once
  bool checked() const { return answer == Answer::Now || answer == Answer::Wait; }
};
TryHeldBack hold_back_try(LoginGuard &guard, const std::string &address, const std::string &account, int64_t now_s,
                          int longest_wait = kLongestPasswordDelay);
// The caller is told the board cannot record logins now, and why goes in the log.
void refuse_unrecorded_login(Node &node, const std::string &why);
// Charset a terminal type tells for sure; nothing when it does not.
std::optional<Charset> charset_of_terminal(const std::string &terminal_type);

// Ask for the caller's name and password; nothing when the call is to end.
// terminal_type tells what the telnet client said it is by the time the
// character set is decided; ask_charset is false for a local login. A
// guard, when given, holds back guessing and registrations from address.
// authenticated names the account a transport has let in already (SSH): no
// name or password is asked then. named, when given, gets the name of the
// account a refused caller gave (a wrong password, a locked-out account).
std::optional<LoginOutcome> run_login(Node &node, UserBase &users, const std::function<std::string()> &terminal_type,
                                      bool ask_charset, LoginGuard *guard = nullptr, const std::string &address = "",
                                      const std::string &authenticated = "", std::string *named = nullptr);

// Draw the host menu (after a break-in chat, too).
void draw_host_menu(Node &node);
// The caller's choice at the menu: 'W' WendaChat, 'C' WENDACFG, 'S' settings, 'G' goodbye.
int host_menu_choice(Node &node);
// The module a choice starts.
const char *host_menu_module(int choice);
// The pager: the menu's W starts it, the sysop's break-in runs it, and a call
// in it has the pager's states (reason, paging, message...) on the table.
inline constexpr const char *kPagerModule = "WENDACHAT";
void say_goodbye(Node &node);

}  // namespace platform
