// Managing accounts from the shell; passwords are read, never given as arguments.
#include "app/user_command.h"

#include <cstdio>
#include <iostream>

#include "app/board_setup.h"
#include "platform/terminal/cp437.h"
#include "platform/transport/ssh_server.h"

namespace app {

namespace {
// A public key read from standard input (one authorized_keys line) for the account.
int add_key(platform::UserBase &users, const platform::UserAccount &account) {
  std::string line, comment;
  // Only the first line is taken, so a file with several keys adds just one. Empty input leaves
  // `line` empty.
  std::getline(std::cin, line);
  std::string key = platform::ssh_public_key_line(line, comment);
  if (key.empty()) {
    std::cerr << "wendahost: standard input holds no SSH public key (such as the line of id_ed25519.pub)\n";
    return 2;
  }
  // The exit codes differ on purpose: 2 above for input that is no key, 1 here for a good key that
  // was not stored.
  if (!users.add_key(account, key, comment)) {
    std::cerr << "wendahost: the key could not be stored\n";
    return 1;
  }
  std::cout << "SSH key added for " << platform::cp437_to_utf8(account.name) << "\n";
  return 0;
}
}  // namespace

// `user ACTION [NAME]` on the command line.
void add_user_command(CLI::App &app, UserOptions &o) {
  CLI::App *user = app.add_subcommand("user", "Manage the board's accounts (passwords stored hashed)");
  user->add_option("--sysdir", o.sysdir, "System directory (default: the default board)");
  // The parser refuses other words, which is why the chain of actions in run_user_command has no
  // branch for an unknown one.
  user->add_option("ACTION", o.action, "list, add, passwd, level, delete or key")
      ->required()
      ->check(CLI::IsMember({"list", "add", "passwd", "level", "delete", "key"}));
  // Not required, because `list` works without it; run_user_command itself insists on a name for
  // the other actions.
  user->add_option("NAME", o.name, "The account's name");
  // The range makes the later casts to uint16_t lossless. The default of -1 lies outside it and so
  // means "not given", which leaves 0 as a real level.
  user->add_option("--level", o.level, "Security level for add and level (0 locks the caller out)")
      ->check(CLI::Range(0, 65535));
  user->footer("Passwords are typed without echo, or read as one line of standard input.\n"
               "key NAME < id_ed25519.pub adds an SSH public key that logs NAME in without a password.");
}

// Carry out one action on the user base.
int run_user_command(const UserOptions &o) {
  std::filesystem::path sysdir = board_directory(o.sysdir);
  std::string error;
  if (!board_found(sysdir)) return 2;
  auto users = platform::UserBase::open(sysdir, error);
  if (!users) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  // Handled before the name is looked at, since it is the one action that needs none.
  if (o.action == "list") {
    std::printf("%-36s %5s %8s %6s %5s  %s\n", "name", "level", "flags", "chars", "calls", "last call");
    for (const auto &u : users->list()) {
      std::string shown = platform::cp437_to_utf8(u.name);  // padded by characters, not bytes
      // printf pads by bytes, but the shown name is UTF-8. The stored CP437 name has one byte a
      // character, so its size gives the width: "José" is 4 bytes there and 5 in UTF-8, and gets
      // 32 blanks. The test keeps 36 minus a longer size from wrapping round.
      shown.append(u.name.size() < 36 ? 36 - u.name.size() : 0, ' ');
      std::printf("%s %5u %08x %6s %5d  %s\n", shown.c_str(), u.level, u.flags,
                  u.charset.empty() ? "-" : u.charset.c_str(), u.calls, u.last_call.c_str());
    }
    return 0;
  }
  // From here on the name is in the board's own character set, hence the conversion wherever it is
  // printed. A NAME left out arrives empty and ends below too.
  std::string name = platform::clean_user_name(board_text(o.name));
  if (name.empty()) {
    std::cerr << "wendahost: user " << o.action << " wants a NAME (letters, digits, blanks, - ' .; up to 36)\n";
    return 2;
  }
  if (o.action == "add") {
    std::string password = read_secret("Password for " + platform::cp437_to_utf8(name) + ": ");
    // --level 0 counts as given and makes an account that is locked out; only a missing option
    // takes the default for new callers.
    uint16_t level = o.level >= 0 ? static_cast<uint16_t>(o.level) : platform::kNewCallerLevel;
    if (password.size() < platform::kMinPasswordLength) {
      std::cerr << "wendahost: a password has at least " << platform::kMinPasswordLength << " characters\n";
      return 2;
    }
    if (!users->create(name, password, level, HOST_FLAG_ANSI, "")) {
      std::cerr << "wendahost: " << platform::cp437_to_utf8(name) << " could not be added (is the name taken?)\n";
      return 1;
    }
    std::cout << "Added " << platform::cp437_to_utf8(name) << " at level " << level << "\n";
    return 0;
  }
  // The remaining actions need an existing account. They go on with account->name, the stored
  // spelling, instead of what was typed.
  auto account = users->find(name);
  if (!account) {
    std::cerr << "wendahost: no account named " << platform::cp437_to_utf8(name) << "\n";
    return 1;
  }
  if (o.action == "passwd") {
    std::string password = read_secret("New password for " + platform::cp437_to_utf8(account->name) + ": ");
    if (!users->set_password(account->name, password)) {
      std::cerr << "wendahost: a password has at least " << platform::kMinPasswordLength << " characters\n";
      return 2;
    }
    std::cout << "Password of " << platform::cp437_to_utf8(account->name) << " changed\n";
  } else if (o.action == "level") {
    // Without this test the -1 of a missing option would become 65535 in the cast below, the
    // highest level there is.
    if (o.level < 0) {
      std::cerr << "wendahost: user level wants --level N\n";
      return 2;
    }
    // This changes only the record in memory; save_record is what writes it to the user base.
    account->level = static_cast<uint16_t>(o.level);
    if (!users->save_record(*account)) {
      std::cerr << "wendahost: the level could not be saved\n";
      return 1;
    }
    std::cout << platform::cp437_to_utf8(account->name) << " is at level " << o.level << "\n";
  } else if (o.action == "key") {
    return add_key(*users, *account);
  } else if (o.action == "delete") {
    // Nothing is asked first: the account goes as soon as the command runs.
    if (!users->remove(account->name)) {
      std::cerr << "wendahost: the account could not be deleted\n";
      return 1;
    }
    std::cout << "Deleted " << platform::cp437_to_utf8(account->name) << "\n";
  }
  return 0;
}

}  // namespace app
