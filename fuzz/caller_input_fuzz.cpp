// The key normaliser: any bytes, cut anywhere, in either character set, with
// quiet times between the pieces. Whatever comes in, the keys that come out
// are single bytes a module can take (no NUL, no code beyond 255), and an Esc
// key only ever stands for an Esc byte that came in.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_board.h"
#include "platform/terminal/caller_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // First byte: the character set, and the size of the pieces the line delivers.
  platform::Charset charset = data[0] & 1 ? platform::Charset::Cp437 : platform::Charset::Utf8;
  size_t piece = 1 + (data[0] >> 1);
  data += 1, size -= 1;
  bool esc_in = std::memchr(data, 0x1b, size) != nullptr;
  platform::CallerInput input(charset);
  size_t keys = 0;
  for (size_t at = 0, n = 0; at < size; at += piece, ++n) {
    input.feed(fuzz::text_of(data + at, std::min(piece, size - at)));
    if (n % 2) input.idle();  // every other piece comes after a quiet time
    while (input.has_key()) {
      int key = input.pop_key();
      FUZZ_CHECK(key > 0 && key <= 255);
      FUZZ_CHECK(key != 27 || esc_in);
      ++keys;
    }
  }
  input.idle();
  while (input.has_key()) {
    int key = input.pop_key();
    FUZZ_CHECK(key > 0 && key <= 255);
    ++keys;
  }
  // No byte makes more than one key.
  FUZZ_CHECK(keys <= size);
  return 0;
}
