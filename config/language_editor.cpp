// The language file editors: the list of up to five languages in
// WENDACFG.INI, and the contents editor for the 44 texts of one file with
// the default text of each entry beside it.
#include <string.h>

#include "config/wendacfg.h"

// Read the ten language keys; the count is the number of leading named files.
static void ReadLanguageList(WendaCfg &c) {
  LanguageEditing &l = c.Languages;
  char key[16];
  for (int i = 0; i < kLanguageSlots; ++i) {
    HostFormat(key, sizeof key, "Lang%iFile", i + 1);
    HostIniRead(c.SettingsFile, key, l.files[i], kLanguageKeySize);
    HostFormat(key, sizeof key, "Lang%iName", i + 1);
    HostIniRead(c.SettingsFile, key, l.names[i], kLanguageKeySize);
  }
  l.count = 0;
  while (l.count < kLanguageSlots && l.files[l.count][0] != 0) ++l.count;
}

// Write all ten keys, empty ones included: the files first, then the names.
static void WriteLanguageList(WendaCfg &c) {
  char key[16];
  for (int i = 0; i < kLanguageSlots; ++i) {
    HostFormat(key, sizeof key, "Lang%iFile", i + 1);
    HostIniWrite(c.SettingsFile, key, c.Languages.files[i]);
  }
  for (int i = 0; i < kLanguageSlots; ++i) {
    HostFormat(key, sizeof key, "Lang%iName", i + 1);
    HostIniWrite(c.SettingsFile, key, c.Languages.names[i]);
  }
}

// The path of a language file by its base name.
static void FormLanguagePath(WendaCfg &c, const char *name) {
  HostFormat(c.Languages.path, sizeof c.Languages.path, "%sWENDA\\%s.WCL", HostSysDir, name);
}

// A: a new entry at the end of the list, its file created with 44 empty texts when missing.
static void AddLanguage(WendaCfg &c) {
  LanguageEditing &l = c.Languages;
  if (l.count >= kLanguageSlots) {
    ShowMaximumReached("language files");
    return;
  }
  HostPrint("\x0c\x0a\x0a\x07  Enter new language name:\x0a  \x03");
  HostInputLine(c.Input, 8, HOST_INPUT_FILENAME);
  if (!IsPlainBaseName(c.Input)) return;
  char *file = l.files[l.count];
  HostFormat(file, kLanguageKeySize, "%s", c.Input);
  FormLanguagePath(c, file);
  int handle = HostFileOpen(l.path, HOST_OPEN_READ_TEXT);
  if (handle >= 0) {
    HostFileClose(handle);
  } else {
    HostPrint("\x0a\x0a\x01  This file doesn't exist!\x0a\x0a  \x07Press \x02[\x03" "Enter\x02]\x07 to create...\x09");
    memset(&l.texts, 0, sizeof l.texts);
    HostFileReplace(l.path, &l.texts, kLanguageFileSize);
  }
  HostPrint("\x0a\x0a\x07  Enter description for Language File:\x0a  \x03");
  HostInputLine(l.names[l.count], kLanguageKeySize - 1, HOST_INPUT_TEXT);
  WriteLanguageList(c);
}

// D: the language file of entry m goes from disk, the later entries move up.
static void DeleteLanguage(WendaCfg &c) {
  LanguageEditing &l = c.Languages;
  int m = AskEntryNumber("\x0d\x07  Delete Which Language File?\x01 0\x07 = Back ", 1, kLanguageSlots);
  if (m == 0) return;
  if (l.files[m - 1][0] != 0) {
    FormLanguagePath(c, l.files[m - 1]);
    HostFileDelete(l.path);
  }
  for (int i = m - 1; i < kLanguageSlots - 1; ++i) {
    memcpy(l.files[i], l.files[i + 1], kLanguageKeySize);
    memcpy(l.names[i], l.names[i + 1], kLanguageKeySize);
  }
  l.files[kLanguageSlots - 1][0] = 0;
  l.names[kLanguageSlots - 1][0] = 0;
  WriteLanguageList(c);
}

// Show the current and the default text of the entry on their rows.
static void ShowEntryTexts(WendaCfg &c) {
  char text[kLanguageSlotSize + 1];
  HostGotoXY(12, 9);
  HostPrint("\x03%s", LanguageEntry(&c.Languages.texts, c.Languages.entry, text));
  HostClearEol();
  HostGotoXY(12, 11);
  HostPrint("\x06%s", LanguageEntry(&c.Languages.defaults, c.Languages.entry, text));
  HostClearEol();
}

// Show the current text alone.
static void ShowCurrentText(WendaCfg &c) {
  char text[kLanguageSlotSize + 1];
  HostGotoXY(12, 9);
  HostPrint("\x03%s", LanguageEntry(&c.Languages.texts, c.Languages.entry, text));
  HostClearEol();
}

// Put a text into the entry's slot, zeros after it.
static void StoreText(WendaCfg &c, const char *text) {
  char *slot = c.Languages.texts.slots[c.Languages.entry - 1];
  memset(slot, 0, kLanguageSlotSize);
  memcpy(slot, text, strnlen(text, kLanguageSlotSize - 1));
}

