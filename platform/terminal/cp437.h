// The console's code page 437 and its Unicode glyphs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Unicode code point of the glyph a PC shows for byte b (0 shows as blank).
char32_t cp437_glyph(uint8_t b);
// Append the UTF-8 form of a code point.
void utf8_append(std::string &out, char32_t cp);
// The byte whose glyph is cp, or -1 when code page 437 has none.
int cp437_from_unicode(char32_t cp);
// A text of code page 437 bytes as UTF-8, line feeds kept.
std::string cp437_to_utf8(std::string_view text);

}  // namespace platform
