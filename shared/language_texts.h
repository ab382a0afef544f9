// The language file: 44 texts in slots of 60 bytes, and the default texts,
// which live here and nowhere else.
#pragma once

enum { kLanguageEntries = 44, kLanguageSlotSize = 60, kLanguageFileSize = kLanguageEntries * kLanguageSlotSize };

// A language table as it lies in the file.
struct LanguageTable {
  char slots[kLanguageEntries][kLanguageSlotSize];
};

// The default text of entry k (1 to 44).
const char *LanguageDefaultText(int k);
// Fill a table with the 44 default texts, zeros after each.
void LanguageFillDefaults(LanguageTable *table);
// Entry k of a table as a terminated text; a slot without a zero gives its 60 bytes.
const char *LanguageEntry(const LanguageTable *table, int k, char buffer[kLanguageSlotSize + 1]);
