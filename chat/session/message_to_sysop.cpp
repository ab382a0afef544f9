// The message to the sysop: header, subject, private question, the host's
// editor through MSGINF. and MSGTMP., and the post.
#include <string.h>

#include "chat/wendachat.h"

// The rule under the header: 45 lines, longer for a long subject.
static void PrintRule(size_t subject_length) {
  HostPrint("\x0a\x02 ");
  for (int i = 0; i < 45; ++i) HostPrint("\xc4");
  for (size_t i = 38; i < subject_length; ++i) HostPrint("\xc4");
}

// Keep or change a subject the caller already gave.
static void ChangeSubject(WendaChat &w) {
  size_t n = strlen(w.ChatReason);
  HostPrint("\x0a\x07 %s\x06 %s", Lang(w, 31), w.ChatReason);
  PrintRule(n);
  HostPrint("\x0a\x0a\x07 %s ", Lang(w, 32));
  if (!HostAskYesNo(0)) return;
  HostPrint("\x0a\x0a\x07 %s \x02(\x07%s \x02[\x03" "Enter\x02] \x07%s\x02) \x07:\x0a\x0a\x06   ", Lang(w, 33),
            Lang(w, 34), Lang(w, 35));
  char old_subject[kReasonSize];
  memcpy(old_subject, w.ChatReason, sizeof old_subject);
  w.ChatReason[0] = 0;
  HostInputLine(w.ChatReason, 60, HOST_INPUT_TEXT);
  if (w.ChatReason[0] == 0) {
    memcpy(w.ChatReason, old_subject, sizeof old_subject);
    HostClearEol();
    HostPrint("\x11 %s", Lang(w, 36));
  }
}

// MSGINF. for the editor: sender, recipient, subject, an empty line, the area.
static void WriteMessageInfo(const WendaChat &w, const char *path, const char *area_name) {
  int file = HostFileOpen(path, HOST_OPEN_REWRITE_TEXT);
  if (file < 0) return;
  char line[300];  // room for the longest area name the 300-byte record holds
  HostFormat(line, sizeof line, "%s\x0a", HostUser.UserName);
  HostFileWrite(file, line, (int)strlen(line));
  HostFormat(line, sizeof line, "%s\x0a", HostConfig.SysopName);
  HostFileWrite(file, line, (int)strlen(line));
  HostFormat(line, sizeof line, "%s\x0a\x0a", w.ChatReason);
  HostFileWrite(file, line, (int)strlen(line));
  HostFormat(line, sizeof line, "%s", area_name);
  HostFileWrite(file, line, (int)strlen(line));
  HostFileClose(file);
}

// Offer a message, write it with the host's editor and post it.
void RunMessageToSysop(WendaChat &w) {
  HostPrint("\x0a\x0a\x07%s, %s? ", Lang(w, 27), HostFirstName);
  if (!HostAskYesNo(0)) {
    RunClosingSequence(w);
    return;
  }
  HostMsgAreaRecord area;
  memset(&area, 0, sizeof area);
  HostReadMsgArea(HostConfig.SysopMsgArea, &area);
  area.AreaName[sizeof area.AreaName - 1] = 0;
  const char *area_name = area.AreaName;
  const char *title = Lang(w, 28);
  HostPrint("\x0c\x0a\x07   %s \x02\xc4\xc4> \x07[ \x03%s \x07]\x0a\x02   ", title, area_name);
  for (size_t i = 0; i < strlen(title); ++i) HostPrint("\xc4");
  HostPrint("\x0a\x0a\x07    %s\x06 %s", Lang(w, 29), HostUser.UserName);
  HostPrint("\x0a\x07    %s\x06 %s", Lang(w, 30), HostConfig.SysopName);
  size_t n = strlen(w.ChatReason);
  PrintRule(n);
  if (n > 0) {
    ChangeSubject(w);
  } else {
    HostPrint("\x0a\x07 %s \x06", Lang(w, 31));
    HostInputLine(w.ChatReason, 60, HOST_INPUT_TEXT);
  }
  HostPrint("\x0a\x0a\x07 %s \x03%s\x07 %s? ", Lang(w, 37), Lang(w, 38), Lang(w, 39));
  int is_private = HostAskYesNo(1);
  char info[HOST_PATH_SIZE + 16], text[HOST_PATH_SIZE + 16];
  HostFormat(info, sizeof info, "%sMSGINF.", HostNodeDir);
  HostFormat(text, sizeof text, "%sMSGTMP.", HostNodeDir);
  WriteMessageInfo(w, info, area_name);
  HostFileDelete(text);
  HostMessageEditor();
  HostFileDelete(info);
  int file = HostFileOpen(text, HOST_OPEN_READ_TEXT);
  if (file >= 0) {
    HostMessageTagline("-= WendaChat v" WENDACHAT_VERSION " =-");
    HostFileClose(file);
    HostPostMessage(HostUser.UserName, HostConfig.SysopName, w.ChatReason, HostConfig.SysopMsgArea, is_private);
  }
  HostSleep(2000);
  RunClosingSequence(w);
}
