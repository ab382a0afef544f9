// The roads the session takes after its checks. The reason prompt and the
// message to the sysop come with the paging release; until then they close
// the session in the ordinary way.
#include "chat/wendachat.h"

// The reason prompt and the choice menu.
void RunReasonPrompt(WendaChat &w) { RunClosingSequence(w); }

// The message to the sysop; it always ends with the closing sequence.
void RunMessageToSysop(WendaChat &w) { RunClosingSequence(w); }

// Outside the paging hours: the NOTAVAIL screen or entry 8, then the message.
void RunNotAvailable(WendaChat &w) {
  int shown = HostShowFile("NOTAVAIL", "");
  if (shown == 0 || shown == 1)
    HostSleep(1000);
  else
    HostPrint("\x0a\x0a%s", Lang(w, 8));
  RunMessageToSysop(w);
}
