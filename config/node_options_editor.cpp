// The node options editor: the begin message, the three chat colours with
// their picker, the scrolling and language-choice switches of one node's
// WENDA.INI, and an example of the chat screen in those colours.
#include <stdlib.h>
#include <string.h>

#include "config/wendacfg.h"

enum { kValueColumn = 20, kPaletteRow = 17, kFirstMarker = 10, kLastMarker = 28 };

// The colour number of a stored value: a plain decimal conversion, 0 when absent.
static int ColorOf(const char *value) { return atoi(value); }

// Choose the node and form its file name; false when the sysop goes back.
static bool ChooseNode(WendaCfg &c) {
  if (HostConfig.NodeCount <= 1) {
    HostFormat(c.Node.file, sizeof c.Node.file, "%sWENDA", HostNodeDir);
    return true;
  }
  HostPrint("\x0a\x0a\x07    Which node do you want to set up? \x02[\x03 1 \x07to \x03%i \x02] \x03", (int)HostConfig.NodeCount);
  for (;;) {
    HostGotoXY(50, 7);
    HostClearEol();
    HostInputLine(c.Input, 3, HOST_INPUT_DIGITS);
    int n = atoi(c.Input);
    if (n == 0) return false;
    if (n <= HostConfig.NodeCount) {
      HostFormat(c.Node.file, sizeof c.Node.file, "%sNODE%i\\WENDA", HostSysDir, n);
      return true;
    }
  }
}

// The labels of the six values; each ends at column 19.
static void DrawEditorScreen(WendaCfg &c) {
  HostPrint("\x0c\x0a\x07    Editing\x03 %s.INI", c.Node.file);
  HostPrint("\x0a\x0a\x07  Begin[\x02m\x07]essage : ");
  HostPrint("\x0a\x0a\x07    [\x02S\x07]ysopcolor : ");
  HostPrint("\x0a\x07     [\x02U\x07]sercolor : ");
  HostPrint("\x0a\x07     [\x02L\x07]inecolor : ");
  HostPrint("\x0a\x0a\x07     Scr[\x02o\x07]lling : ");
  HostPrint("\x0a\x07      L[\x02" "A\x07]nguage : ");
  HostPrint("\x0a\x0a\x07  Press desired letter to change or \x02[\x03" "E\x02]\x07 for an example. \x02[\x03"
            "ESC\x02]\x07=Back :");
}

// "Yes" or "No " for a switch at its row; nothing for any other value.
static void ShowSwitch(int row, const char *value) {
  HostGotoXY(kValueColumn, row);
  if (value[0] == 'Y')
    HostPrint("\x03Yes");
  else if (value[0] == 'N')
    HostPrint("\x03No ");
}

// Read the six values back and show them; Scrolling is written so that the key exists.
static void ShowValues(WendaCfg &c) {
  NodeOptions &n = c.Node;
  HostIniRead(n.file, "Begin", n.begin, sizeof n.begin);
  HostIniRead(n.file, "Sysopcolor", n.sysop_color, sizeof n.sysop_color);
  HostIniRead(n.file, "Usercolor", n.user_color, sizeof n.user_color);
  HostIniRead(n.file, "Linecolor", n.line_color, sizeof n.line_color);
  HostIniRead(n.file, "Scrolling", n.scrolling, sizeof n.scrolling);
  HostIniRead(n.file, "Select", n.select, sizeof n.select);
  if (n.scrolling[0] == 0) memcpy(n.scrolling, "N", 2);
  if (n.select[0] == 0) memcpy(n.select, "N", 2);
  HostIniWrite(n.file, "Scrolling", n.scrolling);
  HostSetColor(ColorOf(n.sysop_color));
  HostGotoXY(kValueColumn, 4);
  HostPrint("%s", n.begin);
  HostGotoXY(kValueColumn, 6);
  HostPrint("AaBbCcDd...");
  HostSetColor(ColorOf(n.user_color));
  HostGotoXY(kValueColumn, 7);
  HostPrint("AaBbCcDd...");
  HostGotoXY(kValueColumn, 8);
  HostSetColor(ColorOf(n.line_color));
  HostPrint("\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd");
  ShowSwitch(10, n.scrolling);
  ShowSwitch(11, n.select);
  HostGotoXY(70, 13);
}

// Blank rows 15 and 17, where questions and the palette stand.
static void ClearQuestionRows() {
  HostGotoXY(1, 15);
  HostClearEol();
  HostGotoXY(1, 17);
  HostClearEol();
}

// M: a new begin message; Enter alone writes the old one again.
static void EditBeginMessage(WendaCfg &c) {
  NodeOptions &n = c.Node;
  memcpy(n.begin_copy, n.begin, sizeof n.begin_copy);
  HostGotoXY(3, 15);
  HostPrint("\x07Give new Beginmessage. \x02[\x03" "Enter\x02]\x07 restores old beginmessage: \x03\x0a\x0a  ");
  HostInputLine(c.Input, kBeginSize - 2, HOST_INPUT_TEXT);
  HostIniWrite(n.file, "Begin", c.Input[0] != 0 ? c.Input : n.begin_copy);
  ClearQuestionRows();
  HostGotoXY(kValueColumn, 4);
  HostClearEol();
}

