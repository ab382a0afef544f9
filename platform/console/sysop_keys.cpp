// Alt key scan codes.
#include "platform/console/sysop_keys.h"

#include <cctype>
#include <cstring>

namespace platform {
namespace {
// Scan codes of A..Z.
constexpr int kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
}  // namespace

// Alt-letter and Alt-digit codes.
int alt_key_code(char key) {
  int c = std::toupper(static_cast<unsigned char>(key));
  if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'] << 8;
  if (c >= '1' && c <= '9') return (0x78 + c - '1') << 8;
  if (c == '0') return 0x81 << 8;
  return 0;
}

// The key of an Alt code.
char alt_key_letter(int code) {
  for (int i = 0; i < 26; ++i)
    if (kLetterScan[i] << 8 == code) return static_cast<char>('A' + i);
  for (char d = '0'; d <= '9'; ++d)
    if (alt_key_code(d) == code) return d;
  return 0;
}

}  // namespace platform
