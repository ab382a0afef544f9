// The melody catalogue and the page-melody builder.
#include "shared/melody_file.h"

#include "shared/text_lines.h"

#include <stdlib.h>
#include <string.h>

// Cut the line end off a line as read.
static void StripLineEnd(char *line) {
  size_t n = strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
}

// The catalogue's path.
static void CataloguePath(char *path, size_t size) { HostFormat(path, size, "%sWENDA\\WENDA.YEL", HostSysDir); }

// Read pairs of lines until the end, an incomplete pair or 100 entries.
bool MelodyReadCatalogue(MelodyCatalogue *catalogue) {
  char path[HOST_PATH_SIZE + 32];
  CataloguePath(path, sizeof path);
  catalogue->count = 0;
  int file = HostFileOpen(path, HOST_OPEN_READ_TEXT);
  if (file < 0) return false;
  while (catalogue->count < kMaxMelodies) {
    MelodyEntry *entry = &catalogue->entries[catalogue->count];
    // A hand-made line longer than 79 characters is cut, never split into the next pair.
    if (!TextReadWholeLine(file, entry->name, kMelodyNameSize)) break;
    if (!TextReadWholeLine(file, entry->title, kMelodyTitleSize)) break;
    ++catalogue->count;
  }
  HostFileClose(file);
  return true;
}

// Add a pair at the end.
void MelodyAppendCatalogue(const char *name, const char *title) {
  char path[HOST_PATH_SIZE + 32];
  CataloguePath(path, sizeof path);
  int file = HostFileOpen(path, HOST_OPEN_APPEND_TEXT);
  if (file < 0) return;
  char pair[kMelodyNameSize + kMelodyTitleSize + 4];
  HostFormat(pair, sizeof pair, "%s\x0a%s\x0a", name, title);
  HostFileWrite(file, pair, (int)strlen(pair));
  HostFileClose(file);
}

// Replace the catalogue with the entries given.
void MelodyWriteCatalogue(const MelodyCatalogue *catalogue) {
  char path[HOST_PATH_SIZE + 32];
  CataloguePath(path, sizeof path);
  int file = HostFileOpen(path, HOST_OPEN_REWRITE_TEXT);
  if (file < 0) return;
  for (int i = 0; i < catalogue->count; ++i) {
    char pair[kMelodyNameSize + kMelodyTitleSize + 4];
    HostFormat(pair, sizeof pair, "%s\x0a%s\x0a", catalogue->entries[i].name, catalogue->entries[i].title);
    HostFileWrite(file, pair, (int)strlen(pair));
  }
  HostFileClose(file);
}

// Whether a line is a tone or a wait command, and the hundredths it adds.
bool MelodyLineDuration(const char *line, int *hundredths) {
  int field = 0;
  if (HostCompare(line, "tone", 4) == 0)
    field = 3;  // tone pitch duration
  else if (HostCompare(line, "wait", 4) == 0)
    field = 2;  // wait duration
  else
    return false;
  const char *p = line;
  for (int k = 1; k < field; ++k) {
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  *hundredths = atoi(p);
  return true;
}

// Read a melody file's lines, in pieces of 14 characters at most. The line
// end right after a full piece ends that piece's line: a line of exactly 14
// characters is one line, not a line and an empty one.
void MelodyReadLines(const char *path, MelodyLines *melody) {
  melody->count = 0;
  int file = HostFileOpen(path, HOST_OPEN_READ_TEXT);
  if (file < 0) return;
  bool piece_full = false;
  while (melody->count < kMaxMelodyLines && HostFileGets(file, melody->lines[melody->count], kMelodyLineSize)) {
    char *line = melody->lines[melody->count];
    size_t n = strlen(line);
    bool ended = n > 0 && line[n - 1] == '\n';
    if (ended && n == 1 && piece_full) {
      piece_full = false;
      continue;
    }
    piece_full = !ended && n == kMelodyLineSize - 1;
    StripLineEnd(line);
    ++melody->count;
  }
  HostFileClose(file);
}

// Copy the melody into PAGE.MUS, again and again, until it lasts page_length
// seconds. A pass that adds no time ends the builder with what it has, so a
// silent or missing melody cannot keep it copying for ever. The new PAGE.MUS
// replaces the old one whole when it is closed: a node playing it meanwhile
// never meets a missing or half-written melody.
void MelodyBuildPage(const char *catalogue_name, int page_length, MelodyLines *scratch) {
  char name[kMelodyNameSize], path[HOST_PATH_SIZE + 96], page[HOST_PATH_SIZE + 16];
  HostFormat(name, sizeof name, "%s", catalogue_name);
  char *blank = strchr(name, ' ');
  if (blank) *blank = 0;
  HostFormat(path, sizeof path, "%sWENDA\\%s.MUS", HostSysDir, name);
  HostFormat(page, sizeof page, "%sPAGE.MUS", HostSysDir);
  int out = HostFileOpen(page, HOST_OPEN_REWRITE_TEXT);
  if (out < 0) return;
  long total = 0;
  bool done = false;
  while (!done) {
    MelodyReadLines(path, scratch);
    long before = total;
    for (int i = 0; i < scratch->count && !done; ++i) {
      int hundredths = 0;
      if (!MelodyLineDuration(scratch->lines[i], &hundredths)) continue;
      HostFileWrite(out, scratch->lines[i], (int)strlen(scratch->lines[i]));
      HostFileWrite(out, "\x0a", 1);
      total += hundredths;
      done = total / 100 >= page_length;
    }
    if (total <= before) break;
  }
  HostFileClose(out);
}
