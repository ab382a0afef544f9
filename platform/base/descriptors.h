// Descriptors between the board's processes. What a process forked to
// become something else (an alert command, the browser's gateway, a
// spawner) lets go of: every descriptor it inherited but the one it keeps,
// so that no caller's connection, console or listening socket of the board
// lives on in it. And descriptors handed from one process to another over
// a local socket (SCM_RIGHTS), each with a message of a fixed size.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <span>
#include <vector>

namespace platform {

// Close every descriptor from first on except keep (-1: keep none).
void close_from(int first, int keep);
// The same keeping several descriptors.
void close_all_but(int first, std::vector<int> keep);

// The most descriptors one message carries.
constexpr size_t kMostPassedFds = 3;

// One message and its descriptors (at most kMostPassedFds); false when it
// could not go. flags go to sendmsg (MSG_NOSIGNAL is always added).
bool send_with_fds(int sock, const void *data, size_t size, std::span<const int> fds, int flags);

// One message of exactly size bytes and the descriptors that came with it
// (their count in count), without waiting; its length, 0 when the other end
// closed, -1 on an error (EPROTO: a message of another size, whose
// descriptors are closed, so that none is kept by mistake).
ssize_t receive_with_fds(int sock, void *data, size_t size, std::span<int, kMostPassedFds> fds, size_t &count);

}  // namespace platform