// 5: type a new text for the entry; Enter alone keeps the old one.
static void TypeEntryText(WendaCfg &c) {
  HostGotoXY(12, 7);
  HostPrint("\x07     Type the desired string \x02[\x03" "Enter\x02]\x07 to restore old one.\x03");
  HostGotoXY(12, 9);
  HostInputLine(c.Input, kLanguageSlotSize - 1, HOST_INPUT_TEXT);
  if (c.Input[0] != 0) StoreText(c, c.Input);
  HostGotoXY(12, 7);
  HostClearEol();
  ShowCurrentText(c);
}

// U: the whole table to the file in one replacement, with the short-lived notice.
static void SaveLanguageFile(WendaCfg &c) {
  HostFileReplace(c.Languages.path, &c.Languages.texts, kLanguageFileSize);
  HostGotoXY(35, 7);
  HostPrint("\x11Updating...");
  HostSleep(500);
  HostGotoXY(35, 7);
  HostClearEol();
}

// The contents editor for one language file, until Esc; only U writes.
static void RunContentsEditor(WendaCfg &c, const char *name) {
  LanguageEditing &l = c.Languages;
  LanguageFillDefaults(&l.defaults);
  FormLanguagePath(c, name);
  // A missing or short file shows empty entries, never the texts of the language edited before.
  memset(&l.texts, 0, sizeof l.texts);
  int handle = HostFileOpen(l.path, HOST_OPEN_READ_RAW);
  if (handle >= 0) {
    HostFileRead(handle, &l.texts, kLanguageFileSize);
    HostFileClose(handle);
  }
  l.entry = 1;
  HostPrint("\x0d    \x07Press \x02[\x03 4 \x02]\x07 and \x02[\x03 6 \x02]\x07 to browse, \x02[\x03 5\x02 ]\x07 to modify, "
            "\x02[\x03 0 \x02]\x07 for default.");
  HostClearEol();
  HostPrint("\x0a    Press \x02[\x03 U \x02]\x07 to Update and \x02[\x03 Esc \x02]\x07 to go back.");
  char current[kLanguageSlotSize + 1], fallback[kLanguageSlotSize + 1];
  HostGotoXY(3, 9);
  HostPrint("\x07" "Current: \x03%s\x0a\x0a  \x07" "Default: \x06%s", LanguageEntry(&l.texts, 1, current),
            LanguageEntry(&l.defaults, 1, fallback));
  for (;;) {
    c.LastKey = (char)HostWaitKeyIn("4650U\x1b");
    switch (c.LastKey) {
      case '4':
        l.entry = l.entry == 1 ? kLanguageEntries : l.entry - 1;
        ShowEntryTexts(c);
        break;
      case '6':
        l.entry = l.entry == kLanguageEntries ? 1 : l.entry + 1;
        ShowEntryTexts(c);
        break;
      case '0':
        StoreText(c, LanguageDefaultText(l.entry));
        ShowCurrentText(c);
        break;
      case '5': TypeEntryText(c); break;
      case 'U': SaveLanguageFile(c); break;
      default: return;
    }
  }
}

// M: change the description of entry m, or edit the contents of its file.
static void ModifyLanguage(WendaCfg &c) {
  LanguageEditing &l = c.Languages;
  int m = AskEntryNumber("\x0d\x07  Modify Which Language File?\x01 0\x07 = Back ", 1, kLanguageSlots);
  if (m == 0) return;
  HostPrint("\x0c\x0a\x07  Modifying: \x03%-8s  \x07" "Description: \x06%s", l.files[m - 1], l.names[m - 1]);
  HostPrint("\x0a\x0a\x02  \x02[\x03" "D\x02]\x07" "escription or \x02[\x03" "C\x02]\x07ontents. \x02[\x03"
            "Esc\x02]\x07 to return.");
  c.LastKey = (char)HostWaitKeyIn("CD\x1b");
  if (c.LastKey == 'D') {
    HostPrint("\x0a\x0a\x07  Rename \x06%s \x07\x0a      to \x03", l.names[m - 1]);
    HostInputLine(c.Input, kLanguageKeySize - 1, HOST_INPUT_TEXT);
    if (c.Input[0] != 0) HostFormat(l.names[m - 1], kLanguageKeySize, "%s", c.Input);
    WriteLanguageList(c);
  } else if (c.LastKey == 'C' && l.files[m - 1][0] != 0) {
    // An empty entry names no file, so there is nothing to edit.
    char name[kLanguageKeySize];
    memcpy(name, l.files[m - 1], sizeof name);
    RunContentsEditor(c, name);
  }
}

// The language list, read anew before every showing, until Esc.
void RunLanguageEditor(WendaCfg &c) {
  LanguageEditing &l = c.Languages;
  for (;;) {
    ReadLanguageList(c);
    HostPrint("\x0c");
    HostPrint("\x03  Language Files\x0a  --------------\x0a");
    for (int i = 0; i < l.count; ++i) HostPrint("  \x01%2d  \x07%-8s   \x02%-60s\x0a", i + 1, l.files[i], l.names[i]);
    HostPrint("  \x02[\x03" "A\x02]\x07" "dd, \x02[\x03" "D\x02]\x07" "elete or \x02[\x03M\x02]\x07odify Language file. "
              "\x02[\x03" "ESC\x02]\x07 to return.");
    c.LastKey = (char)HostWaitKeyIn("ADM\x1b");
    switch (c.LastKey) {
      case 'A': AddLanguage(c); break;
      case 'D': DeleteLanguage(c); break;
      case 'M': ModifyLanguage(c); break;
      default: return;
    }
  }
}
