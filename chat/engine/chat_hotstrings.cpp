// Hotstrings in the two-window chat: the table from the hotstring file and
// the caller's own "hs", a word replaced as the blank after it is typed, and
// the list behind Ctrl-S.
#include <string.h>

#include "chat/wendachat.h"

enum { kCallerEntry = kHotstringEntries - 1, kLatestWordStart = 55 };

// Fill the table once at the start of a chat; no file, no hotstrings at all.
void LoadHotstrings(WendaChat &w) {
  char path[HOST_PATH_SIZE + 32];
  HotstringFilePath(path, sizeof path);
  memset(w.HotstringTable, 0, sizeof w.HotstringTable);
  if (HotstringFileRead(path, w.HotstringTable, kHotstringFileMax) < 0) return;
  if (w.UserHotstring[0] == 0) return;
  HotstringEntry &own = w.HotstringTable[kCallerEntry];
  HostFormat(own.Shortcut, sizeof own.Shortcut, "%s", "hs");
  HostFormat(own.Replacement, sizeof own.Replacement, "%s", w.UserHotstring);
}

// The first entry whose shortcut is the whole current word, or nothing.
static const HotstringEntry *FindHotstring(const WendaChat &w, const ChatSide &s) {
  for (int i = 0; i < kHotstringEntries; ++i)
    if (HostCompare(w.HotstringTable[i].Shortcut, s.Word, (size_t)s.WordLength + 1) == 0)
      return &w.HotstringTable[i];
  return nullptr;
}

// The blank after a word: write the replacement over the word, keep it and a
// blank in the line. True when the blank was taken.
bool ExpandHotstring(WendaChat &w, ChatSide &s) {
  int blank = s.Column;
  if (blank > s.WordLength + kLatestWordStart) return false;
  const HotstringEntry *hit = FindHotstring(w, s);
  if (!hit) return false;
  char *line = s.Lines[s.Row - s.FirstRow];
  int start = blank - 1 - (int)strlen(hit->Shortcut);
  int held = (int)strlen(line);
  if (start < 0) start = 0;
  if (start > held) start = held;
  HostFormat(line + start, (size_t)(kChatWidth + 1 - start), "%s ", hit->Replacement);
  s.Column = blank - s.WordLength;
  HostGotoXY(s.Column, s.Row);
  ChatUseSideColor(w, s);
  HostPrint("%s", hit->Replacement);
  s.Column += (int)strlen(hit->Replacement);
  HostGotoXY(s.Column, s.Row);
  return true;
}

// The numbered list of the file's hotstrings, up to the first incomplete one.
void ShowHotstringList(WendaChat &w) {
  HostPrint("\x0c\x07%s \x03WendaChat", Lang(w, 24));
  const HotstringEntry &own = w.HotstringTable[kCallerEntry];
  if (own.Replacement[0] != 0) HostPrint("\x07 - %s \x03%s", Lang(w, 25), own.Replacement);
  HostPrint("\x0a\x02\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4");
  for (size_t i = strlen(Lang(w, 24)); i > 0; --i) HostPrint("\xc4");
  HostPrint("\x0a");
  HostStartList();
  HostListLine();
  HostListLine();
  for (int i = 0; i < kHotstringFileMax; ++i) {
    const HotstringEntry &e = w.HotstringTable[i];
    if (e.Shortcut[0] == 0 || e.Replacement[0] == 0) break;
    HostPrint("\x01 %2d \x07- \x03%-30s \x07---> \x02%-30s\x0a", i + 1, e.Shortcut, e.Replacement);
    if (!HostListLine()) break;
  }
  HostPrint("\x07%s \x02[\x03" "Enter\x02]\x07 %s\x09", Lang(w, 34), Lang(w, 41));
}
