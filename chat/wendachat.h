// WendaChat's state for one run, and the routines of its Parts. Every run
// starts from a zeroed WendaChat; nothing outlives the run but files.
#pragma once
#define WENDA_MODULE
#include "host/host.h"
#include "shared/hotstring_file.h"
#include "shared/language_texts.h"
#include "shared/melody_file.h"

enum { kMaxListNames = 100, kListNameSize = 36, kReasonSize = 61, kLanguageSlots = 5, kLanguageKeySize = 20 };

enum { kChatWidth = 80, kWindowRows = 10, kHotstringEntries = kHotstringFileMax + 1, kBeginSize = 61 };
enum { kNoSide = 0, kSysopSide = HOST_CHAT_SYSOP, kCallerSide = HOST_CHAT_CALLER };

// One side of the two-window chat: its window, where it types, the word it is
// typing and what each of its rows shows.
struct ChatSide {
  int Id;                 // kSysopSide or kCallerSide
  int FirstRow, LastRow;  // screen rows of the window
  int Column;             // characters on the current line, 0 to 80
  int Row;                // screen row of the current line
  char Word[kChatWidth];  // typed since the last blank, up to 79 characters
  int WordLength;
  int PreviousRow;  // the row left at the last word wrap
  bool NewRow;      // a new row was entered; the clear-ahead has not yet run
  char Lines[kWindowRows][kChatWidth + 1];
};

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
  // The two-window chat; the chat key handler works on it while the chat waits for a key.
  ChatSide Sysop, Caller;
  int LastSideEchoed;  // whose colour the pen holds: kNoSide after any other drawing
  bool SysopRedrawRequest;
  int SysopColor, UserColor, LineColor;
  char Scrolling[2];
  HotstringEntry HotstringTable[kHotstringEntries];
  // The line chat's unfinished line of each side (sysop, caller), for the transcript.
  char LineChatLines[2][kChatWidth + 1];
};

// How the host is told of a chat for its transcript: its kind, and whether the sysop forced it.
inline int TranscriptKind(const WendaChat &w, int kind) {
  return kind | (w.StartMode == 'F' || w.StartMode == 'f' ? HOST_CHAT_FORCED : 0);
}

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
// chat/engine/sysop_key_handlers.cpp
int SessionKeyHandler(void *context, unsigned key);
int ChatKeyHandler(void *context, unsigned key);
int LineChatKeyHandler(void *context, unsigned key);
// chat/engine/node_settings.cpp
int NodeColor(const char *key, const char *fallback);
void NodeBegin(char begin[kBeginSize]);
void NodeScrolling(char scrolling[2]);
// chat/engine/line_chat.cpp
void RunLineChat(WendaChat &w);
// chat/engine/two_window_chat.cpp
void RunTwoWindowChat(WendaChat &w);
void DrawChatScreen(WendaChat &w, bool with_lines);
void DrawKeyHelpLabel(const WendaChat &w);
void ChatUseSideColor(WendaChat &w, const ChatSide &s);
// chat/engine/chat_hotstrings.cpp
void LoadHotstrings(WendaChat &w);
bool ExpandHotstring(WendaChat &w, ChatSide &s);
void ShowHotstringList(WendaChat &w);
// chat/engine/local_screen_writer.cpp: the sysop's screen only, rows and columns from 0
int LocalVideoMode();
int LocalScreenColumns();
__attribute__((format(printf, 5, 6))) void LocalWriteAt(int row, int column, int foreground, int background,
                                                        const char *format, ...);
bool ScrollLockOn();
