// Reading and writing the user list files through the host's file
// operations. A rewrite replaces the file in one step, so a WendaChat on
// another node reads the old list or the new one, never a part of it.
#define WENDA_MODULE
#include "shared/user_list_file.h"

#include <string.h>

#include "host/host.h"
#include "shared/text_lines.h"

// Read the first 100 lines of a list file; a missing file is an empty list.
void UserListRead(const char *path, UserList *list) {
  list->count = 0;
  int file = HostFileOpen(path, HOST_OPEN_READ_TEXT);
  if (file < 0) return;
  while (list->count < kUserListMax && TextReadWholeLine(file, list->names[list->count], kUserNameMax + 1))
    ++list->count;
  HostFileClose(file);
}

// Add one name at the end of the file, creating it when missing. A hand-made
// file whose last line lacks its line end gets one first, so the new name
// never runs into the last old one.
void UserListAppend(const char *path, const char *name) {
  char line[kUserNameMax + 3];
  bool open = false;
  TextCountLineEnds(path, &open);
  HostFormat(line, sizeof line, "%s%.*s\n", open ? "\n" : "", (int)kUserNameMax, name);
  int file = HostFileOpen(path, HOST_OPEN_APPEND_TEXT);
  if (file < 0) return;
  HostFileWrite(file, line, (int)strlen(line));
  HostFileClose(file);
}

// Replace the whole file with the list's non-empty names, in order.
void UserListRewrite(const char *path, const UserList *list) {
  char text[kUserListMax * (kUserNameMax + 1)];
  int length = 0;
  for (int i = 0; i < list->count && i < kUserListMax; ++i) {
    const char *name = list->names[i];
    size_t n = strnlen(name, kUserNameMax);
    if (n == 0) continue;
    memcpy(text + length, name, n);
    length += (int)n;
    text[length++] = '\n';
  }
  HostFileReplace(path, text, length);
}
