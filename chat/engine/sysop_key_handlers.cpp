// The sysop's Alt keys: the session key handler outside a chat, the chat key
// handler in the two-window chat (notices on the frame line between the
// windows) and the line-chat key handler.
#include <string.h>

#include "chat/wendachat.h"

enum {
  kAltJ = 0x2400,
  kAltH = 0x2300,
  kAltL = 0x2600,
  kAltS = 0x1F00,
  kAltE = 0x1200,
  kAltC = 0x2E00,
};

// The frame line's width that a notice or the caller's name label covers.
enum { kLabelWidth = 37 };

// Menu function 7: the sysop's command line.
static void Shell() { HostMenuFunction(HOST_MENU_SHELL, "*!*N*Q*C*X"); }

// Lock the caller out and end the call.
static void ThrowOut() {
  HostUser.Level = 0;
  HostHangUp();
}

// Garbage on the line, then the call ends.
static void LineNoise() {
  HostPrint("%s", "\xf5%#@|\x82{");
  HostSleep(4000);
  HostHangUp();
}

// Outside a chat: shell, hang up, throw out; Alt-C swallowed.
int SessionKeyHandler(void *context, unsigned key) {
  const WendaChat &w = *(const WendaChat *)context;
  switch (key) {
    case kAltJ:
      HostPrint("\x0a\x0a\x07%s \x03%s, \x07%s ", Lang(w, 19), HostFirstName, Lang(w, 20));
      Shell();
      HostPrint("\x12 %s ", Lang(w, 21));
      HostSleep(1000);
      return 1;
    case kAltH: HostHangUp(); return 1;
    case kAltL: ThrowOut(); return 1;
    case kAltC: return 1;
    default: return 0;
  }
}

// Frame characters from the end of a text to the end of the name label.
static void FrameRest(size_t text_length) {
  for (size_t i = text_length; i < kLabelWidth; ++i) HostPrint("\xcd");
}

// The frame line behind the name label, where a long notice ran over the key help label.
static void RestoreKeyHelp(const WendaChat &w) {
  DrawKeyHelpLabel(w);
  HostPrint("\xcd\xcd");
}

// Alt-J in the two-window chat: the notices stand where the caller's name was.
static void ChatShell(WendaChat &w) {
  HostGotoXY(5, 12);
  w.LineColor = NodeColor("LineColor", "3");
  w.SysopColor = NodeColor("SysopColor", "6");
  // The notice, its blanks and its bracket, from column 5.
  size_t notice = strlen(Lang(w, 19)) + strlen(HostFirstName) + strlen(Lang(w, 20)) + 5;
  HostPrint("\x07%s \x03%s, \x07%s ", Lang(w, 19), HostFirstName, Lang(w, 20));
  HostSetColor(w.LineColor);
  HostPrint("\xc6");
  Shell();
  HostGotoXY(5, 12);
  HostPrint("\x12%s ", Lang(w, 21));
  HostSetColor(w.LineColor);
  HostPrint("\xc6");
  FrameRest(strlen(Lang(w, 21)));
  HostSleep(1000);
  HostGotoXY(5, 12);
  HostSetColor(w.SysopColor);
  HostPrint("%s ", HostUser.UserName);
  HostSetColor(w.LineColor);
  HostPrint("\xc6");
  FrameRest(strlen(HostUser.UserName));
  // The name label with its frame covers columns 5 to 43; the key help label begins at 44.
  if (notice > kLabelWidth + 2) RestoreKeyHelp(w);
  HostGotoXY(w.Sysop.Column + 1, w.Sysop.Row);
  w.LastSideEchoed = kNoSide;
}

// A notice on the frame line before the call ends: text, bracket and frame, cursor at column.
static void ChatEndNotice(WendaChat &w, const char *color, const char *text, const char *frame, int column) {
  HostGotoXY(5, 12);
  w.LineColor = NodeColor("LineColor", "3");
  HostPrint("%s%s ", color, text);
  HostSetColor(w.LineColor);
  HostPrint("%s", frame);
  HostGotoXY(column, 12);
  w.LastSideEchoed = kNoSide;
}

// In the two-window chat: the notices go on row 12; Alt-E blanks the sysop's
// window for the host's own function and has the chat redraw it after.
int ChatKeyHandler(void *context, unsigned key) {
  WendaChat &w = *(WendaChat *)context;
  switch (key) {
    case kAltJ: ChatShell(w); return 1;
    case kAltH:
      ChatEndNotice(w, "\x17", Lang(w, 22), "\xc6\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd", 26);
      HostSleep(3000);
      HostHangUp();
      return 1;
    case kAltL:
      ChatEndNotice(w, "\x11", Lang(w, 23), "\xc6\xcd\xcd\xcd\xcd\xcd", 37);
      HostSleep(4000);
      ThrowOut();
      return 1;
    case kAltS: LineNoise(); return 1;
    case kAltE:
      w.SysopRedrawRequest = true;
      for (int row = 2; row <= 11; ++row) {
        HostGotoXY(1, row);
        HostClearEol();
      }
      HostGotoXY(5, 3);
      w.LastSideEchoed = kNoSide;  // the host's own function may draw in a colour of its own
      return 0;
    case kAltC: return 1;
    default: return 0;
  }
}

// In the line chat: as outside, plus line noise.
int LineChatKeyHandler(void *context, unsigned key) {
  const WendaChat &w = *(const WendaChat *)context;
  switch (key) {
    case kAltJ:
      HostPrint("%s %s, %s ", Lang(w, 19), HostFirstName, Lang(w, 20));
      Shell();
      HostPrint("\x0a%s ", Lang(w, 21));
      return 1;
    case kAltH: HostHangUp(); return 1;
    case kAltL: ThrowOut(); return 1;
    case kAltS: LineNoise(); return 1;
    case kAltC: return 1;
    default: return 0;
  }
}
