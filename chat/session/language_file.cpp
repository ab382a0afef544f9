// WendaChat's language file reader: one raw read of up to 2640 bytes into
// the zeroed table.
#include <string.h>

#include "chat/wendachat.h"

// Load a language file; false when it cannot be opened.
bool LoadLanguageFile(WendaChat &w, const char *path) {
  int file = HostFileOpen(path, HOST_OPEN_READ_RAW);
  if (file < 0) return false;
  LanguageTable image;
  memset(&image, 0, sizeof image);
  HostFileRead(file, &image, kLanguageFileSize);
  HostFileClose(file);
  for (int k = 0; k < kLanguageEntries; ++k) {
    memcpy(w.LanguageTexts[k], image.slots[k], kLanguageSlotSize);
    w.LanguageTexts[k][kLanguageSlotSize] = 0;
  }
  return true;
}
