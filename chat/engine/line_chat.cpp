// The line chat for callers without ANSI: both sides' keys in one running
// text, until the sysop's Esc.
#include "chat/wendachat.h"

// Whether the line chat drops a control key.
static bool Dropped(int key) {
  return (key >= 1 && key <= 7) || key == 10 || key == 11 || key == 12 || (key >= 14 && key <= 26);
}

// Run the line chat, then the closing sequence.
void RunLineChat(WendaChat &w) {
  HostInstallHandler(HOST_HANDLER_SYSOP_KEY, LineChatKeyHandler, &w);
  HostRemoveHandler(HOST_HANDLER_SYSOP_KEY, SessionKeyHandler, &w);
  HostChatStart();
  char begin[kBeginSize];
  NodeBegin(begin);
  HostPrint("\x0c");
  HostPrint("%s\x0a\x0a", begin);
  for (;;) {
    int key = HostWaitKey();
    int remote = HostKeyWasRemote();
    if (key == 27 && !remote) break;
    if (key == 27) continue;
    if (key == 9) {
      HostPrint("     ");
      continue;
    }
    if (Dropped(key)) continue;
    if (key == 13) key = 10;
    HostPrintChar(key);
  }
  HostChatEnd();
  HostInstallHandler(HOST_HANDLER_SYSOP_KEY, SessionKeyHandler, &w);
  HostRemoveHandler(HOST_HANDLER_SYSOP_KEY, LineChatKeyHandler, &w);
  RunClosingSequence(w);
}
