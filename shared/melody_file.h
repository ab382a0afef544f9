// Melodies: the catalogue WENDA\WENDA.YEL (name line, title line per
// melody), melody files of "tone pitch duration" and "wait duration" lines,
// and the page melody PAGE.MUS built to last a whole page.
#pragma once
#define WENDA_MODULE
#include "host/host.h"

enum { kMaxMelodies = 100, kMelodyNameSize = 80, kMelodyTitleSize = 80, kMaxMelodyLines = 500, kMelodyLineSize = 15 };

struct MelodyEntry {
  char name[kMelodyNameSize];
  char title[kMelodyTitleSize];
};

struct MelodyCatalogue {
  MelodyEntry entries[kMaxMelodies];
  int count;
};

// The lines of one melody file as the builder reads them.
struct MelodyLines {
  char lines[kMaxMelodyLines][kMelodyLineSize];
  int count;
};

// Read the catalogue; false when it cannot be opened (the count is then 0).
bool MelodyReadCatalogue(MelodyCatalogue *catalogue);
// Append one pair to the catalogue, creating it when missing.
void MelodyAppendCatalogue(const char *name, const char *title);
// Write the whole catalogue anew, replacing the old one at once.
void MelodyWriteCatalogue(const MelodyCatalogue *catalogue);
// Read a melody file's lines (pieces of at most 14 characters, at most 500);
// a file that cannot be opened gives none.
void MelodyReadLines(const char *path, MelodyLines *melody);
// Write PAGE.MUS from the melody of a catalogue name, to last page_length seconds.
void MelodyBuildPage(const char *catalogue_name, int page_length, MelodyLines *scratch);
// Whether a line is a tone or a wait command, and the hundredths it adds.
bool MelodyLineDuration(const char *line, int *hundredths);
