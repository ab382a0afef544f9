// WendaChat's look-up of the caller in WENDA\WENDA.ALL (unlimited) or
// WENDA\WENDA.CTL (forbidden): the first 100 reads of 35 characters each,
// compared with the caller's name over 36 characters.
#include <string.h>

#include "chat/wendachat.h"

// Whether the list names the caller; a missing list names nobody.
bool CallerIsListed(WendaChat &w, const char *list_file) {
  char path[HOST_PATH_SIZE + 32];
  HostFormat(path, sizeof path, "%sWENDA\\%s", HostSysDir, list_file);
  int file = HostFileOpen(path, HOST_OPEN_READ_TEXT);
  if (file < 0) return false;
  bool found = false;
  for (int i = 0; i < kMaxListNames && !found; ++i) {
    char *line = w.UserListLines[i];
    if (!HostFileGets(file, line, kListNameSize)) break;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
    found = line[0] != 0 && HostCompare(line, HostUser.UserName, 36) == 0;
  }
  HostFileClose(file);
  return found;
}
