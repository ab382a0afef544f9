// The line chat for callers without ANSI: both sides' keys in one running
// text, until the sysop's Esc.
#include <string.h>

#include "chat/wendachat.h"

// Whether the line chat drops a control key.
static bool Dropped(int key) {
  return (key >= 1 && key <= 7) || key == 10 || key == 11 || key == 12 || (key >= 14 && key <= 26);
}

// The transcript's line of a side: the one the side is typing now.
static char *SideLine(WendaChat &w, int side) { return w.LineChatLines[side == kSysopSide ? 0 : 1]; }

// Hand the host a side's line and start the next one empty.
static void FinishLine(WendaChat &w, int side) {
  HostChatLine(side, SideLine(w, side));
  SideLine(w, side)[0] = 0;
}

// What a kept key does to its side's line: Enter finishes it, Backspace takes
// the last character back, text joins it; a line as wide as the screen is
// finished as the caller's terminal wraps it.
static void TrackLineKey(WendaChat &w, int side, int key) {
  char *line = SideLine(w, side);
  size_t length = strlen(line);
  if (key == 13) {
    FinishLine(w, side);
  } else if (key == 8) {
    if (length > 0) line[length - 1] = 0;
  } else if (key >= 32 && key != 127 && key <= 255) {
    line[length] = (char)key;
    line[length + 1] = 0;
    if (length + 1 == kChatWidth) FinishLine(w, side);
  }
}

// Run the line chat, then the closing sequence.
void RunLineChat(WendaChat &w) {
  HostInstallHandler(HOST_HANDLER_SYSOP_KEY, LineChatKeyHandler, &w);
  HostRemoveHandler(HOST_HANDLER_SYSOP_KEY, SessionKeyHandler, &w);
  HostChatStart();
  HostChatOpen(TranscriptKind(w, HOST_CHAT_LINE));
  memset(w.LineChatLines, 0, sizeof w.LineChatLines);
  char begin[kBeginSize];
  NodeBegin(begin);
  HostPrint("\x0c");
  HostPrint("%s\x0a\x0a", begin);
  HostChatLine(kSysopSide, begin);
  for (;;) {
    int key = HostWaitKey();
    int remote = HostKeyWasRemote();
    int side = remote ? kCallerSide : kSysopSide;
    if (key == 27 && !remote) break;
    if (key == 27) continue;
    if (key == 9) {
      HostPrint("     ");
      for (int i = 0; i < 5; ++i) TrackLineKey(w, side, ' ');
      HostChatTyping(side, SideLine(w, side));
      continue;
    }
    if (Dropped(key)) continue;
    TrackLineKey(w, side, key);
    HostChatTyping(side, SideLine(w, side));
    if (key == 13) key = 10;
    HostPrintChar(key);
  }
  if (w.LineChatLines[0][0]) FinishLine(w, kSysopSide);
  if (w.LineChatLines[1][0]) FinishLine(w, kCallerSide);
  HostChatClose();
  HostChatEnd();
  HostInstallHandler(HOST_HANDLER_SYSOP_KEY, SessionKeyHandler, &w);
  HostRemoveHandler(HOST_HANDLER_SYSOP_KEY, LineChatKeyHandler, &w);
  RunClosingSequence(w);
}
