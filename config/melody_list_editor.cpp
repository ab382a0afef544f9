// The melody list editor: the catalogue WENDA\WENDA.YEL, with adding,
// deleting and changing entries, and playing a melody on the local console.
#include <string.h>

#include "config/wendacfg.h"

static const char kFileMissing[] =
    "\x0a\x0a\x01  This file doesn't exist!\x0a\x0a  \x07Press \x02[\x03" "Enter\x02]\x07 to continue...\x09";

// The catalogue's full name.
static void CataloguePath(char *path, int size) { HostFormat(path, (size_t)size, "%sWENDA\\WENDA.YEL", HostSysDir); }

// A melody file's full name by its catalogue name.
static void MelodyPath(char *path, int size, const char *name) {
  HostFormat(path, (size_t)size, "%sWENDA\\%s.MUS", HostSysDir, name);
}

// Whether the melody file of a name exists; a missing one is announced.
static bool MelodyFileFound(const char *name) {
  char path[kFileNameSize];
  MelodyPath(path, sizeof path, name);
  int file = HostFileOpen(path, HOST_OPEN_READ_TEXT);
  if (file < 0) {
    HostPrint("%s", kFileMissing);
    return false;
  }
  HostFileClose(file);
  return true;
}

// Write every entry with a name anew, replacing the catalogue at once.
static void RewriteCatalogue(WendaCfg &c) {
  MelodyCatalogue &m = c.Melodies;
  int kept = 0;
  for (int i = 0; i < m.count; ++i)
    if (m.entries[i].name[0] != 0) m.entries[kept++] = m.entries[i];
  m.count = kept;
  MelodyWriteCatalogue(&m);
}

// Read the catalogue; a missing one is announced and created empty.
static void ReadCatalogue(WendaCfg &c) {
  if (MelodyReadCatalogue(&c.Melodies)) return;
  char path[kFileNameSize];
  CataloguePath(path, sizeof path);
  HostPrint("\x0c\x0a\x0a\x03  %s \x07" "cannot be found.", path);
  HostPrint("\x0a\x0a\x07  Press \x02[\x03" "Enter\x02]\x07 to create...\x09");
  int file = HostFileOpen(path, HOST_OPEN_APPEND_TEXT);
  if (file >= 0) HostFileClose(file);
}

// P: copy entry n's melody to WENDA.MUS, play it until its end or S, and delete the copy.
static void PlayMelody(WendaCfg &c, int n) {
  char path[kFileNameSize], copy[kFileNameSize];
  MelodyPath(path, sizeof path, c.Melodies.entries[n - 1].name);
  HostFormat(copy, sizeof copy, "%sWENDA.MUS", HostSysDir);
  MelodyLines &lines = c.Melody;
  MelodyReadLines(path, &lines);
  // The copy is written whole, so a copy left by an earlier run never plays along.
  char text[kMaxMelodyLines * kMelodyLineSize];
  int size = 0;
  for (int i = 0; i < lines.count; ++i) {
    size_t length = strlen(lines.lines[i]);
    memcpy(text + size, lines.lines[i], length);
    size += (int)length;
    text[size++] = '\n';
  }
  HostFileReplace(copy, text, size);
  HostPrint("\x0d\x07  Playing \x03%s\x07. Press \x02[\x03S\x02]\x07 to stop.", path);
  HostPlayMusic("WENDA", "S");
  HostFileDelete(copy);
}

// A: a new entry for an existing melody file at the end of the catalogue.
static void AddMelody(WendaCfg &c) {
  if (c.Melodies.count >= kMaxMelodies) {
    ShowMaximumReached("melodies");
    return;
  }
  char name[9];
  HostPrint("\x0c\x0a\x0a\x07  Enter new melody name:\x0a  \x03");
  HostInputLine(name, 8, HOST_INPUT_FILENAME);
  if (!IsPlainBaseName(name) || !MelodyFileFound(name)) return;
  HostPrint("\x0a\x0a\x07  Enter description for melody:\x0a  \x03");
  HostInputLine(c.Input, 60, HOST_INPUT_TEXT);
  char path[kFileNameSize];
  CataloguePath(path, sizeof path);
  if (EndsWithWholePairs(path)) {
    MelodyAppendCatalogue(name, c.Input);
    return;
  }
  // A hand-made catalogue with a dangling line: the pair goes after the entries read.
  MelodyReadCatalogue(&c.Melodies);
  if (c.Melodies.count >= kMaxMelodies) return;
  MelodyEntry &entry = c.Melodies.entries[c.Melodies.count++];
  HostFormat(entry.name, sizeof entry.name, "%s", name);
  HostFormat(entry.title, sizeof entry.title, "%s", c.Input);
  RewriteCatalogue(c);
}

