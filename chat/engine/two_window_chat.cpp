// The two-window chat: the sysop's window above, the caller's below, each
// side's keys echoed, word-wrapped and stored in its own window, until the
// sysop's Esc.
#include <string.h>

#include "chat/wendachat.h"

enum { kBackspace = 8, kTab = 9, kCtrlL = 12, kEnter = 13, kCtrlR = 18, kCtrlS = 19, kEsc = 27, kSpace = 32 };
enum { kTabStop = 6, kTabLimit = 72, kClearAhead = 5 };

static const char kFrame[] =
    "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
    "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
    "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd";
static_assert(sizeof kFrame == 80, "a frame line is 79 characters");

// Whether a key is a control character, which never joins a word.
static bool IsControl(int key) { return key < 32 || key == 127; }

// Whether the chat drops a key at the echo: the control keys without a use,
// and codes that are no character at all.
static bool IsIgnored(int key) {
  return key == kCtrlR || key <= 7 || key == 10 || key == 11 || (key >= 14 && key <= 17) ||
         (key >= 20 && key <= 26) || key > 255;
}

// The stored line of a screen row of a side's window.
static char *LineOf(ChatSide &s, int row) { return s.Lines[row - s.FirstRow]; }

// Colour number of a side's text.
static int SideColor(const WendaChat &w, const ChatSide &s) { return s.Id == kSysopSide ? w.SysopColor : w.UserColor; }

// Send a side's colour unless the pen holds it already.
void ChatUseSideColor(WendaChat &w, const ChatSide &s) {
  if (w.LastSideEchoed == s.Id) return;
  HostSetColor(SideColor(w, s));
  w.LastSideEchoed = s.Id;
}

// Copy a text into a stored line, cut to 80 characters.
static void SetLine(char *line, const char *text) { HostFormat(line, kChatWidth + 1, "%s", text); }

// The sysop's name in the caller's colour, the version, the caller's name in the sysop's colour.
static void DrawLabels(const WendaChat &w) {
  HostGotoXY(3, 1);
  HostPrint("\xb5");
  HostSetColor(w.UserColor);
  HostPrint(" %s ", HostConfig.SysopName);
  HostSetColor(w.LineColor);
  HostPrint("\xc6");
  HostGotoXY(59, 1);
  HostPrint("\xb5\x07 WendaChat \x02v\x07%s ", WENDACHAT_VERSION);
  HostSetColor(w.LineColor);
  HostPrint("\xc6");
  HostGotoXY(3, 12);
  HostPrint("\xb5 ");
  HostSetColor(w.SysopColor);
  HostPrint("%s ", HostUser.UserName);
  HostSetColor(w.LineColor);
  HostPrint("\xc6");
}

// The node and the reason, below the caller's window or over its frame on a short screen.
static void DrawStatusLine(const WendaChat &w) {
  int row = HostUser.ScreenLength >= 24 ? 24 : 23;
  HostGotoXY(1, row);
  HostPrint("\x02Node: \x07%i ", (int)HostNodeNumber);
  HostGotoXY(11, row);
  HostPrint("\x02Reason:\x07 %s ", w.ChatReason);
}

// Print a side's ten lines from its first row down. A line of 80 characters
// has already taken the console to the next row, so it gets no line feed.
static void DrawLines(WendaChat &w, ChatSide &s) {
  HostGotoXY(1, s.FirstRow);
  HostSetColor(SideColor(w, s));
  for (int i = 0; i < kWindowRows; ++i) {
    if (strlen(s.Lines[i]) >= kChatWidth)
      HostPrint("%s", s.Lines[i]);
    else
      HostPrint("%s\x0a", s.Lines[i]);
  }
}

// The key help label on the frame line between the windows.
void DrawKeyHelpLabel(const WendaChat &w) {
  HostGotoXY(44, 12);
  HostSetColor(w.LineColor);
  HostPrint("\xb5\x02 [^R]\x07" "edraw C\x02[^L]\x07rScr \x02[^S]\x07trings ");
  HostSetColor(w.LineColor);
  HostPrint("\xc6");
}

