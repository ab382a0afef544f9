// The local screen writer: text straight into the local console's screen
// memory, seen by the sysop only.
#include <stdarg.h>
#include <stdio.h>

#include "chat/wendachat.h"

// The video BIOS's current mode.
int LocalVideoMode() {
  HostRegisters registers = {};
  registers.ax = 0x0F00;
  HostInterrupt(0x10, &registers);
  return registers.ax & 0xff;
}

// Columns of the text mode: 40, 80, or 0 for a mode that is no text mode.
int LocalScreenColumns() {
  int mode = LocalVideoMode();
  if (mode == 0 || mode == 1) return 40;
  if (mode == 2 || mode == 3 || mode == 7) return 80;
  return 0;
}

// Write formatted text into the cells from (row, column) on, all in one attribute.
void LocalWriteAt(int row, int column, int foreground, int background, const char *format, ...) {
  int columns = LocalScreenColumns();
  int mode = LocalVideoMode();
  uint8_t attribute = (uint8_t)(background * 16 + foreground);
  uint16_t segment = mode == 7 ? 0xB000 : 0xB800;
  unsigned offset = (unsigned)((row * columns + column) * 2);
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  for (const char *p = text; *p; ++p, offset += 2) {
    HostPoke(segment, (uint16_t)offset, (uint8_t)*p);
    HostPoke(segment, (uint16_t)(offset + 1), attribute);
  }
}

// Scroll Lock, from the BIOS keyboard flags.
bool ScrollLockOn() {
  unsigned flags = HostPeek(0x40, 0x17) | (HostPeek(0x40, 0x18) << 8);
  return (flags & 0x10) != 0;
}
