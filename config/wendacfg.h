// WENDACFG's state for one run, and the routines of its driver and editors.
// Every run starts from a zeroed WendaCfg; nothing outlives the run but files.
#pragma once
#define WENDA_MODULE
#include "host/host.h"
#include "shared/hotstring_file.h"
#include "shared/language_texts.h"
#include "shared/melody_file.h"
#include "shared/user_list_file.h"

#define WENDACFG_VERSION "2.02"
// The banner's credit, in colours 1, 7 and 6.
#define WENDACFG_CREDIT "\x01 by\x07 the\x06 WendaChat team"

enum {
  kCoSysopSlots = 3,
  kCoSysopSize = 37,  // 36 characters and the terminating zero
  kWeekDays = 7,
  kDayCells = 48,
  kLanguageSlots = 5,
  kLanguageKeySize = 20,  // file name of 8 or description of 19, and a zero
  kBeginSize = 61,
  kFileNameSize = HOST_PATH_SIZE + 32,
};

// The paging hours being edited: seven days and the cursor on the grid.
struct PagingHours {
  char days[kWeekDays][kDayCells + 1];
  int column, row;  // 17-64 and 5-11, as HostGotoXY takes them
};

// The language list of WENDACFG.INI and the table of the contents editor.
struct LanguageEditing {
  char files[kLanguageSlots][kLanguageKeySize];
  char names[kLanguageSlots][kLanguageKeySize];
  int count;
  LanguageTable texts;     // LanguageTexts: the file being edited
  LanguageTable defaults;  // the 44 default texts beside it
  int entry;               // 1 to 44
  char path[kFileNameSize];
};

// The six values of a node settings file as last read back.
struct NodeOptions {
  char file[kFileNameSize];  // without ".INI"
  char begin[kBeginSize];
  char begin_copy[kBeginSize];
  char sysop_color[2], user_color[2], line_color[2], scrolling[2], select[2];
  int marker;  // column 10, 13, ... 28 of the colour picker
};

// The hotstring list being edited: WENDA\WENDA.HOT, at most 30 pairs.
enum { kHotstringMax = kHotstringFileMax, kHotstringSize = kHotstringTextSize };
struct HotstringList {
  HotstringEntry pairs[kHotstringMax];
  int count;
};

struct WendaCfg {
  char SettingsFile[kFileNameSize];  // HostSysDir + "WENDACFG"
  char CoSysopNames[kCoSysopSlots][kCoSysopSize];
  bool NotAllowed;
  char LastKey;
  PagingHours Hours;
  UserList Users;
  char Slots[kCoSysopSlots][kCoSysopSize];  // the co-sysop editor's view of User1-User3
  LanguageEditing Languages;
  NodeOptions Node;
  MelodyCatalogue Melodies;
  MelodyLines Melody;  // MelodyLines: the melody being played
  HotstringList Hotstrings;
  char Input[kBeginSize];
};

// config/config_driver.cpp
void RunConfiguration(WendaCfg &c);
// config/editor_prompts.cpp: pieces the list editors share
int AskEntryNumber(const char *prompt, int digits, int count);
void ShowMaximumReached(const char *what);
void PrintListTitle(const char *title);
bool IsPlainBaseName(const char *name);
bool EndsWithWholePairs(const char *path);
// config/hotstring_list_file.cpp: WENDA\WENDA.HOT as the editor reads and writes it
void HotstringListPath(char *path, int size);
bool HotstringListRead(const char *path, HotstringList *list);
void HotstringListAppend(const char *path, const char *shortcut, const char *replacement);
void HotstringListRewrite(const char *path, const HotstringList *list);
// One editor a file.
void RunPagingHoursEditor(WendaCfg &c);
void RunUserListEditor(WendaCfg &c, const char *file, const char *title);
void RunCoSysopEditor(WendaCfg &c);
void RunMelodyListEditor(WendaCfg &c);
void RunHotstringEditor(WendaCfg &c);
void RunLanguageEditor(WendaCfg &c);
void RunNodeOptionsEditor(WendaCfg &c);
