// Chat transcripts: the module tells the node when a chat opens, each line
// once it is finished and when the chat closes; the node keeps them in the
// board's CHATS.DB, one commit a line. A transcript that cannot be written
// is noted in the log and never disturbs the chat.
#include "platform/services/host_settings.h"
#include "platform/services/node.h"
#include "platform/storage/chat_base.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {
// A line without the blanks its end shows as nothing.
std::string without_trailing_blanks(const char *text) {
  std::string line = text ? text : "";
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}
}  // namespace

// A chat begins: its row in CHATS.DB, unless the sysop keeps no transcripts.
void Node::chat_open(int kind) {
  if (chats_) close_transcript("closed");
  observer_.chat_text("open", 0, "");
  if (!read_host_settings(tree_.root()).chat_transcripts) return;
  auto base = std::make_unique<ChatBase>(tree_.file("CHATS.DB"));
  ChatRecord chat;
  chat.node = setup_.node;
  chat.caller = cp437_to_utf8(values_.HostUser.UserName);
  chat.sysop = cp437_to_utf8(values_.HostConfig.SysopName);
  chat.kind = (kind & ~HOST_CHAT_FORCED) == HOST_CHAT_LINE ? "line" : "two-window";
  chat.forced = (kind & HOST_CHAT_FORCED) != 0;
  chat.reason = chat.forced ? "" : cp437_to_utf8(last_page_reason_);
  chat.started = stamp();
  chat_id_ = base->ok() ? base->open_chat(chat) : 0;
  if (chat_id_ == 0) {
    log("The chat transcript could not be started: " + base->error());
    return;
  }
  chats_ = std::move(base);
  chat_hold_ = ChatHold::take(tree_.file("NODE" + std::to_string(setup_.node)), chat_id_);
}

// A finished line of one side, stored at once.
void Node::chat_line(int side, const char *text) {
  ChatLineRecord line{side == HOST_CHAT_SYSOP ? "sysop" : "caller", stamp(),
                      cp437_to_utf8(without_trailing_blanks(text))};
  observer_.chat_text("line", side, line.text);
  if (!chats_) return;
  if (!chats_->add_line(chat_id_, line)) log("A chat line could not be stored: " + chats_->error());
}

// The chat is over.
void Node::chat_close() {
  observer_.chat_text("close", 0, "");
  close_transcript("closed");
}

// A side's line as it stands now: only the consoles hear of it, the transcript waits for it to finish.
void Node::chat_typing(int side, const char *text) {
  observer_.chat_text("typing", side, cp437_to_utf8(text ? text : ""));
}

// Note the end of the open transcript, if there is one.
void Node::close_transcript(const char *how) {
  if (!chats_) return;
  if (!chats_->close_chat(chat_id_, stamp(), how)) log("The chat's end could not be stored: " + chats_->error());
  chats_.reset();
  chat_hold_.reset();
  chat_id_ = 0;
}

}  // namespace platform
