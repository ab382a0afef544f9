// WENDA\WENDA.HOT as the hotstring editor reads and writes it: pairs of
// whole lines, shortcut then replacement, at most 30 pairs. A rewrite
// replaces the file in one step, so a chat starting on another node reads
// the old list or the new one, never a part of it.
#include <string.h>

#include "config/wendacfg.h"
#include "shared/text_lines.h"

// The hotstring file's full name.
void HotstringListPath(char *path, int size) { HostFormat(path, (size_t)size, "%sWENDA\\WENDA.HOT", HostSysDir); }

// Read up to 30 complete pairs; false when the file cannot be opened.
bool HotstringListRead(const char *path, HotstringList *list) {
  list->count = 0;
  int file = HostFileOpen(path, HOST_OPEN_READ_TEXT);
  if (file < 0) return false;
  while (list->count < kHotstringMax) {
    HotstringPair &pair = list->pairs[list->count];
    if (!TextReadWholeLine(file, pair.shortcut, kHotstringSize) || !TextReadWholeLine(file, pair.replacement, kHotstringSize))
      break;
    ++list->count;
  }
  HostFileClose(file);
  return true;
}

// Add one pair at the end of the file, creating it when missing.
void HotstringListAppend(const char *path, const char *shortcut, const char *replacement) {
  char text[2 * kHotstringSize + 2];
  HostFormat(text, sizeof text, "%s\n%s\n", shortcut, replacement);
  int file = HostFileOpen(path, HOST_OPEN_APPEND_TEXT);
  if (file < 0) return;
  HostFileWrite(file, text, (int)strlen(text));
  HostFileClose(file);
}

// Replace the file with every pair that has a shortcut, in order.
void HotstringListRewrite(const char *path, const HotstringList *list) {
  char text[kHotstringMax * (2 * kHotstringSize + 2)];
  int length = 0;
  for (int i = 0; i < list->count; ++i) {
    const HotstringPair &pair = list->pairs[i];
    if (pair.shortcut[0] == 0) continue;
    HostFormat(text + length, sizeof text - (size_t)length, "%s\n%s\n", pair.shortcut, pair.replacement);
    length += (int)strlen(text + length);
  }
  HostFileReplace(path, text, length);
}
