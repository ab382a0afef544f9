// The 44 default texts of the language file.
#include "shared/language_texts.h"

#include <string.h>

// The position is the entry number: entry k lies at index k - 1, so texts may be reworded but not
// moved. With too few texts the remaining pointers would be null, and LanguageFillDefaults would
// copy from them. A text beyond 59 characters is cut in the table.
static const char *const kDefaultTexts[kLanguageEntries] = {
    "It seems that ANSI is DISABLED!!",
    "Do you want to enable ANSI?",
    "Enter reason to chat with",
    "At least",
    "FIVE",
    "Characters",
    "Reason must be at least",
    "The Sysop is not available right now!!",
    "Sysop is not responding!!",
    "You are not allowed to page the sysop more than",
    "times!!!",
    "Yell",
    "Choose Melody",
    "Install Hotstring",
    "Quit",
    "Which song ## ? 0 = Back",
    "Enter string to use in",
    "To use this string, hit",
    "Please wait",
    "going to DOS...",
    "I'm back!",
    "The Sysop hangs up.",
    "The Sysop has thrown you out!!",
    "Hotstrings for",
    "User defined Hotstring:",
    "Forced",
    "Would you like to leave a message",
    "WRITE A MESSAGE",
    "From:",
    "To  :",
    "Subject:",
    "Change Subject?",
    "Type the new subject",
    "Press",
    "to restore old subject",
    "Old subject restored...",
    "Is this a",
    "PRIVATE",
    "message",
    "to return",
    "to continue...",
    "Paging the System Operator right now...",
    "Please report Error",
    "to sysop!!",
};

// Default text of entry k.
const char *LanguageDefaultText(int k) { return k >= 1 && k <= kLanguageEntries ? kDefaultTexts[k - 1] : ""; }

// All 44 defaults into a zeroed table.
void LanguageFillDefaults(LanguageTable *table) {
  // strncpy below stops at 59 bytes, so the last byte of each slot gets its zero only from here.
  memset(table, 0, sizeof *table);
  for (int k = 1; k <= kLanguageEntries; ++k)
    strncpy(table->slots[k - 1], kDefaultTexts[k - 1], kLanguageSlotSize - 1);
}

// Entry k, never running into the next slot.
const char *LanguageEntry(const LanguageTable *table, int k, char buffer[kLanguageSlotSize + 1]) {
  buffer[0] = 0;
  if (k < 1 || k > kLanguageEntries) return buffer;
  // The whole slot is copied because a text may fill all 60 bytes without a zero; the buffer's
  // extra byte, index 60, then takes the terminator.
  memcpy(buffer, table->slots[k - 1], kLanguageSlotSize);
  buffer[kLanguageSlotSize] = 0;
  return buffer;
}
