// The user list editor, for the forbidden and the unlimited users alike:
// two names a line, add at the end, delete or rename by number.
#include <string.h>

#include "config/wendacfg.h"

// Every name, two to a line, until the list ends or the reader stops it.
static void PrintNames(const UserList &list) {
  for (int i = 1; i <= list.count; i += 2) {
    HostPrint("\x01%2d \x07%-36s", i, list.names[i - 1]);
    if (i + 1 <= list.count) HostPrint("\x01%3d \x07%-36s", i + 1, list.names[i]);
    HostPrint("\x0a");
    if (!HostListLine()) break;
  }
}

// A: a new name at the end of the file, unless the list is full.
static void AddName(WendaCfg &c, const char *path) {
  if (c.Users.count >= kUserListMax) {
    ShowMaximumReached("users");
    return;
  }
  HostPrint("\x0c\x0a\x0a\x07  Enter new name: \x03");
  HostInputLine(c.Input, kUserNameMax, HOST_INPUT_NAME);
  if (c.Input[0] != 0) UserListAppend(path, c.Input);
}

// D: remove entry n, the later ones moving up, and rewrite the file.
static void DeleteName(WendaCfg &c, const char *path) {
  int n = AskEntryNumber("\x0d\x07  Delete Which User?\x01 0\x07 = Back ", 3, c.Users.count);
  if (n == 0) return;
  UserList &list = c.Users;
  memmove(list.names[n - 1], list.names[n], sizeof list.names[0] * (size_t)(list.count - n));
  --list.count;
  UserListRewrite(path, &list);
}

// M: rename entry n (an empty answer keeps it) and rewrite the file.
static void RenameName(WendaCfg &c, const char *path) {
  int n = AskEntryNumber("\x0d\x07  Modify Which User?\x01 0\x07 = Back ", 3, c.Users.count);
  if (n == 0) return;
  char *name = c.Users.names[n - 1];
  HostPrint("\x0c\x0a\x0a\x07  Rename \x03%s \x07\x0a      to \x03", name);
  HostInputLine(c.Input, kUserNameMax, HOST_INPUT_NAME);
  if (c.Input[0] != 0) HostFormat(name, kUserNameMax + 1, "%s", c.Input);
  UserListRewrite(path, &c.Users);
}

// One list file (after HostSysDir) under its title, until Esc.
void RunUserListEditor(WendaCfg &c, const char *file, const char *title) {
  char path[kFileNameSize];
  HostFormat(path, sizeof path, "%s%s", HostSysDir, file);
  for (;;) {
    UserListRead(path, &c.Users);
    PrintListTitle(title);
    PrintNames(c.Users);
    HostPrint("  \x02[\x03" "A\x02]\x07" "dd, \x02[\x03" "D\x02]\x07" "elete or \x02[\x03M\x02]\x07odify User. \x02[\x03"
              "ESC\x02]\x07 to return.");
    c.LastKey = (char)HostWaitKeyIn("ADM\x1b");
    switch (c.LastKey) {
      case 'A': AddName(c, path); break;
      case 'D': DeleteName(c, path); break;
      case 'M': RenameName(c, path); break;
      default: return;
    }
  }
}
