// The hotstring editor: the system-wide hotstrings of WENDA\WENDA.HOT, with
// adding at the end, deleting and changing one by its number.
#include <string.h>

#include "config/wendacfg.h"

// Read the list; a missing file is announced and created empty.
static void ReadHotstrings(WendaCfg &c, const char *path) {
  if (HotstringListRead(path, &c.Hotstrings)) return;
  HostPrint("\x0c\x0a\x0a\x03  %s \x07" "cannot be found.", path);
  HostPrint("\x0a\x0a\x07  Press \x02[\x03" "Enter\x02]\x07 to create...\x09");
  int file = HostFileOpen(path, HOST_OPEN_APPEND_TEXT);
  if (file >= 0) HostFileClose(file);
}

// A: a new pair at the end of the file, unless 30 are held.
static void AddHotstring(WendaCfg &c, const char *path) {
  if (c.Hotstrings.count >= kHotstringMax) {
    ShowMaximumReached("hotstrings");
    return;
  }
  char shortcut[kHotstringSize];
  HostPrint("\x0c\x0a\x0a\x07  Enter new hotstring shortcut:\x0a  \x03");
  HostInputLine(shortcut, kHotstringSize - 1, HOST_INPUT_TEXT);
  if (shortcut[0] == 0) return;
  HostPrint("\x0a\x0a\x07  Enter replacement string:\x0a  \x03");
  HostInputLine(c.Input, kHotstringSize - 1, HOST_INPUT_TEXT);
  if (EndsWithWholePairs(path)) {
    HotstringListAppend(path, shortcut, c.Input);
    return;
  }
  // A hand-made file with a dangling line: the pair goes after the pairs read.
  HotstringListRead(path, &c.Hotstrings);
  if (c.Hotstrings.count >= kHotstringMax) return;
  HotstringEntry &pair = c.Hotstrings.pairs[c.Hotstrings.count++];
  memcpy(pair.Shortcut, shortcut, sizeof pair.Shortcut);
  HostFormat(pair.Replacement, sizeof pair.Replacement, "%s", c.Input);
  HotstringListRewrite(path, &c.Hotstrings);
}

// M: change the shortcut or the replacement of hotstring n.
static void ModifyHotstring(WendaCfg &c, const char *path, int n) {
  HotstringEntry &pair = c.Hotstrings.pairs[n - 1];
  HostPrint("\x0c\x0a\x0a\x07  Modifying: \x03%s\x0a\x0a\x07Replacement: \x06%s", pair.Shortcut, pair.Replacement);
  HostPrint("\x0a\x0a\x02  [\x03S\x02]\x07hortcut or \x02[\x03R\x02]\x07" "eplacement. \x02[\x03" "Esc\x02]\x07 to return.");
  c.LastKey = (char)HostWaitKeyIn("SR\x1b");
  if (c.LastKey == 'S') {
    HostPrint("\x0a\x0a\x07  Rename \x03%s \x07\x0a      to \x06", pair.Shortcut);
    HostInputLine(c.Input, kHotstringSize - 1, HOST_INPUT_TEXT);
    if (c.Input[0] == 0) return;
    HostFormat(pair.Shortcut, sizeof pair.Shortcut, "%s", c.Input);
  } else if (c.LastKey == 'R') {
    HostPrint("\x0a\x0a\x07  Rename \x06%s \x07\x0a      to \x03", pair.Replacement);
    HostInputLine(c.Input, kHotstringSize - 1, HOST_INPUT_TEXT);
    if (c.Input[0] != 0) HostFormat(pair.Replacement, sizeof pair.Replacement, "%s", c.Input);
  } else {
    return;
  }
  HotstringListRewrite(path, &c.Hotstrings);
}

// The hotstring list, read anew before every showing, until Esc.
void RunHotstringEditor(WendaCfg &c) {
  char path[kFileNameSize];
  HotstringListPath(path, sizeof path);
  HotstringList &list = c.Hotstrings;
  for (;;) {
    ReadHotstrings(c, path);
    PrintListTitle("\x03  HotStrings\x0a  ----------\x0a");
    for (int i = 0; i < list.count; ++i) {
      HostPrint("  \x01%2d  \x07%-25s   \x02%-25s\x0a", i + 1, list.pairs[i].Shortcut, list.pairs[i].Replacement);
      if (!HostListLine()) break;
    }
    HostPrint("  \x02[\x03" "A\x02]\x07" "dd, \x02[\x03" "D\x02]\x07" "elete or \x02[\x03M\x02]\x07odify Hotstring. \x02[\x03"
              "ESC\x02]\x07 to return.");
    c.LastKey = (char)HostWaitKeyIn("ADM\x1b");
    int n = 0;
    switch (c.LastKey) {
      case 'A': AddHotstring(c, path); break;
      case 'D':
        n = AskEntryNumber("\x0d\x07  Delete Which Hotstring?\x01 0\x07 = Back ", 2, list.count);
        if (n == 0) break;
        memmove(&list.pairs[n - 1], &list.pairs[n], sizeof(HotstringEntry) * (size_t)(list.count - n));
        --list.count;
        HotstringListRewrite(path, &list);
        break;
      case 'M':
        n = AskEntryNumber("\x0d\x07  Modify Which Hotstring?\x01 0\x07 = Back ", 2, list.count);
        if (n) ModifyHotstring(c, path, n);
        break;
      default: return;
    }
  }
}
