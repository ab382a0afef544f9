// The PC keyboard's scan codes of the Alt keys, as handlers receive them.
#pragma once

namespace platform {

// Scan code * 256 of Alt and a letter or digit, or 0 when there is none.
int alt_key_code(char key);
// The letter of an Alt key code, or 0.
char alt_key_letter(int code);

}  // namespace platform