// Frames, labels and status line; on a redraw both windows from their lines.
void DrawChatScreen(WendaChat &w, bool with_lines) {
  HostPrint("\x0c");
  HostSetColor(w.LineColor);
  HostPrint("%s", kFrame);
  HostGotoXY(1, 12);
  HostPrint("%s", kFrame);
  HostGotoXY(1, 23);
  HostPrint("%s", kFrame);
  DrawLabels(w);
  DrawStatusLine(w);
  DrawKeyHelpLabel(w);
  if (with_lines) {
    DrawLines(w, w.Sysop);
    DrawLines(w, w.Caller);
  }
  w.LastSideEchoed = kNoSide;
}

// Redraw the sysop's window row by row after the chat key handler blanked it.
static void RedrawSysopWindow(WendaChat &w) {
  HostGotoXY(1, 2);
  HostSetColor(w.SysopColor);
  for (int row = w.Sysop.FirstRow; row <= w.Sysop.LastRow; ++row) {
    HostGotoXY(1, row);
    HostClearEol();
    HostPrint("%s\x0a", LineOf(w.Sysop, row));
  }
  HostGotoXY(w.Sysop.Column + 1, w.Sysop.Row);
  w.SysopRedrawRequest = false;
  w.LastSideEchoed = kNoSide;
}

// Blank a row of a side's window and forget its line.
static void ClearRow(ChatSide &s, int row) {
  HostGotoXY(1, row);
  HostClearEol();
  LineOf(s, row)[0] = 0;
}

// Whether a full window scrolls: Scrolling "Y" on a local call or at 9600 bps and more.
static bool ScrollMode(const WendaChat &w) {
  return w.Scrolling[0] == 'Y' && (HostBaudRate == 0 || HostBaudRate >= 9600);
}

// The side's row passed its last row. Scroll mode keeps the last two lines at
// the top (the last one cut at cut when a word leaves it, cut < 0: whole);
// clear mode blanks the upper five rows and starts at the top.
static void OverflowWindow(WendaChat &w, ChatSide &s, int cut) {
  int first = s.FirstRow, last = s.LastRow;
  if (ScrollMode(w)) {
    char upper[kChatWidth + 1], lower[kChatWidth + 1];
    SetLine(upper, LineOf(s, last - 1));
    SetLine(lower, LineOf(s, last));
    if (cut >= 0 && cut < (int)strlen(lower)) lower[cut] = 0;
    HostGotoXY(1, first);
    HostClearEol();
    ChatUseSideColor(w, s);
    HostPrint("%s\x0a", upper);
    HostGotoXY(1, first + 1);
    HostClearEol();
    ChatUseSideColor(w, s);
    HostPrint("%s\x0a", lower);
    SetLine(LineOf(s, first), upper);
    SetLine(LineOf(s, first + 1), lower);
    for (int row = first + 2; row <= last; ++row) ClearRow(s, row);
    s.Row = first + 2;
  } else {
    for (int row = first; row < first + kClearAhead; ++row) ClearRow(s, row);
    s.Row = first;
  }
  HostGotoXY(1, s.Row);
}

// Hand the host a finished line of a side: its first length characters.
static void RecordLine(const ChatSide &s, const char *line, int length) {
  char text[kChatWidth + 1];
  if (length > kChatWidth) length = kChatWidth;
  memcpy(text, line, (size_t)length);
  text[length] = 0;
  HostChatLine(s.Id, text);
}

// Enter: the line stays as typed and the side goes to the start of the next row.
static void NewLine(WendaChat &w, ChatSide &s) {
  RecordLine(s, LineOf(s, s.Row), (int)strlen(LineOf(s, s.Row)));
  s.Word[0] = 0;
  s.WordLength = 0;
  s.Column = 0;
  s.Row += 1;
  s.NewRow = true;
  if (s.Row > s.LastRow) OverflowWindow(w, s, -1);
  HostGotoXY(1, s.Row);
}

