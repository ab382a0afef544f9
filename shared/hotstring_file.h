// The hotstring file WENDA\WENDA.HOT: pairs of lines, a shortcut and its
// replacement, at most 30 pairs that count. Plain functions over a caller's
// fixed table, for both modules; all file access goes through the host.
#pragma once

enum { kHotstringFileMax = 30, kHotstringTextSize = 26 };

// One hotstring: up to 25 characters each, always terminated.
struct HotstringEntry {
  char Shortcut[kHotstringTextSize];
  char Replacement[kHotstringTextSize];
};

// The file's name: "%sWENDA\WENDA.HOT" with the host's system directory.
void HotstringFilePath(char *buffer, int size);
// Read up to capacity pairs into table, emptying all capacity entries first.
// Returns the number of complete pairs, or -1 when the file cannot be opened.
// A last shortcut without its replacement line is kept in the entry after the
// pairs, with an empty replacement, but is not counted. Longer lines are cut
// to 25 characters.
int HotstringFileRead(const char *path, HotstringEntry *table, int capacity);
// Add one pair at the end of the file (the file is made if missing); 1 when written.
int HotstringFileAppend(const char *path, const char *shortcut, const char *replacement);
// Replace the whole file by count pairs of table, in order; 1 when written.
int HotstringFileRewrite(const char *path, const HotstringEntry *table, int count);
