// WendaChat's state for one run, and the routines of its Parts. Every run
// starts from a zeroed WendaChat; nothing outlives the run but files.
#pragma once
#define WENDA_MODULE
#include "host/host.h"
#include "shared/language_texts.h"
#include "shared/melody_file.h"

enum { kMaxListNames = 100, kListNameSize = 36, kReasonSize = 61, kLanguageSlots = 5, kLanguageKeySize = 20 };

#define WENDACHAT_VERSION "2.02"
#define WENDACHAT_CREDIT "\x07 by the WendaChat team"

struct WendaChat {
  char StartMode;
  char ChatReason[kReasonSize];
  bool UnlimitedCaller;
  bool LanguageChosen;
  char CoSysopNames[3][36];
  char QuietSuffix[8];
  char UserHotstring[26];
  // Each loaded slot with a terminator of its own, so no text runs past its 60 bytes.
  char LanguageTexts[kLanguageEntries][kLanguageSlotSize + 1];
  char LanguageFiles[kLanguageSlots][kLanguageKeySize];
  char LanguageNames[kLanguageSlots][kLanguageKeySize];
  char UserListLines[kMaxListNames][kListNameSize];
  MelodyCatalogue Melodies;
  MelodyLines MelodyScratch;
};

// Text of language entry k.
inline const char *Lang(const WendaChat &w, int k) { return w.LanguageTexts[k - 1]; }

// chat/session/language_file.cpp
bool LoadLanguageFile(WendaChat &w, const char *path);
// chat/session/session_driver.cpp
void RunSession(WendaChat &w, int argc, char **argv);
bool PagingAllowedNow();
// chat/session/closing_sequence.cpp
void RunClosingSequence(WendaChat &w);
// chat/session/caller_lists.cpp
bool CallerIsListed(WendaChat &w, const char *list_file);
// chat/session/reason_prompt.cpp
void RunReasonPrompt(WendaChat &w);
// chat/session/paging.cpp
void RunPagingSequence(WendaChat &w);
void RunNotAvailable(WendaChat &w);
// chat/session/message_to_sysop.cpp
void RunMessageToSysop(WendaChat &w);
// chat/engine/local_screen_writer.cpp
int LocalVideoMode();
int LocalScreenColumns();
__attribute__((format(printf, 5, 6))) void LocalWriteAt(int row, int column, int foreground, int background,
                                                        const char *format, ...);
bool ScrollLockOn();
// chat/engine/sysop_key_handlers.cpp
int SessionKeyHandler(void *context, unsigned key);
int LineChatKeyHandler(void *context, unsigned key);
// chat/engine/line_chat.cpp
void RunLineChat(WendaChat &w);
// chat/engine/two_window_chat.cpp
void RunTwoWindowChat(WendaChat &w);
