// The closing sequence: end banner, the name's highlight running there and
// back, the Enter prompt, the end log line, and the session key handler gone.
#include "chat/wendachat.h"

static const char kName[] = "WendaChat";

// One animation step at a column of row 2, paced on fast or local lines.
static void AnimationStep(int column, const char *colors_and_letters) {
  if (HostBaudRate == 0 || HostBaudRate >= 9600) HostSleep(50);
  HostGotoXY(column, 2);
  HostPrint("%s", colors_and_letters);
}

// Run the highlight over the nine letters and back: 18 steps.
static void AnimateName() {
  char step[8];
  HostFormat(step, sizeof step, "\x04%c", kName[0]);
  AnimationStep(14, step);
  for (int k = 1; k <= 8; ++k) {
    HostFormat(step, sizeof step, "\x03%c\x04%c", kName[k - 1], kName[k]);
    AnimationStep(13 + k, step);
  }
  for (int k = 8; k >= 1; --k) {
    HostFormat(step, sizeof step, "\x04%c\x03%c", kName[k - 1], kName[k]);
    AnimationStep(13 + k, step);
  }
  HostFormat(step, sizeof step, "\x03%c", kName[0]);
  AnimationStep(14, step);
}

// The last screen of every ordinary way out.
void RunClosingSequence(WendaChat &w) {
  HostPrint("\x0c\x0a\x07  End of \x04-=\xf0 \x03WendaChat \x02v%s\x04 \xf0=-", WENDACHAT_VERSION);
  HostPrint("%s", WENDACHAT_CREDIT);
  if (HostUser.UserFlags & HOST_FLAG_ANSI) AnimateName();
  HostPrint("\x0a\x0a\x07  %s \x02[\x03" "Enter\x02]\x07 %s", Lang(w, 34), Lang(w, 40));
  if (w.StartMode != 'F' && w.StartMode != 'f') {
    HostPrint("\x09");
    HostLog(0, "WendaChat: End!");
  }
  HostRemoveHandler(HOST_HANDLER_SYSOP_KEY, SessionKeyHandler, &w);
}