// The line is full: go to the next row and take the partial word along.
// joined says the pending key is the word's last character and not yet on the line.
static void WrapWord(WendaChat &w, ChatSide &s, int key, bool joined, bool *pending, bool expanded) {
  s.Column = 1;
  if (*pending && key == kSpace) {
    *pending = false;
    s.Column = 0;
  }
  if (expanded) s.Column = 0;
  // Where the word begins on the line it leaves.
  int on_line = s.WordLength - (joined ? 1 : 0);
  int cut = (int)strlen(LineOf(s, s.Row)) - on_line;
  if (cut < 0) cut = 0;
  RecordLine(s, LineOf(s, s.Row), cut);
  s.PreviousRow = s.Row;
  s.Row += 1;
  s.NewRow = true;
  bool overflowed = s.Row > s.LastRow;
  if (overflowed) OverflowWindow(w, s, cut);
  if (s.WordLength == 0) return;
  HostGotoXY(cut + 1, s.PreviousRow);
  HostClearEol();
  HostGotoXY(1, s.Row);
  ChatUseSideColor(w, s);
  HostPrint("%s", s.Word);
  int left_row = !overflowed ? s.PreviousRow : ScrollMode(w) ? s.FirstRow + 1 : s.LastRow;
  char *left = LineOf(s, left_row);
  if (cut < (int)strlen(left)) left[cut] = 0;
  SetLine(LineOf(s, s.Row), s.Word);
  s.Column = s.WordLength;
  *pending = false;
}

// A side's line that is still being typed, handed over when the chat ends or the window is cleared.
static void RecordUnfinishedLine(ChatSide &s) {
  const char *line = LineOf(s, s.Row);
  if (line[0]) RecordLine(s, line, (int)strlen(line));
}

// Ctrl-L: the side's own window blank, typing from its top.
static void ClearWindow(ChatSide &s) {
  RecordUnfinishedLine(s);
  for (int row = s.FirstRow; row <= s.LastRow; ++row) ClearRow(s, row);
  s.Column = 0;
  s.Row = s.FirstRow;
  s.Word[0] = 0;
  s.WordLength = 0;
  HostGotoXY(1, s.FirstRow);
}

// Tab below column 72: blanks in the line up to the next multiple of six, none printed.
static void TabStop(ChatSide &s) {
  char *line = LineOf(s, s.Row);
  int held = (int)strlen(line);
  int stop = (held / kTabStop + 1) * kTabStop;
  memset(line + held, ' ', (size_t)(stop - held));
  line[stop] = 0;
  s.Column = stop;
}

// Backspace: the last character of the line and of the word go; never onto the row above.
static void Backspace(ChatSide &s) {
  if (s.WordLength > 0) s.Word[--s.WordLength] = 0;
  char *line = LineOf(s, s.Row);
  int held = (int)strlen(line);
  if (held > 0) {
    HostGotoXY(held, s.Row);
    HostClearEol();
    line[--held] = 0;
  }
  s.Column = held;
}

// Keep five blank rows ahead of a row just entered in the upper half of the window.
static void ClearAhead(ChatSide &s) {
  if (!s.NewRow || s.Row > s.FirstRow + kClearAhead - 1) return;
  ClearRow(s, s.Row + kClearAhead);
  s.NewRow = false;
}

// Echo a key still pending at its column; Enter is not stored, ignored keys vanish.
static void Echo(WendaChat &w, ChatSide &s, int key) {
  HostGotoXY(s.Column > 0 ? s.Column : 1, s.Row);
  if (IsIgnored(key)) {
    s.Column -= 1;
    return;
  }
  ChatUseSideColor(w, s);
  HostPrint("%c", key);
  if (key == kEnter) return;
  char *line = LineOf(s, s.Row);
  int at = s.Column - 1;
  for (int i = (int)strlen(line); i < at; ++i) line[i] = ' ';
  line[at] = (char)key;
  line[at + 1] = 0;
}

