// The paging hours editor: the week as seven rows of 48 half hours, moved
// over with the keypad keys, saved with U.
#include <string.h>

#include "config/wendacfg.h"

enum { kFirstColumn = 17, kLastColumn = 64, kFirstRow = 5, kLastRow = 11 };

static const char *const kDayKeys[kWeekDays] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
static const char *const kDayLabels[kWeekDays] = {
    "\x0a\x02       Monday \x07\x10 \x03", "\x0a\x02      Tuesday \x07\x10 \x03", "\x0a\x02    Wednesday \x07\x10 \x03",
    "\x0a\x02     Thursday \x07\x10 \x03", "\x0a\x02       Friday \x07\x10 \x03", "\x0a\x02     Saturday \x07\x10 \x03",
    "\x0a\x02       Sunday \x07\x10 \x03"};
static const char kAllAllowed[] = "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY";
static const char kAllForbidden[] = "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN";

// Read the seven days; an empty day is opened for the whole day and written at once.
// A shorter hand-made day is held with its missing half hours forbidden.
static void ReadDays(WendaCfg &c) {
  for (int d = 0; d < kWeekDays; ++d) {
    char *day = c.Hours.days[d];
    HostIniRead(c.SettingsFile, kDayKeys[d], day, kDayCells + 1);
    if (day[0] == 0) {
      memcpy(day, kAllAllowed, kDayCells + 1);
      HostIniWrite(c.SettingsFile, kDayKeys[d], day);
    }
    for (size_t i = strlen(day); i < kDayCells; ++i) day[i] = 'N';
    day[kDayCells] = 0;
  }
}

// The cell of one half hour.
static void PrintCell(char value) { HostPrint("%s", value == 'Y' ? "\xfe" : "\xb0"); }

// The end of the system directory that the help line can hold within 79
// columns: a long one keeps the part nearest the file, after "...".
static const char *SysDirTail(bool *cut) {
  enum { kRoom = 79 - 46 };  // the help line without the directory is 46 columns
  size_t length = strlen(HostSysDir);
  *cut = length > kRoom;
  return *cut ? HostSysDir + length - (kRoom - 3) : HostSysDir;
}

// The scale, the seven rows of cells, the legend and the key help.
static void DrawGrid(WendaCfg &c) {
  HostPrint("\x0c\x0a\x0a\x02        Hours\x07\xc4\xc2\x01 00\xc4\xc4" "02\xc4\xc4" "04\xc4\xc4" "06\xc4\xc4" "08\xc4\xc4"
            "10\xc4\xc4" "12\xc4\xc4" "14\xc4\xc4" "16\xc4\xc4" "18\xc4\xc4" "20\xc4\xc4" "22\xc4\xc4");
  HostPrint("\x0a\x07              \xc0\xc4\xc4\x01 01\xc4\xc4" "03\xc4\xc4" "05\xc4\xc4" "07\xc4\xc4" "09\xc4\xc4"
            "11\xc4\xc4" "13\xc4\xc4" "15\xc4\xc4" "17\xc4\xc4" "19\xc4\xc4" "21\xc4\xc4" "23");
  for (int d = 0; d < kWeekDays; ++d) {
    HostPrint("%s", kDayLabels[d]);
    for (int i = 0; i < kDayCells; ++i) PrintCell(c.Hours.days[d][i]);
  }
  HostPrint("\x0a\x0a\x0a\x0a                 \x03\xfe\x07 = Yelling enabled.   \x03\xb0\x07 = Yelling disabled.");
  HostPrint("\x0a\x0a\x07                 Use \x02[\x03 2\x02,\x03 4\x02,\x03 6\x02,\x03 7\x02,\x03 8\x02,\x03 9\x02 ] "
            "\x07to position cursor.");
  HostPrint("\x0a\x0a                 Press \x02[\x03SpaceBar\x02]\x07 to toggle, \x02[\x03" "E\x02]\x07 or \x02[\x03"
            "D\x02]\x07 to enable or");
  HostPrint("\x0a                 disable current day and \x02[\x03" "ESC\x02] \x07to quit without saving.");
  bool cut = false;
  const char *sysdir = SysDirTail(&cut);
  HostPrint("\x0a\x0a\x07                 Update \x06%s%sWENDACFG.INI \x07with \x02[\x03U\x02]\x07.\x03", cut ? "..." : "",
            sysdir);
}

// E or D: the cursor's whole day becomes value, its row drawn anew.
static void SetWholeDay(WendaCfg &c, const char *value) {
  PagingHours &h = c.Hours;
  memcpy(h.days[h.row - kFirstRow], value, kDayCells + 1);
  HostGotoXY(kFirstColumn, h.row);
  for (int i = 0; i < kDayCells; ++i) PrintCell(value[i]);
  HostGotoXY(h.column, h.row);
}

// Space: switch the cell under the cursor between Y and N, then one cell right.
static void ToggleCell(WendaCfg &c) {
  PagingHours &h = c.Hours;
  char &cell = h.days[h.row - kFirstRow][h.column - kFirstColumn];
  bool printed = cell == 'N' || cell == 'Y';
  if (printed) {
    cell = cell == 'N' ? 'Y' : 'N';
    PrintCell(cell);
  }
  if (h.column < kLastColumn) {
    ++h.column;
    if (!printed) HostGotoXY(h.column, h.row);
  } else {
    HostGotoXY(h.column, h.row);
  }
}

// U: all seven days to the file, with the short-lived notice.
static void SaveDays(WendaCfg &c) {
  for (int d = 0; d < kWeekDays; ++d) HostIniWrite(c.SettingsFile, kDayKeys[d], c.Hours.days[d]);
  HostGotoXY(35, 13);
  HostPrint("\x11Updating...");
  HostSleep(500);
  HostGotoXY(35, 13);
  HostPrint("\x03           ");
  HostGotoXY(c.Hours.column, c.Hours.row);
}

// Move the cursor within the grid; a move past a bound leaves it where it is.
static void MoveCursor(WendaCfg &c, int key) {
  PagingHours &h = c.Hours;
  switch (key) {
    case '8': if (h.row > kFirstRow) --h.row; break;
    case '2': if (h.row < kLastRow) ++h.row; break;
    case '4': if (h.column > kFirstColumn) --h.column; break;
    case '6': if (h.column < kLastColumn) ++h.column; break;
    case '7': h.column = kFirstColumn; break;
    case '9': h.column = kLastColumn; break;
  }
  HostGotoXY(h.column, h.row);
}

// The editor from its opening to Esc; days not saved with U are dropped.
void RunPagingHoursEditor(WendaCfg &c) {
  ReadDays(c);
  DrawGrid(c);
  c.Hours.column = kFirstColumn;
  c.Hours.row = kFirstRow;
  HostGotoXY(c.Hours.column, c.Hours.row);
  for (;;) {
    c.LastKey = (char)HostWaitKeyIn("DEU246789\x1b ");
    switch (c.LastKey) {
      case ' ': ToggleCell(c); break;
      case 'E': SetWholeDay(c, kAllAllowed); break;
      case 'D': SetWholeDay(c, kAllForbidden); break;
      case 'U': SaveDays(c); break;
      case '\x1b': return;
      default: MoveCursor(c, c.LastKey); break;
    }
  }
}
