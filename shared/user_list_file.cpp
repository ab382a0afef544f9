// Reading and writing the user list files through the host's file
// operations. A rewrite replaces the file in one step, so a WendaChat on
// another node reads the old list or the new one, never a part of it.
#define WENDA_MODULE
#include "shared/user_list_file.h"

#include <string.h>

#include "host/host.h"

// Read one line of up to size - 1 characters without its line end; the rest
// of a longer line is skipped. False at the end of the file.
static bool ReadWholeLine(int file, char *line, int size) {
  char piece[kUserNameMax + 2];
  if (!HostFileGets(file, piece, sizeof piece)) return false;
  size_t n = strlen(piece);
  bool ended = n > 0 && piece[n - 1] == '\n';
  if (ended) piece[--n] = 0;
  size_t keep = n < (size_t)size - 1 ? n : (size_t)size - 1;
  memcpy(line, piece, keep);
  line[keep] = 0;
  while (!ended && HostFileGets(file, piece, sizeof piece)) {
    n = strlen(piece);
    ended = n > 0 && piece[n - 1] == '\n';
  }
  return true;
}

// Whether a file exists and its last byte is not a line end.
static bool LastLineOpen(const char *path) {
  int file = HostFileOpen(path, HOST_OPEN_READ_RAW);
  if (file < 0) return false;
  char buffer[512];
  char last = '\n';
  int n;
  while ((n = HostFileRead(file, buffer, sizeof buffer)) > 0) last = buffer[n - 1];
  HostFileClose(file);
  return last != '\n';
}

// Read the first 100 lines of a list file; a missing file is an empty list.
void UserListRead(const char *path, UserList *list) {
  list->count = 0;
  int file = HostFileOpen(path, HOST_OPEN_READ_TEXT);
  if (file < 0) return;
  while (list->count < kUserListMax && ReadWholeLine(file, list->names[list->count], kUserNameMax + 1))
    ++list->count;
  HostFileClose(file);
}

// Add one name at the end of the file, creating it when missing. A hand-made
// file whose last line lacks its line end gets one first, so the new name
// never runs into the last old one.
void UserListAppend(const char *path, const char *name) {
  char line[kUserNameMax + 3];
  HostFormat(line, sizeof line, "%s%.*s\n", LastLineOpen(path) ? "\n" : "", (int)kUserNameMax, name);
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
