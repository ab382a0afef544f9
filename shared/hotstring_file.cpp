// The hotstring file's reader and writers.
#define WENDA_MODULE
#include "shared/hotstring_file.h"

#include <string.h>

#include "host/host.h"

enum { kPairBytes = 2 * kHotstringTextSize };

// The file's name in the system directory.
void HotstringFilePath(char *buffer, int size) { HostFormat(buffer, (size_t)size, "%sWENDA\\WENDA.HOT", HostSysDir); }

// One whole line into a field of 25 characters; the rest of a longer line is
// skipped so that it cannot pose as the next line. False at the end of the file.
static bool ReadLine(int file, char field[kHotstringTextSize]) {
  char chunk[kHotstringTextSize + 1];
  if (!HostFileGets(file, chunk, sizeof chunk)) return false;
  size_t n = strlen(chunk);
  bool whole = n > 0 && chunk[n - 1] == '\n';
  if (whole) chunk[--n] = 0;
  if (n > kHotstringTextSize - 1) n = kHotstringTextSize - 1;
  memcpy(field, chunk, n);
  field[n] = 0;
  while (!whole && HostFileGets(file, chunk, sizeof chunk)) {
    n = strlen(chunk);
    whole = n > 0 && chunk[n - 1] == '\n';
  }
  return true;
}

// Read the pairs in file order.
int HotstringFileRead(const char *path, HotstringEntry *table, int capacity) {
  if (capacity < 0) capacity = 0;
  memset(table, 0, sizeof *table * (size_t)capacity);
  int file = HostFileOpen(path, HOST_OPEN_READ_TEXT);
  if (file < 0) return -1;
  int count = 0;
  while (count < capacity && ReadLine(file, table[count].Shortcut)) {
    if (!ReadLine(file, table[count].Replacement)) break;
    ++count;
  }
  HostFileClose(file);
  return count;
}

// Whether new lines can go at the end: every line ended and every pair whole.
static bool EndsAfterAPair(const char *path) {
  int file = HostFileOpen(path, HOST_OPEN_READ_RAW);
  if (file < 0) return true;
  char chunk[512];
  int lines = 0, n;
  char last = '\n';
  while ((n = HostFileRead(file, chunk, sizeof chunk)) > 0) {
    for (int i = 0; i < n; ++i) lines += chunk[i] == '\n';
    last = chunk[n - 1];
  }
  HostFileClose(file);
  return last == '\n' && lines % 2 == 0;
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