// The colour number under the picker's marker.
static int MarkerColor(int marker) { return (marker - 7) / 3; }

// S, U or L: pick the colour of key with 4 and 6 from colour 1 on; Enter writes it.
static void PickColor(WendaCfg &c, const char *key) {
  NodeOptions &n = c.Node;
  HostGotoXY(3, 15);
  HostPrint("\x07Use [4] and [6] to change %s, \x02[\x03" "Enter\x02]\x07 to return.", key);
  HostPrint("\x0a\x0a        \x01\xfe\xb1\xfe\x02\xfe\xfe\xfe\x03\xfe\xfe\xfe\x04\xfe\xfe\xfe\x05\xfe\xfe\xfe\x06\xfe\xfe\xfe"
            "\x07\xfe\xfe\xfe");
  n.marker = kFirstMarker;
  HostGotoXY(n.marker, kPaletteRow);
  for (;;) {
    int k = HostWaitKeyIn("46\x0d");
    if (k == '\x0d') break;
    int old = n.marker;
    if (k == '4')
      n.marker = old == kFirstMarker ? kLastMarker : old - 3;
    else
      n.marker = old == kLastMarker ? kFirstMarker : old + 3;
    HostGotoXY(old, kPaletteRow);
    HostPrint("%c\xfe%c", MarkerColor(old), MarkerColor(n.marker));
    HostGotoXY(n.marker, kPaletteRow);
    HostPrint("\xb1");
    HostGotoXY(n.marker, kPaletteRow);
  }
  char value[4];
  HostFormat(value, sizeof value, "%i", MarkerColor(n.marker));
  HostIniWrite(n.file, key, value);
  ClearQuestionRows();
}

// O or A: swap Y and N; any other value stays as it is.
static void ToggleSwitch(WendaCfg &c, const char *key, char *value) {
  if (value[0] == 'Y')
    value[0] = 'N';
  else if (value[0] == 'N')
    value[0] = 'Y';
  HostIniWrite(c.Node.file, key, value);
}

// Print a text in one colour.
static void PrintIn(int color, const char *text) {
  HostSetColor(color);
  HostPrint("%s", text);
}

// Print n double-line characters.
static void PrintRule(int n) {
  for (int i = 0; i < n; ++i) HostPrint("\xcd");
}

// E: the chat screen's frame and texts in the node's colours, until Enter.
static void ShowExample(WendaCfg &c) {
  int sysop = ColorOf(c.Node.sysop_color), user = ColorOf(c.Node.user_color), line = ColorOf(c.Node.line_color);
  HostPrint("\x0c");
  PrintIn(line, "\xcd\xb5 ");
  PrintIn(user, "Sysopname ");
  PrintIn(line, "\xc6");
  PrintRule(14);
  HostPrint("LineColor");
  PrintRule(26);
  HostPrint("\x0a\x0a\x07" "Beginmessage :\x0a");
  HostSetColor(sysop);
  HostPrint("    %s", c.Node.begin);
  HostPrint("\x0a\x0aThis is the color the Sysop will use...\x0a\x0a");
  PrintIn(line, "\xcd\xb5 ");
  PrintIn(sysop, "Username ");
  PrintIn(line, "\xc6");
  PrintRule(15);
  HostPrint("LineColor");
  PrintRule(26);
  PrintIn(user, "\x0a\x0aThis is the color the User will use...\x0a\x0a");
  HostSetColor(line);
  PrintRule(28);
  HostPrint("LineColor");
  PrintRule(26);
  HostPrint("\x0a\x0a\x07    Press \x02[\x03" "Enter\x02]\x07 to continue...\x09");
}

// One node's settings, every change written at once, until Esc.
void RunNodeOptionsEditor(WendaCfg &c) {
  if (!ChooseNode(c)) return;
  DrawEditorScreen(c);
  for (;;) {
    ShowValues(c);
    c.LastKey = (char)HostWaitKeyIn("MSULOEA\x1b");
    switch (c.LastKey) {
      case 'M': EditBeginMessage(c); break;
      case 'S': PickColor(c, "Sysopcolor"); break;
      case 'U': PickColor(c, "Usercolor"); break;
      case 'L': PickColor(c, "Linecolor"); break;
      case 'O': ToggleSwitch(c, "Scrolling", c.Node.scrolling); break;
      case 'A': ToggleSwitch(c, "Select", c.Node.select); break;
      case 'E':
        ShowExample(c);
        DrawEditorScreen(c);
        break;
      default: return;
    }
  }
}
