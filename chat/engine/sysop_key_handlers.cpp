// The sysop's Alt keys outside the two-window chat: the session key handler
// and the line-chat key handler.
#include "chat/wendachat.h"

enum {
  kAltJ = 0x2400,
  kAltH = 0x2300,
  kAltL = 0x2600,
  kAltS = 0x1F00,
  kAltC = 0x2E00,
};

// Menu function 7: the sysop's command line.
static void Shell() { HostMenuFunction(7, "*!*N*Q*C*X"); }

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
