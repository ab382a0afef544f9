// The local console reached directly: video mode, text screen memory and the
// keyboard's Scroll Lock flag. Nothing written here reaches the caller.
#include <stdarg.h>

#include "chat/wendachat.h"

enum : uint16_t { kColorText = 0xB800, kMonoText = 0xB000, kBiosData = 0x40, kKeyboardFlags = 0x17 };
enum { kVideoBios = 0x10, kGetVideoMode = 0x0F, kMonoMode = 7, kScrollLock = 0x10 };

// The mode the video BIOS reports (interrupt 0x10, function 0x0F).
int LocalVideoMode() {
  HostRegisters registers = {};
  registers.ax = kGetVideoMode << 8;
  HostInterrupt(kVideoBios, &registers);
  return registers.ax & 0xff;
}

// Cells per row in the current text mode; 0 outside the text modes.
int LocalScreenColumns() {
  switch (LocalVideoMode()) {
    case 0:
    case 1: return 40;
    case 2:
    case 3:
    case 7: return 80;
    default: return 0;
  }
}

// Format a text and store it cell by cell from (row, column) on, all in one
// attribute; no character is interpreted and the cursor stays where it is.
void LocalWriteAt(int row, int column, int foreground, int background, const char *format, ...) {
  int columns = LocalScreenColumns();
  int mode = LocalVideoMode();
  uint8_t attribute = (uint8_t)(background * 16 + foreground);
  uint16_t segment = mode == kMonoMode ? kMonoText : kColorText;
  unsigned offset = (unsigned)((row * columns + column) * 2);
  char text[256];
  va_list args;
  va_start(args, format);
  HostFormatV(text, sizeof text, format, args);
  va_end(args);
  for (const char *p = text; *p; ++p, offset += 2) {
    HostPoke(segment, (uint16_t)offset, (uint8_t)*p);
    HostPoke(segment, (uint16_t)(offset + 1), attribute);
  }
}

// Whether the local keyboard's Scroll Lock is on (bit 4 of the BIOS keyboard flags).
bool ScrollLockOn() {
  unsigned flags = HostPeek(kBiosData, kKeyboardFlags) | (unsigned)HostPeek(kBiosData, kKeyboardFlags + 1) << 8;
  return (flags & kScrollLock) != 0;
}
