// What the board reads from a spawner: any messages (each piece of the
// input, its first byte giving its length) over a real control socket,
// through the report reader. A report it hands on is of a known kind; a
// message that is no report ends the spawner's socket, never the board.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>

#include "fuzz/fuzz_board.h"
#include "platform/board/call_spawner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  platform::CallSpawner spawner(pair[0], 0);
  for (size_t at = 0; at < size;) {
    size_t length = std::min<size_t>(data[at] % 64, size - at - 1);
    ++at;
    if (::send(pair[1], data + at, length, MSG_DONTWAIT) < 0) break;
    at += length;
  }
  ::close(pair[1]);
  while (auto report = spawner.next_report())
    FUZZ_CHECK(report->kind == platform::SpawnReport::Started || report->kind == platform::SpawnReport::Ended);
  FUZZ_CHECK(spawner.gone());  // the socket closed: the spawner is gone
  return 0;
}
