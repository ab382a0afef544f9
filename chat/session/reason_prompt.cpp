// The reason prompt, the door to WENDACFG, and the choice menu with the
// caller's own hotstring and the melody choice.
#include <stdlib.h>
#include <string.h>

#include "chat/wendachat.h"

// The sysop by the whole name, a co-sysop by the first 36 characters.
static bool CallerMayConfigure(const WendaChat &w) {
  if (HostCompare(HostUser.UserName, HostConfig.SysopName, sizeof HostUser.UserName) == 0) return true;
  for (int k = 0; k < 3; ++k)
    if (w.CoSysopNames[k][0] != 0 && HostCompare(HostUser.UserName, w.CoSysopNames[k], 36) == 0) return true;
  return false;
}

// The caller's own hotstring, typed as hs and a blank in the chat.
static void RunHotstringEntry(WendaChat &w) {
  HostPrint("\x0c\x0a\x07   %s WendaChat: \x03", Lang(w, 17));
  HostInputLine(w.UserHotstring, 25, HOST_INPUT_TEXT);
  if (w.UserHotstring[0] != 0) HostPrint("\x0a\x0a\x07   %s \x02[\x03hs + Space\x02]\x07.\x09", Lang(w, 18));
}

// The numbered list of melodies and its header.
static void ListMelodies(const WendaChat &w) {
  HostPrint("\x0c");
  HostStartList();
  HostListLine();
  HostListLine();
  if (HostUser.UserFlags & HOST_FLAG_ANSI) {
    HostPrint("\x03\xcd\xb5\x01 ## \x03\xcd\xcd \x07Name \x03\xcd\xcd\xcd\xcd \x02" "Description \x03\xc6");
    for (int i = 0; i < 47; ++i) HostPrint("\xcd");
    HostGotoXY(45, 1);
    HostPrint("\x03\xb5 \x06Wendachat \x03v%s", WENDACHAT_VERSION);
    HostPrint(" \x03\xc6");
  } else {
    HostPrint("\xcd\xb5 ## \xcd\xcd Name \xcd\xcd\xcd\xcd Description \xc6");
    for (int i = 0; i < 12; ++i) HostPrint("\xcd");
    HostPrint("\xb5 Wendachat v%s", WENDACHAT_VERSION);
    HostPrint(" \xc6");
    for (int i = 0; i < 9; ++i) HostPrint("\xcd");
  }
  HostPrint("\x0a\x0a");
  for (int i = 0; i < w.Melodies.count; ++i) {
    HostPrint("   \x01%2d   \x07%-8s  \x02%-60s\x0a", i + 1, w.Melodies.entries[i].name, w.Melodies.entries[i].title);
    if (!HostListLine()) break;
  }
}

// Pick the page melody by its number; 0 or a leading 0 goes back.
static void RunMelodyChoice(WendaChat &w) {
  ListMelodies(w);
  for (;;) {
    char answer[4];
    HostPrint("\x07 %s \x03", Lang(w, 16));
    // Three digits, so that the hundredth entry of a full catalogue can be picked.
    HostInputLine(answer, 3, HOST_INPUT_DIGITS);
    if (answer[0] == 0) continue;
    if (answer[0] == '0') return;
    int k = atoi(answer);
    if (k < 1 || k > w.Melodies.count) continue;
    MelodyBuildPage(w.Melodies.entries[k - 1].name, HostConfig.PageLength, &w.MelodyScratch);
    return;
  }
}

// Yell, choose a melody, install a hotstring, or quit.
static void RunChoiceMenu(WendaChat &w) {
  for (;;) {
    if (!MelodyReadCatalogue(&w.Melodies)) {
      HostPrint("\x0a\x0a\x01     %s #2 %s", Lang(w, 43), Lang(w, 44));
      HostPrint("\x0a\x0a\x07     %s \x02[\x03" "Enter\x02]\x07 %s\x09", Lang(w, 34), Lang(w, 41));
      RunClosingSequence(w);
      return;
    }
    HostPrint("\x0c\x0a\x0a");
    int key;
    if (HostUser.UserFlags & HOST_FLAG_ANSI) {
      HostPrint("   \x02[\x03Y\x02]\x07 %s\x0a   \x02[\x03" "C\x02]\x07 %s\x0a   \x02[\x03H\x02]\x07 %s\x0a\x0a"
                "   \x02[\x03Q\x02]\x07 %s",
                Lang(w, 12), Lang(w, 13), Lang(w, 14), Lang(w, 15));
      key = HostWaitKeyIn("YHCQ");
    } else {
      HostPrint("   \x02[\x03Y\x02]\x07 %s\x0a   \x02[\x03" "C\x02]\x07 %s\x0a\x0a   \x02[\x03Q\x02]\x07 %s",
                Lang(w, 12), Lang(w, 13), Lang(w, 15));
      key = HostWaitKeyIn("YCQ");
    }
    switch (key) {
      case 'Y': RunPagingSequence(w); return;
      case 'C': RunMelodyChoice(w); break;
      case 'H': RunHotstringEntry(w); break;
      default: RunMessageToSysop(w); return;
    }
  }
}

// Ask for the reason; it decides between the menu, WENDACFG and goodbye.
void RunReasonPrompt(WendaChat &w) {
  HostPrint("\x0a\x0a\x0a\x0a\x07\x0a    %s\x03 %s\x07", Lang(w, 3), HostConfig.SysopName);
  HostPrint("\x0a    %s\x03 %s \x07%s, \x02[\x03" "Enter\x02]\x07 %s :\x0a\x0a    \x03", Lang(w, 7), Lang(w, 5),
            Lang(w, 6), Lang(w, 40));
  HostGotoXY(4, 10);
  w.ChatReason[0] = 0;
  HostInputLine(w.ChatReason, 60, HOST_INPUT_TEXT);
  size_t n = strlen(w.ChatReason);
  if (n == 0) {
    RunClosingSequence(w);
  } else if (n >= 5) {
    RunChoiceMenu(w);
  } else if (strcmp(w.ChatReason, "cfg") == 0 && CallerMayConfigure(w)) {
    HostMenuFunction(HOST_MENU_RUN_MODULE, "WENDACFG");
    RunClosingSequence(w);
  } else {
    HostPrint("\x0a\x0a\x07    %s\x11 %s\x07 %s!", Lang(w, 7), Lang(w, 5), Lang(w, 6));
    HostPrint("\x0a\x0a    %s \x02[\x03" "Enter\x02]\x07 %s\x09", Lang(w, 34), Lang(w, 41));
    RunClosingSequence(w);
  }
}
