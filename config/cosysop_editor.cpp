// The co-sysop editor: three packed slots, User1 to User3, that never take
// the sysop's own name.
#include <string.h>

#include "config/wendacfg.h"

static const char *const kSlotKeys[kCoSysopSlots] = {"User1", "User2", "User3"};

// Write one slot's key.
static void WriteSlot(WendaCfg &c, int k) { HostIniWrite(c.SettingsFile, kSlotKeys[k], c.Slots[k]); }

// Slot to takes slot from's name, or becomes empty when from is past the end.
static void MoveSlot(WendaCfg &c, int to, int from) {
  if (from < kCoSysopSlots)
    memcpy(c.Slots[to], c.Slots[from], kCoSysopSize);
  else
    c.Slots[to][0] = 0;
}

// D: the slots after the deleted one move up; the last becomes empty.
static void DeleteSlot(WendaCfg &c) {
  HostPrint("\x0d\x07  Delete Which CoSysop \x02[\x03 1\x02,\x03 2\x02,\x03 3 \x02]\x07 ?\x01 0\x07 = Back ");
  HostClearEol();
  int k = HostWaitKeyIn("0123") - '0';
  if (k == 0) return;
  for (int to = k - 1; to < kCoSysopSlots; ++to) {
    MoveSlot(c, to, to + 1);
    WriteSlot(c, to);
  }
}

// No filled slot after an empty one, the order of the filled ones kept.
static void PackSlots(WendaCfg &c) {
  if (c.Slots[1][0] == 0) {
    MoveSlot(c, 1, 2);
    MoveSlot(c, 2, 3);
  }
  if (c.Slots[0][0] == 0) {
    MoveSlot(c, 0, 1);
    MoveSlot(c, 1, 2);
    MoveSlot(c, 2, 3);
  }
}

// M: enter or replace the name of one slot, then pack and write all three.
static void ModifySlot(WendaCfg &c) {
  HostPrint("\x0d\x07  Modify or Add Which CoSysop ?\x01 0 \x07= Back ");
  HostClearEol();
  int k = HostWaitKeyIn("1230") - '0';
  if (k == 0) return;
  char *slot = c.Slots[k - 1];
  if (slot[0] == 0)
    HostPrint("\x0a\x0a\x07  Enter new name : \x03");
  else
    HostPrint("\x0a\x0a\x07  Rename \x03%s\x0a\x07      to \x03", slot);
  HostInputLine(c.Input, kCoSysopSize - 1, HOST_INPUT_NAME);
  if (c.Input[0] != 0 && HostCompare(c.Input, HostConfig.SysopName, 36) == 0) {
    HostPrint("\x0a\x0a\x01  You can't add the Sysops name!!\x0a\x0a  \x07Press \x02[\x03" "Enter\x02]\x07 to continue...\x09");
    return;
  }
  if (c.Input[0] != 0) {
    HostFormat(slot, kCoSysopSize, "%s", c.Input);
    WriteSlot(c, k - 1);
  }
  PackSlots(c);
  for (int s = 0; s < kCoSysopSlots; ++s) WriteSlot(c, s);
}

// The three slots, read anew before every showing, until Esc.
void RunCoSysopEditor(WendaCfg &c) {
  for (;;) {
    for (int k = 0; k < kCoSysopSlots; ++k) HostIniRead(c.SettingsFile, kSlotKeys[k], c.Slots[k], kCoSysopSize);
    HostPrint("\x0c\x03  CoSysops\x0a  --------\x0a");
    HostPrint("\x01 1 \x07%s\x0a", c.Slots[0]);
    HostPrint("\x01 2 \x07%s\x0a", c.Slots[1]);
    HostPrint("\x01 3 \x07%s\x0a", c.Slots[2]);
    HostPrint("\x0a  \x02[\x03" "D\x02]\x07" "elete or \x02[\x03M\x02]\x07odify User. \x02[\x03" "ESC\x02]\x07 to return.");
    c.LastKey = (char)HostWaitKeyIn("DM\x1b");
    if (c.LastKey == 'D')
      DeleteSlot(c);
    else if (c.LastKey == 'M')
      ModifySlot(c);
    else
      return;
  }
}
