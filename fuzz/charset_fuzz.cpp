// UTF-8 and code page 437: a text of code page 437 made UTF-8 must come back
// byte for byte when a UTF-8 terminal types it, and the glyph table must be
// one to one. Any bytes decoded as UTF-8 give only keys that CP437 can show.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_board.h"
#include "platform/terminal/caller_input.h"
#include "platform/terminal/cp437.h"

namespace {
// The keys a caller's bytes make, all at once and then a quiet line.
std::string keys_of(std::string_view bytes, platform::Charset charset) {
  platform::CallerInput input(charset);
  input.feed(bytes);
  input.idle();
  std::string keys;
  while (input.has_key()) keys += static_cast<char>(input.pop_key());
  return keys;
}

// Printable letters, and what only a CP437 terminal has: the bytes a caller types the same either way.
bool typed_alike(unsigned char b) { return (b >= 0x20 && b < 0x7f) || b >= 0x80; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes = fuzz::text_of(data, size);

  // Every printable byte's glyph leads back to that byte (the glyphs of
  // control bytes are shown, never typed: they lead nowhere).
  for (unsigned char b : bytes) {
    if (b < 0x20 || b == 0x7f) continue;
    FUZZ_CHECK(platform::cp437_from_unicode(platform::cp437_glyph(b)) == b);
  }

  // A CP437 text typed on a UTF-8 terminal gives the same keys as on a CP437 one.
  std::string typed;
  for (unsigned char b : bytes)
    if (typed_alike(b)) typed += static_cast<char>(b);
  std::string utf8 = platform::cp437_to_utf8(typed);
  FUZZ_CHECK(keys_of(utf8, platform::Charset::Utf8) == keys_of(typed, platform::Charset::Cp437));

  // Any bytes on a UTF-8 terminal: each key is a byte whose glyph is a real character.
  for (unsigned char key : keys_of(bytes, platform::Charset::Utf8)) FUZZ_CHECK(key != 0);

  // The UTF-8 form of any CP437 text is well formed and decodes to one glyph a byte.
  std::string all = platform::cp437_to_utf8(bytes);
  size_t glyphs = 0;
  for (size_t i = 0; i < all.size(); ++glyphs) {
    unsigned char lead = static_cast<unsigned char>(all[i]);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    FUZZ_CHECK(length > 0 && i + length <= all.size());
    for (size_t k = 1; k < length; ++k) FUZZ_CHECK((static_cast<unsigned char>(all[i + k]) & 0xC0) == 0x80);
    i += length;
  }
  FUZZ_CHECK(glyphs == bytes.size());
  return 0;
}
