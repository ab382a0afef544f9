// Signals a process waits for in its poll loop (a stop asked by SIGTERM, a
// child that ended): the handler only notes the signal and writes a byte to
// a pipe the loop polls, the self-pipe way. One set per process.
#pragma once
#include <initializer_list>

namespace platform {

// Catch these signals: each of stopping asks the process to stop, each of
// waking only wakes the loop. restart: interrupted reads and writes go on.
// A closed socket is an error of the write, never the process's end.
void catch_wake_signals(std::initializer_list<int> stopping, std::initializer_list<int> waking = {},
                        bool restart = false);
// Catch a signal that asks to read files again (SIGHUP of a service): it
// wakes the loop, and take_reload_signal() tells that it came.
void catch_reload_signal(int signal_number);
// Whether a reload was asked since the last call.
bool take_reload_signal();
// Whether a stopping signal came.
bool stop_signalled();
// The first stopping signal that came (a hang-up and a kill end a call apart); 0 when none.
int stop_signal();
// The pipe's end to poll; -1 when it could not be made.
int wake_signal_fd();
// Empty the pipe once the loop has woken.
void drain_wake_signals();
// In a forked child: the parent's handlers go back to the defaults and its
// pipe is closed, so that the child may catch its own.
void forget_wake_signals();

}  // namespace platform
