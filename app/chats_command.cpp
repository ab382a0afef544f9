// The chat transcripts for the sysop: a list of chats, or one chat line by line.
#include "app/chats_command.h"

#include <iostream>

#include "app/board_setup.h"
#include "platform/base/system_tree.h"
#include "platform/storage/chat_base.h"

namespace fs = std::filesystem;

namespace app {
namespace {
// A stored text as the terminal may be shown it: no control character gets
// through, whatever the file holds (C1 controls included).
std::string printable(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1) ++i;
    out += (c < 0x20 || c == 0x7F || c1) ? '?' : static_cast<char>(c);
  }
  return out;
}

// The time of day of a stamp "YYYY-MM-DD HH:MM:SS".
std::string time_of(const std::string &stamp) { return stamp.size() >= 19 ? stamp.substr(11, 8) : stamp; }

// "two-window chat, forced".
std::string kind_of(const platform::ChatRecord &c) {
  return printable(c.kind) + " chat" + (c.forced ? ", forced" : "");
}

// A chat with no end yet still runs while its node holds it; else its node was stopped.
bool goes_on(const fs::path &sysdir, const platform::ChatRecord &c) {
  return c.ended.empty() && platform::chat_goes_on(platform::SystemTree(sysdir).file("NODE" + std::to_string(c.node)), c.id);
}

// How a chat ended, in words.
std::string end_of(const fs::path &sysdir, const platform::ChatRecord &c) {
  if (goes_on(sysdir, c)) return "not yet (the chat goes on)";
  if (c.ended.empty()) return "cut off (the node stopped)";
  return printable(c.ended) + ", " + printable(c.how_ended);
}

// One line a chat.
void list_chats(const fs::path &sysdir, platform::ChatBase &base) {
  auto chats = base.chats();
  if (chats.empty()) std::cout << "No chats.\n";
  for (const auto &c : chats)
    std::cout << "#" << c.id << "  " << printable(c.started) << "  node " << c.node << "  " << printable(c.caller)
              << "  " << kind_of(c) << "  " << c.lines << (c.lines == 1 ? " line" : " lines") << "  "
              << (goes_on(sysdir, c) ? "going on" : c.ended.empty() ? "cut off" : "ended " + time_of(printable(c.ended)))
              << "\n";
}

// One chat: its head, then every line with its time and who wrote it.
int show_chat(const fs::path &sysdir, platform::ChatBase &base, long long number) {
  auto chat = base.chat(number);
  if (!chat) {
    std::cerr << "wendahost: there is no chat #" << number << "\n";
    return 1;
  }
  const auto &c = *chat;
  std::cout << "Chat #" << c.id << " on node " << c.node << ": " << printable(c.caller) << " and "
            << printable(c.sysop) << ", " << kind_of(c) << "\n";
  if (!c.reason.empty()) std::cout << "Reason: " << printable(c.reason) << "\n";
  std::cout << "Began: " << printable(c.started) << "\nEnded: " << end_of(sysdir, c) << "\n\n";
  for (const auto &line : base.lines(c.id)) {
    const std::string &who = line.side == "sysop" ? c.sysop : c.caller;
    std::cout << time_of(printable(line.at)) << "  " << printable(who) << ": " << printable(line.text) << "\n";
  }
  return 0;
}
}  // namespace

// `chats [list | show N]`.
void add_chats_command(CLI::App &app, ChatsOptions &o) {
  CLI::App *chats = app.add_subcommand("chats", "Read the chat transcripts (CHATS.DB)");
  chats->add_option("--sysdir", o.sysdir, "System directory (default: the default board)");
  chats->add_option("ACTION", o.action, "list (the default) or show")->check(CLI::IsMember({"list", "show"}));
  chats->add_option("N", o.number, "The chat's number, for show");
  chats->footer("Every chat is recorded as it happens; ChatTranscripts=No in WENDAHOST.INI keeps none.");
}

// List the chats or show one.
int run_chats_command(const ChatsOptions &o) {
  fs::path sysdir = board_directory(o.sysdir);
  if (!app::board_found(sysdir)) return 2;
  if (o.action == "show" && o.number <= 0) {
    std::cerr << "wendahost: chats show wants the number of a chat (see: wendahost chats list)\n";
    return 2;
  }
  fs::path file = platform::SystemTree(sysdir).file("CHATS.DB");
  if (!fs::exists(file)) {
    if (o.action == "show") {
      std::cerr << "wendahost: there is no chat #" << o.number << "\n";
      return 1;
    }
    std::cout << "No chats.\n";
    return 0;
  }
  platform::ChatBase base(file);
  if (!base.ok()) {
    std::cerr << "wendahost: cannot read the chat transcripts: " << base.error() << "\n";
    return 1;
  }
  if (o.action == "show") return show_chat(sysdir, base, o.number);
  list_chats(sysdir, base);
  return 0;
}

}  // namespace app
