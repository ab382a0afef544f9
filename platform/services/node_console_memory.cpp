// The PC side of the local console as modules reach it: the video BIOS's
// mode, the text screen's memory and the keyboard flags (Scroll Lock).
#include "platform/services/node.h"

namespace platform {
namespace {
constexpr uint16_t kColorSegment = 0xB800, kMonoSegment = 0xB000, kBiosSegment = 0x40;
constexpr uint16_t kKeyboardFlags = 0x17;
constexpr uint8_t kScrollLockBit = 0x10;
}  // namespace

// The video BIOS's get-mode function; other interrupts do nothing here.
void Node::interrupt(int number, HostRegisters *registers) {
  if (number != 0x10 || !registers || (registers->ax >> 8) != 0x0F) return;
  int mode = setup_.video_mode & 0xff;
  int columns = mode <= 1 ? 40 : 80;
  registers->ax = static_cast<uint16_t>((columns << 8) | mode);
  registers->bx &= 0x00ff;
}

// Read the local console's memory: the text screen and the keyboard flags.
uint8_t Node::peek(uint16_t segment, uint16_t offset) {
  uint16_t video = setup_.video_mode == 7 ? kMonoSegment : kColorSegment;
  if (segment == kBiosSegment && offset == kKeyboardFlags) return scroll_lock_ ? kScrollLockBit : 0;
  if (segment == video && offset < kColumns * kRows * 2) {
    const Cell &cell = local_.at((offset / 2) % kColumns, (offset / 2) / kColumns);
    return offset % 2 ? cell.attr : cell.ch;
  }
  return 0;
}

// Write the local screen's memory; the caller never sees it.
void Node::poke(uint16_t segment, uint16_t offset, uint8_t value) {
  uint16_t video = setup_.video_mode == 7 ? kMonoSegment : kColorSegment;
  if (segment != video || offset >= kColumns * kRows * 2) return;
  int index = offset / 2;
  Cell cell = local_.at(index % kColumns, index / kColumns);
  if (offset % 2)
    cell.attr = value;
  else
    cell.ch = value;
  local_.poke(index, cell.ch, cell.attr);
  local_box_up_ = true;
}

}  // namespace platform
