// The hotstring file's reader and writers.
#define WENDA_MODULE
#include "shared/hotstring_file.h"

#include <string.h>

#include "host/host.h"
#include "shared/text_lines.h"

enum { kPairBytes = 2 * kHotstringTextSize };

// The file's name in the system directory.
void HotstringFilePath(char *buffer, int size) { HostFormat(buffer, (size_t)size, "%sWENDA\\WENDA.HOT", HostSysDir); }

// Read the pairs in file order.
int HotstringFileRead(const char *path, HotstringEntry *table, int capacity) {
  if (capacity < 0) capacity = 0;
  memset(table, 0, sizeof *table * (size_t)capacity);
  int file = HostFileOpen(path, HOST_OPEN_READ_TEXT);
  if (file < 0) return -1;
  int count = 0;
  while (count < capacity && TextReadWholeLine(file, table[count].Shortcut, kHotstringTextSize)) {
    if (!TextReadWholeLine(file, table[count].Replacement, kHotstringTextSize)) break;
    ++count;
  }
  HostFileClose(file);
  return count;
}

// Whether new lines can go at the end: every line ended and every pair whole.
static bool EndsAfterAPair(const char *path) {
  bool open_line = false;
  long lines = TextCountLineEnds(path, &open_line);
  return !open_line && lines % 2 == 0;
}

// Append one pair; a file that ends inside a line or a pair is written anew
// from its whole pairs instead, so that the new pair cannot join the old end.
int HotstringFileAppend(const char *path, const char *shortcut, const char *replacement) {
  if (!EndsAfterAPair(path)) {
    HotstringEntry table[kHotstringFileMax + 1];
    int count = HotstringFileRead(path, table, kHotstringFileMax);
    if (count < 0) count = 0;
    HostFormat(table[count].Shortcut, kHotstringTextSize, "%s", shortcut);
    HostFormat(table[count].Replacement, kHotstringTextSize, "%s", replacement);
    return HotstringFileRewrite(path, table, count + 1);
  }
  char pair[kPairBytes + 1];
  HostFormat(pair, sizeof pair, "%.25s\n%.25s\n", shortcut, replacement);
  int file = HostFileOpen(path, HOST_OPEN_APPEND_TEXT);
  if (file < 0) return 0;
  int size = (int)strlen(pair);
  int written = HostFileWrite(file, pair, size);
  HostFileClose(file);
  return written == size;
}

// All pairs in order, replacing the file at once.
int HotstringFileRewrite(const char *path, const HotstringEntry *table, int count) {
  char text[(kHotstringFileMax + 1) * kPairBytes + 1];
  if (count > kHotstringFileMax + 1) count = kHotstringFileMax + 1;
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    HostFormat(text + used, sizeof text - used, "%.25s\n%.25s\n", table[i].Shortcut, table[i].Replacement);
    used += strlen(text + used);
  }
  return HostFileReplace(path, text, (int)used) != 0;
}
