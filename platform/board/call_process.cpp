// A call process.
#include "platform/board/call_process.h"

#include <signal.h>
#include <unistd.h>

#include "platform/board/board_link.h"
#include "platform/services/alert_command.h"

namespace platform {

// The call, then _exit: nothing of the board's state is ever torn down here.
void run_call_process(const LiveSetup &setup, std::unique_ptr<CallerLine> line, int link_fd, bool scroll_lock) {
  signal(SIGCHLD, SIG_DFL);
  int status = 0;
  {
    BoardLink link(link_fd, setup.node);
    link.set_scroll_lock(scroll_lock);
    // Fenced, the call starts no program: the board runs the sysop's alert commands for it.
    hand_alert_commands_to([&link](const AlertCommand &c) { return link.ask_alert(c); });
    std::string error;
    std::unique_ptr<UserBase> users = UserBase::open(setup.sysdir, error);
    if (users) {
      std::unique_ptr<Sound> sound = make_sound_when_needed(setup.settings.sound, [&link] { link.ring(); });
      LiveSetup s = setup;
      s.sound = sound.get();
      LiveCall call(s, link, *users, line.get());
      call.run();
    } else {
      link.report_end("no user base: " + error, "");
      status = 1;
    }
    if (line) line->close();
  }
  _exit(status);
}

}  // namespace platform
