// Whole lines of the modules' text files.
#define WENDA_MODULE
#include "shared/text_lines.h"

#include <string.h>

#include "host/host.h"

// Read one line of up to size - 1 characters without its line end or the CRs
// before it; the rest of a longer line is skipped. False at the end of the file.
bool TextReadWholeLine(int file, char *line, int size) {
  char piece[128];
  if (!HostFileGets(file, piece, sizeof piece)) return false;
  size_t n = strlen(piece);
  bool ended = n > 0 && piece[n - 1] == '\n';
  if (ended) piece[--n] = 0;
  size_t keep = n < (size_t)size - 1 ? n : (size_t)size - 1;
  // CRs before the line end (or where a long line is cut) are no text: kept,
  // they would be lost when the line is written back and read again.
  while (keep > 0 && piece[keep - 1] == '\r') --keep;
  memcpy(line, piece, keep);
  line[keep] = 0;
  while (!ended && HostFileGets(file, piece, sizeof piece)) {
    n = strlen(piece);
    ended = n > 0 && piece[n - 1] == '\n';
  }
  return true;
}

// The number of line ends in a file, and whether its last line lacks one.
long TextCountLineEnds(const char *path, bool *last_line_open) {
  *last_line_open = false;
  int file = HostFileOpen(path, HOST_OPEN_READ_RAW);
  if (file < 0) return 0;
  char buffer[512];
  char last = '\n';
  long lines = 0;
  int n;
  // NUL bytes are no text (the host's text lines drop them): the last line is
  // open when its last other byte is no line end.
  while ((n = HostFileRead(file, buffer, sizeof buffer)) > 0) {
    for (int i = 0; i < n; ++i) {
      lines += buffer[i] == '\n';
      if (buffer[i] != 0) last = buffer[i];
    }
  }
  HostFileClose(file);
  *last_line_open = last != '\n';
  return lines;
}
