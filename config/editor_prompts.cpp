// Pieces that the list editors share: the number question, the maximum
// notice, the list title, the test of a typed file name and of a pair file's end.
#include <stdlib.h>
#include <string.h>

#include "config/wendacfg.h"
#include "shared/text_lines.h"

// Ask for an entry number on the prompt line until it is at most count;
// 0 when the answer is empty or begins with 0 (back).
int AskEntryNumber(const char *prompt, int digits, int count) {
  char answer[8];
  if (digits > (int)sizeof answer - 1) digits = (int)sizeof answer - 1;
  for (;;) {
    HostPrint("%s", prompt);
    HostClearEol();
    HostInputLine(answer, digits, HOST_INPUT_DIGITS);
    if (answer[0] == 0 || answer[0] == '0') return 0;
    int n = atoi(answer);
    if (n <= count) return n;
  }
}

// A full list refuses an addition; the host waits for Enter.
void ShowMaximumReached(const char *what) {
  HostPrint("\x0c\x0a\x0a\x01  Maximum of %s reached!\x0a\x0a  \x07Press \x02[\x03" "Enter\x02]\x07 to continue...\x09",
            what);
}

// A new listing: the clear screen, the host's line count begun with the two
// title lines, and the title itself.
void PrintListTitle(const char *title) {
  HostPrint("\x0c");
  HostStartList();
  HostListLine();
  HostListLine();
  HostPrint("%s", title);
}

// Whether a typed name is one plain base name that stays in the WENDA folder:
// not empty, no dot, no path separator, no drive.
bool IsPlainBaseName(const char *name) {
  return name[0] != 0 && strpbrk(name, ".\\/:") == nullptr;
}

// Whether a file of line pairs can take one more pair at its end: it is
// missing or empty, or ends with a line end after an even number of lines.
// A hand-made file that does not would run the new pair into its last line
// or shift every later pair by one line.
bool EndsWithWholePairs(const char *path) {
  bool open = false;
  long lines = TextCountLineEnds(path, &open);
  return !open && lines % 2 == 0;
}
