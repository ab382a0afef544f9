// What every call with the sysop's console beside it does alike, a board's
// call and a door's: the caller's bytes down the line (or, with no line, to
// the console as plain text), log lines and the chat's events as notes for
// a console that does not draw.
#pragma once
#include <string>
#include <string_view>

#include "platform/console/call_console.h"
#include "platform/services/node.h"
#include "platform/transport/caller_line.h"

namespace platform {

class ConsoleCall : public NodeObserver {
 public:
  // caller null: the sysop at the console is the caller.
  ConsoleCall(CallConsole &console, CallerLine *caller) : console_(console), caller_(caller) {}

  void caller_bytes(std::string_view bytes) override;
  void log_line(const std::string &line) override;
  void chat_started() override;
  void chat_ended() override;
  void hang_up() override;

 protected:
  CallConsole &console_;
  CallerLine *caller_;
};

}  // namespace platform
