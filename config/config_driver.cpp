// The configuration driver: WENDACFG's entry, the access rule, the ANSI
// check and the main and global menus from which every editor starts.
#include <string.h>

#include "config/wendacfg.h"

static const char kPressEnterToContinue[] = "\x0a\x0a  Press [\x03" "Enter\x07] to continue...\x09";

// Whether the caller is the sysop or a co-sysop, over the first 36 characters.
static bool CallerMayConfigure(const WendaCfg &c) {
  const char *caller = HostUser.UserName;
  if (HostCompare(caller, HostConfig.SysopName, 36) == 0) return true;
  for (int k = 0; k < kCoSysopSlots; ++k)
    if (c.CoSysopNames[k][0] != 0 && HostCompare(caller, c.CoSysopNames[k], 36) == 0) return true;
  return false;
}

// The banner on a clear screen, with the credit on the same line.
static void PrintBanner() {
  HostPrint("\x0c\x0a\x04 -=\xf0\x03 WendaConfig Module \x02v%s \x04\xf0=-", WENDACFG_VERSION);
  HostPrint("%s", WENDACFG_CREDIT);
}

// Offer to switch ANSI on; false when the caller declines and the module ends.
static bool OfferAnsi() {
  HostPrint("\x0a\x0a\x0a\x07  It seems that ANSI is DISABLED!!\x0a  You need ANSI to run this module properly.");
  HostPrint("\x0a\x0a  Do you want to enable ANSI? ");
  if (!HostAskYesNo(1)) {
    HostPrint("\x0a\x0aLeaving this module right now...");
    HostSleep(1500);
    return false;
  }
  HostMenuFunction(HOST_MENU_ANSI_ON, "/q");
  if ((HostUser.UserFlags & HOST_FLAG_SCREEN_CLEARING) == 0) HostMenuFunction(HOST_MENU_TOGGLE_SCREEN_CLEARING, "/q");
  if (HostUser.UserFlags & HOST_FLAG_HOT_KEYS) HostMenuFunction(HOST_MENU_TOGGLE_HOT_KEYS, "/q");
  return true;
}

// The global menu of seven editors; Esc goes back to the banner.
static void RunGlobalMenu(WendaCfg &c) {
  for (;;) {
    HostPrint("\x0c\x0a\x0a\x07    Which Option?");
    HostPrint("\x0a\x0a\x03      [1] \x07Paging Hours.");
    HostPrint("\x0a\x03      [2] \x07" "Forbidden Users.");
    HostPrint("\x0a\x03      [3] \x07Unlimited Users.");
    HostPrint("\x0a\x03      [4] \x07" "CoSysops.");
    HostPrint("\x0a\x03      [5] \x07Music Files.");
    HostPrint("\x0a\x03      [6] \x07Hotstrings.");
    HostPrint("\x0a\x03      [7] \x07Language Files.");
    HostPrint("\x0a\x0a    Press \x02[\x03" "ESC\x02]\x07 to go back...");
    c.LastKey = (char)HostWaitKeyIn("1234567\x1b");
    switch (c.LastKey) {
      case '1': RunPagingHoursEditor(c); break;
      case '2': RunUserListEditor(c, "WENDA\\WENDA.CTL", "\x03  Forbidden Users\x0a  ---------------\x0a"); break;
      case '3': RunUserListEditor(c, "WENDA\\WENDA.ALL", "\x03  Unlimited Users\x0a  ---------------\x0a"); break;
      case '4': RunCoSysopEditor(c); break;
      case '5': RunMelodyListEditor(c); break;
      case '6': RunHotstringEditor(c); break;
      case '7': RunLanguageEditor(c); break;
      default: return;
    }
  }
}

// Banner, checks and main menu until the caller leaves.
void RunConfiguration(WendaCfg &c) {
  HostFormat(c.SettingsFile, sizeof c.SettingsFile, "%sWENDACFG", HostSysDir);
  HostIniRead(c.SettingsFile, "User1", c.CoSysopNames[0], kCoSysopSize);
  HostIniRead(c.SettingsFile, "User2", c.CoSysopNames[1], kCoSysopSize);
  HostIniRead(c.SettingsFile, "User3", c.CoSysopNames[2], kCoSysopSize);
  c.NotAllowed = !CallerMayConfigure(c);
  for (;;) {
    PrintBanner();
    if (c.NotAllowed) {
      HostPrint("\x0a\x0a\x07  You are not allowed to run this program.");
      HostPrint("%s", kPressEnterToContinue);
      return;
    }
    if ((HostUser.UserFlags & HOST_FLAG_ANSI) == 0) {
      if (!OfferAnsi()) return;
      continue;
    }
    HostPrint("\x0a\x0a\x0a\x07    Set \x02[\x03G\x02]\x07lobal Options or \x02[\x03N\x02]\x07ode Options (\x02[\x03"
              "ESC\x02] \x07to quit) : ");
    c.LastKey = (char)HostWaitKeyIn("GN\x1b");
    if (c.LastKey == 'G')
      RunGlobalMenu(c);
    else if (c.LastKey == 'N')
      RunNodeOptionsEditor(c);
    else
      return;
  }
}

// The host operations this module was built against, for the loader.
HOST_MODULE_DECLARE_OPERATIONS();

// The module's one entry; its whole state is this run's WendaCfg.
extern "C" __attribute__((visibility("default"))) int wenda_module_main(int argc, char **argv,
                                                                         const HostOperationTable *host,
                                                                         HostValueBlock *values) {
  (void)argc, (void)argv;
  HostBind(host, values);
  WendaCfg c;
  memset(&c, 0, sizeof c);
  RunConfiguration(c);
  return 0;
}
