// The session driver: WendaChat's entry, start modes, language, banner,
// access checks and terminal preparation, up to the reason prompt.
#include <string.h>

#include "chat/wendachat.h"

static const char kErrorThree[] = "\x0a\x0a\x01     Please report Error #3 to Sysop!!";
static const char kPressEnterIndented[] = "\x0a\x0a\x07     Press \x02[\x03" "Enter\x02]\x07 to return.\x09";
static const char *const kWeekdayKeys[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
static const char *const kLanguageKeySets[6] = {"", "1", "12", "123", "1234", "12345"};

// Load WENDA\WENDA.WCL, or show error 3; false when the session must end.
static bool LoadDefaultLanguage(WendaChat &w) {
  char path[HOST_PATH_SIZE + 32];
  HostFormat(path, sizeof path, "%sWENDA\\WENDA.WCL", HostSysDir);
  if (LoadLanguageFile(w, path)) return true;
  HostPrint("%s", kErrorThree);
  HostPrint("%s", kPressEnterIndented);
  return false;
}

// Print the banner; the language menu ends it with two line feeds.
static void PrintBanner(const char *ending) {
  HostPrint("\x0c\x04 -=\xf0\x03 WendaChat Module \x02v%s\x04 \xf0=-", WENDACHAT_VERSION);
  HostPrint("%s%s", WENDACHAT_CREDIT, ending);
}

// Offer the listed languages and load the one picked; false when it cannot be opened.
static bool RunLanguageChoice(WendaChat &w) {
  char file[HOST_PATH_SIZE + 32], key[16];
  HostFormat(file, sizeof file, "%sWENDACFG", HostSysDir);
  for (int k = 1; k <= kLanguageSlots; ++k) {
    HostFormat(key, sizeof key, "Lang%ifile", k);
    HostIniRead(file, key, w.LanguageFiles[k - 1], kLanguageKeySize);
    HostFormat(key, sizeof key, "Lang%iname", k);
    HostIniRead(file, key, w.LanguageNames[k - 1], kLanguageKeySize);
  }
  PrintBanner("\x0a\x0a");
  int count = 0;
  while (count < kLanguageSlots && w.LanguageFiles[count][0] != 0) {
    HostPrint(" \x01 %i\x07. %s\x0a", count + 1, w.LanguageNames[count]);
    ++count;
  }
  if (count == 0) {
    // Nothing listed: no key could answer the prompt, so the default language serves.
    return LoadDefaultLanguage(w);
  }
  HostPrint("\x0a\x07  Select (1 - %i): \x03", count);
  int k = HostWaitKeyIn(kLanguageKeySets[count]) - '0';
  char path[HOST_PATH_SIZE + 32];
  HostFormat(path, sizeof path, "%sWENDA\\%s.WCL", HostSysDir, w.LanguageFiles[k - 1]);
  if (!LoadLanguageFile(w, path)) {
    HostPrint("\x0a\x0a\x01 Please report Error #4-%i to Sysop.", k);
    HostPrint("\x0a\x0a\x07 Press \x02[\x03" "Enter\x02]\x07 to return.\x09");
    return false;
  }
  w.LanguageChosen = true;
  return true;
}

// Whether the current half hour of today's paging hours is an upper-case Y.
bool PagingAllowedNow() {
  HostTime now;
  HostGetTime(&now);
  char file[HOST_PATH_SIZE + 32], hours[49];
  HostFormat(file, sizeof file, "%sWENDACFG", HostSysDir);
  HostIniRead(file, kWeekdayKeys[now.weekday % 7], hours, sizeof hours);
  size_t index = (size_t)(now.hour * 2 + (now.minute >= 30 ? 1 : 0));
  return index < strlen(hours) && hours[index] == 'Y';
}

// The page limit; true when it was reached and the session went on to the message.
static bool PageLimitReached(WendaChat &w) {
  if (HostPageCount != HostConfig.MaxPages) return false;
  int shown = HostShowFile("MAXPAGE", "");
  if (shown == 0 || shown == 1)
    HostSleep(1000);
  else
    HostPrint("\x0a\x0a\x07%s\x11 %i \x07%s", Lang(w, 10), HostConfig.MaxPages, Lang(w, 11));
  RunMessageToSysop(w);
  return true;
}

// Have screen clearing on and hot keys off through the host's toggles.
static void PrepareTerminal(bool with_full_screen_editor) {
  if ((HostUser.UserFlags & HOST_FLAG_SCREEN_CLEARING) == 0) HostMenuFunction(HOST_MENU_TOGGLE_SCREEN_CLEARING, "/q");
  if (HostUser.UserFlags & HOST_FLAG_HOT_KEYS) HostMenuFunction(HOST_MENU_TOGGLE_HOT_KEYS, "/q");
  if (with_full_screen_editor && (HostUser.UserFlags & HOST_FLAG_FULL_SCREEN_EDITOR))
    HostMenuFunction(HOST_MENU_TOGGLE_FULL_SCREEN_EDITOR, "/q");
}

// The normal session, steps 1 to 15; the ANSI question restarts it.
static void RunNormalSession(WendaChat &w) {
  for (;;) {
    HostLog(0, "WendaChat: Initiated");
    char file[HOST_PATH_SIZE + 32], select[2];
    HostFormat(file, sizeof file, "%sWENDACFG", HostSysDir);
    HostIniRead(file, "User1", w.CoSysopNames[0], 36);
    HostIniRead(file, "User2", w.CoSysopNames[1], 36);
    HostIniRead(file, "User3", w.CoSysopNames[2], 36);
    HostFormat(file, sizeof file, "%sWENDA", HostNodeDir);
    HostIniRead(file, "Select", select, sizeof select);
    if ((select[0] == 'Y' || select[0] == 'y') && !w.LanguageChosen) {
      if (!RunLanguageChoice(w)) return;
    } else if (!w.LanguageChosen) {
      if (!LoadDefaultLanguage(w)) return;
    }
    PrintBanner("\x0a");
    w.UnlimitedCaller = CallerIsListed(w, "WENDA.ALL");
    if (!w.UnlimitedCaller && !PagingAllowedNow()) {
      RunNotAvailable(w);
      return;
    }
    if (!w.UnlimitedCaller && PageLimitReached(w)) return;
    PrepareTerminal(true);
    if (HostUser.ScreenLength < 23) HostUser.ScreenLength = 23;
    if (HostUser.UserFlags & HOST_FLAG_ANSI) break;
    HostPrint("\x0a%s", Lang(w, 1));
    HostPrint("\x0a\x0a%s ", Lang(w, 2));
    if (!HostAskYesNo(1)) break;
    HostMenuFunction(HOST_MENU_ANSI_ON, "/q");
    PrepareTerminal(false);
  }
  RunReasonPrompt(w);
}

// A chat the sysop starts without a page.
static void RunForcedChat(WendaChat &w) {
  if (!LoadDefaultLanguage(w)) return;
  HostFormat(w.ChatReason, sizeof w.ChatReason, "%s WendaChat", Lang(w, 26));
  if (HostUser.UserFlags & HOST_FLAG_ANSI)
    RunTwoWindowChat(w);
  else
    RunLineChat(w);
}

// The start of every run: the session key handler, then the start mode.
void RunSession(WendaChat &w, int argc, char **argv) {
  HostInstallHandler(HOST_HANDLER_SYSOP_KEY, SessionKeyHandler, &w);
  if (argc > 1 && argv[1] != nullptr) {
    w.StartMode = argv[1][0];
    if (w.StartMode == 'F' || w.StartMode == 'f') RunForcedChat(w);
    return;
  }
  RunNormalSession(w);
}

// The host operations this module was built against, for the loader.
HOST_MODULE_DECLARE_OPERATIONS();

// The module's one entry; its whole state is this run's WendaChat.
extern "C" __attribute__((visibility("default"))) int wenda_module_main(int argc, char **argv,
                                                                         const HostOperationTable *host,
                                                                         HostValueBlock *values) {
  HostBind(host, values);
  WendaChat w;
  memset(&w, 0, sizeof w);
  RunSession(w, argc, argv);
  return 0;
}
