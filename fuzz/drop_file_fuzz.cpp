// Drop files: any text another board might leave for a door, under the name
// DROP_FILE_NAME gives (one target per reader; none: the name says nothing
// and the shape decides). It is refused with a reason that names the form,
// or read into values the host's records hold:
// a name that fits and shows no control byte, a node and a screen length in
// range, a handle that is a descriptor's or none, no line speed for a local call.
#include <cstdint>

#include "fuzz/fuzz_board.h"
#include "platform/door/drop_file.h"

#ifndef DROP_FILE_NAME
#define DROP_FILE_NAME ""
#endif

namespace {
// A name the host may keep and show.
bool fits(const std::string &name, bool may_be_empty) {
  if (name.empty()) return may_be_empty;
  if (name.size() > platform::kDropNameLimit) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  platform::DropFileResult result = platform::parse_drop_file(fuzz::text_of(data, size), DROP_FILE_NAME);
  FUZZ_CHECK(result.file.has_value() == result.error.empty());
  if (!result.file) return 0;
  const platform::DropFile &d = *result.file;
  FUZZ_CHECK(fits(d.name, false));
  FUZZ_CHECK(fits(d.alias, true));
  FUZZ_CHECK(d.node >= 1 && d.node <= 999);
  FUZZ_CHECK(d.screen_length >= 0 && d.screen_length <= 255);
  FUZZ_CHECK((d.handle >= 0 || d.handle == platform::kNoDropHandle) && d.baud >= 0 && d.seconds_left >= 0 && d.seconds_left <= 24 * 3600);
  FUZZ_CHECK(d.comm != platform::DropFile::Comm::Local || d.baud == 0);
  return 0;
}