// One key of one side; false when it was the sysop's Esc.
static bool HandleChatKey(WendaChat &w, ChatSide &s, int key) {
  bool pending = true, expanded = false, joined = false;
  s.Column += 1;
  if (key == kSpace) {
    if (ExpandHotstring(w, s)) {
      pending = false;
      expanded = true;
    }
    s.Word[0] = 0;
    s.WordLength = 0;
  } else if (!IsControl(key) && key <= 255) {
    if (++s.WordLength == kChatWidth) s.WordLength = 1;
    s.Word[s.WordLength - 1] = (char)key;
    s.Word[s.WordLength] = 0;
    joined = true;
  }
  switch (key) {
    case kCtrlR: DrawChatScreen(w, true); break;
    case kCtrlL:
      ClearWindow(s);
      pending = false;
      break;
    case kCtrlS:
      s.Column -= 1;
      ShowHotstringList(w);
      DrawChatScreen(w, true);
      pending = false;
      break;
    case kEsc:
      if (s.Id == kSysopSide) return false;
      s.Column -= 1;
      pending = false;
      break;
    case kTab:
      // The blanks of a tab part words as a blank does: a later wrap moves only
      // what follows them, and no hotstring is matched across them.
      s.Word[0] = 0;
      s.WordLength = 0;
      if ((int)strlen(LineOf(s, s.Row)) >= kTabLimit) {
        key = kEnter;
      } else {
        TabStop(s);
        pending = false;
      }
      break;
    case kBackspace:
      Backspace(s);
      pending = false;
      break;
  }
  if (pending && key == kEnter) NewLine(w, s);
  if (s.Column == kChatWidth) WrapWord(w, s, key, joined, &pending, expanded);
  ClearAhead(s);
  if (pending) Echo(w, s, key);
  HostGotoXY(s.Column + 1, s.Row);
  return true;
}

// A side's window at the start of a chat.
static void StartSide(ChatSide &s, int id, int first_row, int row) {
  memset(&s, 0, sizeof s);
  s.Id = id;
  s.FirstRow = first_row;
  s.LastRow = first_row + kWindowRows - 1;
  s.Row = row;
}

// Run the chat, then the closing sequence.
void RunTwoWindowChat(WendaChat &w) {
  HostInstallHandler(HOST_HANDLER_SYSOP_KEY, ChatKeyHandler, &w);
  HostRemoveHandler(HOST_HANDLER_SYSOP_KEY, SessionKeyHandler, &w);
  NodeScrolling(w.Scrolling);
  w.SysopColor = NodeColor("SysopColor", "6");
  w.UserColor = NodeColor("UserColor", "2");
  w.LineColor = NodeColor("LineColor", "3");
  if (HostUser.UserFlags & HOST_FLAG_SCREEN_CLEARING) HostChatStart();
  HostChatOpen(TranscriptKind(w, HOST_CHAT_TWO_WINDOW));
  LoadHotstrings(w);
  StartSide(w.Sysop, kSysopSide, 2, 4);
  StartSide(w.Caller, kCallerSide, 13, 13);
  w.SysopRedrawRequest = false;
  DrawChatScreen(w, false);
  HostGotoXY(1, 2);
  char begin[kBeginSize];
  NodeBegin(begin);
  NodeScrolling(w.Scrolling);
  HostSetColor(w.SysopColor);
  HostPrint("%s", begin);
  SetLine(LineOf(w.Sysop, 2), begin);
  HostChatLine(kSysopSide, LineOf(w.Sysop, 2));
  HostGotoXY(1, 13);
  w.LastSideEchoed = kNoSide;
  for (;;) {
    if (w.SysopRedrawRequest) RedrawSysopWindow(w);
    int key = HostWaitKey();
    ChatSide &side = HostKeyWasRemote() ? w.Caller : w.Sysop;
    if (!HandleChatKey(w, side, key)) break;
    HostChatTyping(side.Id, LineOf(side, side.Row));
  }
  RecordUnfinishedLine(w.Sysop);
  RecordUnfinishedLine(w.Caller);
  HostChatClose();
  if (HostUser.UserFlags & HOST_FLAG_SCREEN_CLEARING) HostChatEnd();
  HostInstallHandler(HOST_HANDLER_SYSOP_KEY, SessionKeyHandler, &w);
  HostRemoveHandler(HOST_HANDLER_SYSOP_KEY, ChatKeyHandler, &w);
  RunClosingSequence(w);
}
