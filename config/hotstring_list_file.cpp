// WENDA\WENDA.HOT as the hotstring editor keeps it, through the hotstring
// file functions both modules share.
#include "config/wendacfg.h"

// The hotstring file's full name.
void HotstringListPath(char *path, int size) { HotstringFilePath(path, size); }

// Read up to 30 complete pairs; false when the file cannot be opened.
bool HotstringListRead(const char *path, HotstringList *list) {
  int count = HotstringFileRead(path, list->pairs, kHotstringMax);
  list->count = count < 0 ? 0 : count;
  return count >= 0;
}

// Add one pair at the end of the file, creating it when missing.
void HotstringListAppend(const char *path, const char *shortcut, const char *replacement) {
  HotstringFileAppend(path, shortcut, replacement);
}

// Replace the file with every pair that has a shortcut, in order.
void HotstringListRewrite(const char *path, const HotstringList *list) {
  HotstringEntry kept[kHotstringMax];
  int count = 0;
  for (int i = 0; i < list->count; ++i)
    if (list->pairs[i].Shortcut[0] != 0) kept[count++] = list->pairs[i];
  HotstringFileRewrite(path, kept, count);
}
