// The paging sequence: quiet or real page, the alert box on the local screen
// only, the page melody, and the no-answer and not-available steps.
#include <string.h>

#include "chat/wendachat.h"

enum { kBoxColumn = 6, kYellow = 14, kBlue = 1 };

static const char kAnswerLine[] = " \xba               Press [C] to chat or [A] to abort!               \xba ";
static const char kQuietLine[] = " \xba               QUIET MODE - Please wait    seconds.             \xba ";

// One rule of the box: the corners and 64 times the fill character.
static void BoxRule(int row, char left, char fill, char right) {
  char line[70];
  line[0] = ' ';
  line[1] = left;
  memset(line + 2, fill, 64);
  line[66] = right;
  line[67] = ' ';
  line[68] = 0;
  LocalWriteAt(row, kBoxColumn, kYellow, kBlue, "%s", line);
}

// The alert box with the answer or the quiet line, and the reason in it.
static void DrawAlertBox(const WendaChat &w, const char *middle_line) {
  BoxRule(8, '\xc9', '\xcd', '\xbb');
  LocalWriteAt(9, kBoxColumn, kYellow, kBlue, "%s", middle_line);
  BoxRule(10, '\xba', ' ', '\xba');
  BoxRule(11, '\xba', ' ', '\xba');
  BoxRule(12, '\xc8', '\xcd', '\xbc');
  int length = (int)strlen(w.ChatReason);
  LocalWriteAt(11, 40 - length / 2, 15, 9, "%s", w.ChatReason);
}

// Whether WENDA.NCH marks this very call.
static bool CallIsMarked() {
  char path[HOST_PATH_SIZE + 16];
  HostFormat(path, sizeof path, "%sWENDA.NCH", HostNodeDir);
  int file = HostFileOpen(path, HOST_OPEN_READ_RAW);
  if (file < 0) return false;
  unsigned char marker[6] = {0, 0, 0, 0, 0, 0};
  HostFileRead(file, marker, 6);
  HostFileClose(file);
  const HostValueBlock &v = *HostBound().values;
  return memcmp(marker, v.HostLoginDate, 3) == 0 && memcmp(marker + 3, v.HostLoginTime, 3) == 0;
}

// The reason handed to the host, the count, PAGED, the log line, the message.
static void RunNoAnswer(WendaChat &w) {
  HostFormat(HostPageReason, sizeof HostPageReason, "%s%s", w.ChatReason, w.QuietSuffix);
  HostPageCount++;
  HostPrint("\x0c");
  int shown = HostShowFile("PAGED", "");
  if (shown == 0 || shown == 1)
    HostSleep(1000);
  else
    HostPrint("\x0a\x0a\x07%s", Lang(w, 9));
  char logged[43];
  HostFormat(logged, sizeof logged, "%s", w.ChatReason);
  HostLog(0, "WC-Reason: %s", logged);
  RunMessageToSysop(w);
}

// A page that only pretends: the box with a countdown, no melody, no answer.
static void RunQuietPage(WendaChat &w) {
  DrawAlertBox(w, kQuietLine);
  for (int count = HostConfig.PageLength; count >= 1; --count) {
    if (count >= 10)
      LocalWriteAt(9, 48, kYellow, kBlue, "%i", count);
    else if (count == 9)
      LocalWriteAt(9, 48, kYellow, kBlue, " %i", count);
    else
      LocalWriteAt(9, 49, kYellow, kBlue, "%i", count);
    if (count == 1) LocalWriteAt(9, 57, kYellow, kBlue, "%s", ". ");
    HostSleep(1000);
  }
  HostFormat(w.QuietSuffix, sizeof w.QuietSuffix, "%s", " -Q-");
  RunNoAnswer(w);
}

// Error 1: the page melody could not be played.
static void ReportPageMelodyError(WendaChat &w) {
  HostPrint("\x0c\x0a\x0a\x01     %s #1 %s", Lang(w, 43), Lang(w, 44));
  HostPrint("\x0a\x0a\x07     %s \x02[\x03" "Enter\x02]\x07 %s\x09", Lang(w, 34), Lang(w, 41));
  RunClosingSequence(w);
}

// Page the sysop; the session ends here one way or another.
void RunPagingSequence(WendaChat &w) {
  HostPrint("\x0c\x0a\x0a\x0a   \x03%s", Lang(w, 42));
  if (!w.UnlimitedCaller && (CallIsMarked() || CallerIsListed(w, "WENDA.CTL") || ScrollLockOn())) {
    RunQuietPage(w);
    return;
  }
  DrawAlertBox(w, kAnswerLine);
  HostPageBegin(w.ChatReason);
  int answer = HostPlayMusic("PAGE", "AC");
  HostPageEnd(answer);
  if (answer == 0 || answer == 'A') {
    RunNoAnswer(w);
  } else if (answer == 'C') {
    if (HostUser.UserFlags & HOST_FLAG_ANSI)
      RunTwoWindowChat(w);
    else
      RunLineChat(w);
  } else if (answer == 1) {
    ReportPageMelodyError(w);
  }
}

// Outside the paging hours: the NOTAVAIL screen or entry 8, then the message.
void RunNotAvailable(WendaChat &w) {
  int shown = HostShowFile("NOTAVAIL", "");
  if (shown == 0 || shown == 1)
    HostSleep(1000);
  else
    HostPrint("\x0a\x0a%s", Lang(w, 8));
  RunMessageToSysop(w);
}
