// Login, registration and the host menu.
#include "platform/call/login.h"

#include <algorithm>
#include <cctype>

#include "platform/storage/ini_file.h"
#include "platform/terminal/caller_input.h"
#include "platform/terminal/terminal_family.h"

namespace platform {
namespace {
constexpr int kNameTries = 3;
constexpr int kPasswordTries = 3;
constexpr size_t kLongestPassword = 64;

// A password typed with stars for echo.
std::string read_password(Node &node) {
  std::string password;
  for (;;) {
    int key = node.wait_key();
    if (key == 13) break;
    if (key == 8) {
      if (!password.empty()) {
        password.pop_back();
        node.print("\x08 \x08");
      }
      continue;
    }
    if (key < 0x20 || key > 0xfe || key == 0x7f || password.size() >= kLongestPassword) continue;
    password += static_cast<char>(key);
    node.print("*");
  }
  node.print("\x0a");
  return password;
}

// A name typed at the prompt, cleaned; "" for none.
std::string read_name(Node &node) {
  char buffer[HOST_NAME_SIZE] = "";
  node.print("\x0a\x07Your name: \x03");
  node.input_line(buffer, HOST_NAME_SIZE - 1, HOST_INPUT_NAME);
  node.print("\x07\x0a");
  return clean_user_name(buffer);
}

// Ask which character set the terminal shows.
Charset ask_charset(Node &node) {
  node.print("\x0a\x07Which characters does your terminal use?\x0a"
             "  \x02[\x03U\x02]\x07 UTF-8 (most terminals of today)\x0a"
             "  \x02[\x03P\x02]\x07 PC code page 437 (BBS terminals)\x0a"
             "Your choice: ");
  int key = node.wait_key_in("UP");
  node.print(key == 'P' ? "P\x0a" : "U\x0a");
  return key == 'P' ? Charset::Cp437 : Charset::Utf8;
}

// A new password typed twice; "" when the caller did not manage.
std::string new_password(Node &node) {
  for (int tries = 0; tries < kPasswordTries; ++tries) {
    node.print("\x07" "Choose a password (at least 4 characters): ");
    std::string first = read_password(node);
    if (first.size() < kMinPasswordLength) {
      node.print("\x04That password is too short.\x07\x0a");
      continue;
    }
    node.print("\x07" "The same password again: ");
    if (read_password(node) == first) return first;
    node.print("\x04The two passwords differ.\x07\x0a");
  }
  return "";
}

// Whether two names are one to the modules, which compare them with letter
// case ignored and may see only their first characters, or look one to a person.
bool same_person(const std::string &a, const std::string &b, size_t seen) {
  return !name_key(b).empty() && name_key(a.substr(0, seen)) == name_key(b.substr(0, seen));
}

// Where the login's holding back is kept and for whom.
struct Guarded {
  LoginGuard *guard;
  std::string address;
  int64_t now_s(Node &node) const { return node.now_ms() / 1000; }
};

// The sysop's and the co-sysops' names carry rights by name alone: nobody
// registers them from the login prompt.
bool reserved_name(Node &node, const std::string &name) {
  return name_has_rights(node.tree(), node.values().HostConfig.SysopName, name);
}

// A registration's place in the address's count, let go unless the account is made.
struct HeldRegistration {
  LoginGuard *guard = nullptr;
  RegistrationHold hold;
  bool kept = false;
  ~HeldRegistration() {
    if (guard && !kept) guard->release_registration(hold);
  }
};

// Register a new caller under the name. Its place in the count is taken
// before the prompts, so that callers registering at once from one address
// cannot all pass a count that none of them has raised yet.
std::optional<UserAccount> register_caller(Node &node, UserBase &users, const std::string &name, const Guarded &g) {
  if (reserved_name(node, name)) {
    node.say("\x0a\x04The name \x03" + name + "\x04 is kept for the sysop's own accounts.\x07\x0a");
    node.log("Registration refused for a reserved name: " + name);
    return std::nullopt;
  }
  HeldRegistration held;
  if (g.guard) {
    held.hold = g.guard->reserve_registration(g.address, g.now_s(node));
    if (held.hold.answer == RegistrationHold::Answer::Refused) {
      node.say("\x0a\x04No more new accounts from your address for now. Please call again later.\x07\x0a");
      node.log("Registration refused: too many new accounts from " + g.address);
      return std::nullopt;
    }
    if (held.hold.answer == RegistrationHold::Answer::Unrecorded) {
      node.say("\x0a\x04The board cannot take new callers just now: please call again later.\x07\x0a");
      node.log("Registration of " + name + " refused, it could not be counted: " + g.guard->error());
      return std::nullopt;
    }
    held.guard = g.guard;
  }
  node.say("\x0a\x07No caller named \x03" + name + "\x07 is known here. Register as a new caller? ");
  if (!node.ask_yes_no(1)) {
    node.print("\x0a");
    return std::nullopt;
  }
  node.print("\x0a");
  std::string password = new_password(node);
  if (password.empty()) return std::nullopt;
  node.print("\x07" "Does your terminal show ANSI colours? ");
  uint32_t flags = node.ask_yes_no(1) ? HOST_FLAG_ANSI : 0;
  node.print("\x0a");
  std::string why;
  auto account = users.create(name, password, kNewCallerLevel, flags, "", &why);
  if (!account) {
    node.say("\x0a\x04Your account could not be stored: please call again later.\x07\x0a");
    node.log("Registration of " + name + " failed: " + why);
    return std::nullopt;
  }
  held.kept = true;
  node.log("New caller registered: " + account->name);
  return account;
}

// A try the guard could not count ends the call; the caller hears it and the sysop reads why.
bool unrecorded(Node &node, const Guarded &g) {
  refuse_unrecorded_login(node, "Login refused, the try could not be recorded: " + g.guard->error());
  return false;
}

// After too many wrong passwords the next try waits its turn; the sysop reads
// why in the log. False when the call is to end: the wait would be more than
// the longest delay, or the try cannot be counted.
bool hold_back(Node &node, const UserAccount &account, const Guarded &g) {
  if (!g.guard) return true;
  TryHeldBack held = hold_back_try(*g.guard, g.address, account.name, g.now_s(node));
  switch (held.answer) {
    case TryHeldBack::Answer::Now: return true;
    case TryHeldBack::Answer::Unrecorded: refuse_unrecorded_login(node, held.log); return false;
    case TryHeldBack::Answer::Refused:
      node.say("\x04Too many wrong passwords: please call again later.\x07\x0a");
      node.log(held.log);
      return false;
    case TryHeldBack::Answer::Wait: break;
  }
  node.log(held.log);
  node.say("\x04Too many wrong passwords: please wait " + std::to_string(held.wait) +
             (held.wait == 1 ? " second" : " seconds") + ".\x07\x0a");
  node.sleep(held.wait * 1000);
  return true;
}

// Check the password of a known caller; false after three wrong ones.
bool check_password(Node &node, UserBase &users, const UserAccount &account, const Guarded &g) {
  for (int tries = 0; tries < kPasswordTries; ++tries) {
    if (!hold_back(node, account, g)) return false;
    node.print("\x07Password: ");
    bool right = users.password_matches(account, read_password(node));
    if (right) {
      if (g.guard && !g.guard->note_right_password(g.address, account.name))
        node.log("The right password could not clear the count of " + account.name + ": " + g.guard->error());
      return true;
    }
    if (g.guard && !g.guard->note_wrong_password(g.address, account.name, g.now_s(node))) return unrecorded(node, g);
    node.print("\x04Wrong password.\x07\x0a");
    node.log("Wrong password for " + account.name + (g.address.empty() ? "" : " from " + g.address));
  }
  node.say("\x0a\x04Three wrong passwords: goodbye.\x07\x0a");
  node.log("Three wrong passwords for " + account.name + ": call ended");
  return false;
}

// A caller whose transport checked the password or key already: the
// account as it stands now, unless it is gone or locked out meanwhile.
std::optional<UserAccount> known_caller(Node &node, UserBase &users, const std::string &name) {
  std::optional<UserAccount> account = users.find(name);
  if (!account) {
    node.log("Authenticated caller without an account: " + name);
    return std::nullopt;
  }
  if (account->level == 0) {
    node.say("\x0a\x04Your access to this board has been withdrawn.\x07\x0a");
    node.log("Locked-out caller refused: " + account->name);
    return std::nullopt;
  }
  return account;
}

}  // namespace

// The sysop's name, or a co-sysop's of WENDACFG.INI (found as the modules
// find it: with letter case ignored), or a look-alike of one.
bool name_has_rights(const SystemTree &tree, const std::string &sysop, const std::string &name, size_t seen) {
  if (same_person(name, sysop, seen)) return true;
  auto settings = tree.resolve(tree.prefix() + "WENDACFG.INI");
  if (!settings) return false;
  for (const char *key : {"User1", "User2", "User3"})
    if (same_person(name, ini_read_value(*settings, key), seen)) return true;
  return false;
}

// In code page 437 and cut where the prompt stops taking keys.
bool typed_password_matches(UserBase &users, const UserAccount &account, const std::string &utf8_password) {
  return users.password_matches(account, cp437_from_typed_utf8(utf8_password).substr(0, kLongestPassword));
}

// In code page 437 and cleaned as the name prompt cleans it.
std::optional<UserAccount> account_of_typed_name(UserBase &users, const std::string &utf8_name) {
  std::string name = clean_user_name(cp437_from_typed_utf8(utf8_name));
  if (name.empty()) return std::nullopt;
  return users.find(name);
}

// The right password clears the account's count; a wrong one counts for both.
void note_typed_password(LoginGuard &guard, const std::optional<UserAccount> &account, bool right,
                         const std::string &address, int64_t now_s) {
  std::string name = account ? account->name : "";
  if (right) guard.note_right_password(address, name);
  else guard.note_wrong_password(address, name, now_s);
}

// The match, then the outcome counted for the address and the account.
bool check_typed_password(UserBase &users, LoginGuard &guard, const std::optional<UserAccount> &account,
                          const std::string &utf8_password, const std::string &address, int64_t now_s) {
  bool right = account && typed_password_matches(users, *account, utf8_password);
  note_typed_password(guard, account, right, address, now_s);
  return right;
}

// BBS terminals speak CP437; the usual Unix terminals UTF-8.
std::optional<Charset> charset_of_terminal(const std::string &terminal_type) {
  std::optional<TerminalFamily> family = terminal_family(terminal_type);
  if (!family) return std::nullopt;
  return *family == TerminalFamily::Bbs ? Charset::Cp437 : Charset::Utf8;
}

// The character set a caller chose in the settings, kept as "utf8-set" or
// "cp437-set"; nothing when his record holds only what a login found out.
std::optional<Charset> chosen_charset(const std::string &kept) {
  if (kept == "utf8-set") return Charset::Utf8;
  if (kept == "cp437-set") return Charset::Cp437;
  return std::nullopt;
}

// The whole login.
std::optional<LoginOutcome> run_login(Node &node, UserBase &users, const std::function<std::string()> &terminal_type,
                                      bool ask_for_charset, LoginGuard *guard, const std::string &address,
                                      const std::string &authenticated, std::string *named) {
  Guarded g{guard, address};
  node.print("\x0c\x03WendaHost\x07 node " + std::to_string(node.values().HostNodeNumber) + "\x0a");
  std::optional<UserAccount> account;
  if (!authenticated.empty()) account = known_caller(node, users, authenticated);
  for (int tries = 0; tries < kNameTries && !account && authenticated.empty(); ++tries) {
    std::string name = read_name(node);
    if (name.empty()) continue;
    account = users.find(name);
    if (!account) {
      account = register_caller(node, users, name, g);
      continue;
    }
    if (named) *named = account->name;
    if (!check_password(node, users, *account, g)) return std::nullopt;
    if (account->level == 0) {  // told only to whoever knows the password
      node.say("\x0a\x04Your access to this board has been withdrawn.\x07\x0a");
      node.log("Locked-out caller refused: " + account->name);
      return std::nullopt;
    }
  }
  if (!account) {
    node.print("\x0a\x07Goodbye.\x0a");
    return std::nullopt;
  }
  if (named) named->clear();
  LoginOutcome out{*account, Charset::Utf8};
  if (ask_for_charset) {
    // The caller's own choice in the settings wins over what the terminal type suggests.
    if (auto chosen = chosen_charset(account->charset))
      out.charset = *chosen;
    else if (auto known = charset_of_terminal(terminal_type()))
      out.charset = *known;
    else if (!account->charset.empty())
      out.charset = account->charset == "cp437" ? Charset::Cp437 : Charset::Utf8;
    else
      out.charset = ask_charset(node);
    if (!chosen_charset(account->charset)) out.account.charset = out.charset == Charset::Cp437 ? "cp437" : "utf8";
  }
  node.log("Login: " + account->name);
  return out;
}

// The menu screen.
void draw_host_menu(Node &node) {
  const HostValueBlock &v = node.values();
  node.print(std::string("\x0c\x03WendaHost\x07 node ") + std::to_string(v.HostNodeNumber) + "   \x02Welcome, \x03" +
             v.HostUser.UserName + "\x07\x0a\x0a"
             "  \x02[\x03W\x02]\x07 WendaChat: page the sysop\x0a"
             "  \x02[\x03" "C\x02]\x07 WENDACFG: configuration (sysop and co-sysops)\x0a"
             "  \x02[\x03S\x02]\x07 Settings: characters, ANSI, screen length\x0a"
             "  \x02[\x03G\x02]\x07 Goodbye\x0a\x0a"
             "Your choice: ");
}

// Wait for a choice at the menu and echo it.
int host_menu_choice(Node &node) {
  int key = node.wait_key_in("WCSG");
  node.print(std::string(1, static_cast<char>(key)) + "\x0a");
  return key;
}

// WendaChat or WENDACFG.
const char *host_menu_module(int choice) { return choice == 'W' ? kPagerModule : "WENDACFG"; }

// The last words of a call that the caller ended.
void say_goodbye(Node &node) {
  node.print(std::string("\x0a\x07Goodbye, \x03") + node.values().HostFirstName + "\x07!\x0a");
}

// The guard's booking, and its line for the log.
TryHeldBack hold_back_try(LoginGuard &guard, const std::string &address, const std::string &account, int64_t now_s,
                          int longest_wait) {
  int wait = guard.book_password_try(address, account, now_s, longest_wait);
  TryHeldBack held;
  if (wait == 0) return held;
  if (wait == kTryUnrecorded) {
    held.answer = TryHeldBack::Answer::Unrecorded;
    held.log = "Login refused, the try could not be recorded: " + guard.error();
    return held;
  }
  std::string who = (account.empty() ? std::string("an unknown name") : account) +
                    (address.empty() ? "" : " from " + address);
  std::string wrong = std::to_string(guard.wrong_passwords(address, account, now_s)) + " wrong ones";
  if (wait == kTryRefused) {
    held.answer = TryHeldBack::Answer::Refused;
    held.log = "Password try for " + who + " turned away after " + wrong;
    return held;
  }
  held.answer = TryHeldBack::Answer::Wait;
  held.wait = wait;
  held.log = "Password tries for " + who + " held back " + std::to_string(wait) + (wait == 1 ? " second" : " seconds") +
             " after " + wrong;
  return held;
}

// No login goes through that the guard could not count: the caller is told, the sysop reads why.
void refuse_unrecorded_login(Node &node, const std::string &why) {
  node.say("\x0a\x04The board cannot record logins just now: please call again later.\x07\x0a");
  node.log(why);
}

}  // namespace platform