// M: change entry n's name (to an existing melody file) or its description.
static void ModifyMelody(WendaCfg &c, int n) {
  MelodyEntry &entry = c.Melodies.entries[n - 1];
  HostPrint("\x0c\x0a\x0a\x07  Modifying: \x03%s\x0a\x0a      \x07Title: \x06%s", entry.name, entry.title);
  HostPrint("\x0a\x0a\x02  [\x03N\x02]\x07" "ame or \x02[\x03" "D\x02]\x07" "escription. \x02[\x03" "Esc\x02]\x07 to return.");
  c.LastKey = (char)HostWaitKeyIn("ND\x1b");
  if (c.LastKey == 'N') {
    char name[9];
    HostPrint("\x0a\x0a\x07  Rename \x03%s \x07\x0a      to \x06", entry.name);
    HostInputLine(name, 8, HOST_INPUT_FILENAME);
    if (!IsPlainBaseName(name) || !MelodyFileFound(name)) return;
    HostFormat(entry.name, sizeof entry.name, "%s", name);
  } else if (c.LastKey == 'D') {
    HostPrint("\x0a\x0a\x07  Rename \x06%s \x07\x0a      to \x03", entry.title);
    HostInputLine(c.Input, 60, HOST_INPUT_TEXT);
    if (c.Input[0] != 0) HostFormat(entry.title, sizeof entry.title, "%s", c.Input);
  } else {
    return;
  }
  RewriteCatalogue(c);
}

// Every entry, one to a line, until the list ends or the reader stops it.
static void PrintMelodies(const MelodyCatalogue &m) {
  PrintListTitle("\x03  Music Files\x0a  -----------\x0a");
  for (int i = 0; i < m.count; ++i) {
    HostPrint("  \x01%2d  \x07%-8.60s   \x02%-60.60s\x0a", i + 1, m.entries[i].name, m.entries[i].title);
    if (!HostListLine()) break;
  }
}

// The catalogue, read anew before every showing, until Esc; P only on a local session.
void RunMelodyListEditor(WendaCfg &c) {
  for (;;) {
    ReadCatalogue(c);
    PrintMelodies(c.Melodies);
    bool local = HostBaudRate == 0;
    if (local)
      HostPrint("  \x02[\x03" "A\x02]\x07" "dd, \x02[\x03" "D\x02]\x07" "elete, \x02[\x03M\x02]\x07odify or \x02[\x03P\x02]\x07lay "
                "Melody. \x02[\x03" "ESC\x02]\x07 to return.");
    else
      HostPrint("  \x02[\x03" "A\x02]\x07" "dd, \x02[\x03" "D\x02]\x07" "elete or \x02[\x03M\x02]\x07odify Melody. \x02[\x03"
                "ESC\x02]\x07 to return.");
    c.LastKey = (char)HostWaitKeyIn(local ? "ADMP\x1b" : "ADM\x1b");
    int n = 0;
    switch (c.LastKey) {
      case 'A': AddMelody(c); break;
      case 'P':
        n = AskEntryNumber("\x0d\x07  Play Which Melody?\x01 0\x07 = Back ", 3, c.Melodies.count);
        if (n) PlayMelody(c, n);
        break;
      case 'D':
        n = AskEntryNumber("\x0d\x07  Delete Which Melody?\x01 0\x07 = Back ", 3, c.Melodies.count);
        if (n == 0) break;
        memmove(&c.Melodies.entries[n - 1], &c.Melodies.entries[n],
                sizeof(MelodyEntry) * (size_t)(c.Melodies.count - n));
        --c.Melodies.count;
        RewriteCatalogue(c);
        break;
      case 'M':
        n = AskEntryNumber("\x0d\x07  Modify Which Melody?\x01 0\x07 = Back ", 3, c.Melodies.count);
        if (n) ModifyMelody(c, n);
        break;
      default: return;
    }
  }
}
