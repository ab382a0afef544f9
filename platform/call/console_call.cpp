// The console's share of a call.
#include "platform/call/console_call.h"

#include "platform/terminal/cp437.h"

namespace platform {

// Bytes for the caller's terminal; with no line the sysop is the caller and
// a console that does not draw shows them as plain lines.
void ConsoleCall::caller_bytes(std::string_view bytes) {
  if (caller_)
    caller_->send(bytes);
  else
    console_.caller_text(bytes);
}

// Log lines also go to a console that does not draw.
void ConsoleCall::log_line(const std::string &line) { console_.note("log: " + cp437_to_utf8(line)); }

// A sysop at a plain console reads of the chat as it begins and ends.
void ConsoleCall::chat_started() { console_.note("Chat begins."); }
void ConsoleCall::chat_ended() { console_.note("Chat ends."); }

// And of the hang-up; the call closes the line after.
void ConsoleCall::hang_up() { console_.note("The call is hung up."); }

}  // namespace platform
