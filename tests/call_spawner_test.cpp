// The board's fork server on its own: orders in, call processes out, and
// every call's start reported before its end, whatever else comes over
// the control socket.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "platform/board/call_spawner.h"

namespace {
using platform::CallSpawner;
using platform::SpawnOrder;
using platform::SpawnReport;

// The next report within ms, or nothing.
std::optional<SpawnReport> next_report(CallSpawner &spawner, int ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto r = spawner.next_report()) return r;
    if (spawner.gone()) return std::nullopt;
    pollfd p{spawner.fd(), POLLIN, 0};
    ::poll(&p, 1, 50);
  }
  return std::nullopt;
}

// A call that writes its node on its link and, when it has one, on the caller's line, and exits with its node.
void echo_node(const SpawnOrder &order, int caller_fd, int link_fd) {
  std::string text = "node " + std::to_string(order.node);
  for (int fd : {link_fd, caller_fd})
    if (fd >= 0 && ::write(fd, text.data(), text.size()) < 0) _exit(99);
  _exit(order.node);
}

// What is readable on fd within a second.
std::string read_some(int fd) {
  pollfd p{fd, POLLIN, 0};
  char buffer[64];
  if (::poll(&p, 1, 1000) <= 0) return "";
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

struct Pair {
  int ends[2] = {-1, -1};
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~Pair() {
    for (int fd : ends)
      if (fd >= 0) ::close(fd);
  }
};

TEST(CallSpawner, EachCallStartsThenEndsWithItsStatusAndGetsItsDescriptors) {
  auto spawner = CallSpawner::start([](int) {}, echo_node);
  ASSERT_TRUE(spawner);
  constexpr int kCalls = 20;
  std::map<int, Pair> links, callers;
  for (int node = 1; node <= kCalls; ++node) {
    // Every other call is a local login: no caller's connection goes over.
    int caller = node % 2 ? callers[node].ends[1] : -1;
    ASSERT_TRUE(spawner->order({node, 0, static_cast<uint64_t>(100 + node), 0, 0}, caller, links[node].ends[1], -1));
    ::close(links[node].ends[1]);
    links[node].ends[1] = -1;
    if (caller >= 0) {
      ::close(caller);
      callers[node].ends[1] = -1;
    }
  }
  std::map<int, pid_t> started;
  int ended = 0;
  while (ended < kCalls) {
    std::optional<SpawnReport> r = next_report(*spawner);
    ASSERT_TRUE(r) << ended << " calls ended";
    ASSERT_GE(r->node, 1);
    ASSERT_LE(r->node, kCalls);
    EXPECT_EQ(r->serial, static_cast<uint64_t>(100 + r->node));
    if (r->kind == SpawnReport::Started) {
      EXPECT_GT(r->pid, 0);
      EXPECT_TRUE(started.emplace(r->node, r->pid).second) << "node " << r->node << " started twice";
      continue;
    }
    ASSERT_EQ(r->kind, SpawnReport::Ended);
    ASSERT_TRUE(started.count(r->node)) << "node " << r->node << " ended before it started";
    EXPECT_EQ(r->pid, started[r->node]);
    EXPECT_TRUE(WIFEXITED(r->status) && WEXITSTATUS(r->status) == r->node) << "status " << r->status;
    ++ended;
  }
  for (int node = 1; node <= kCalls; ++node) {
    EXPECT_EQ(read_some(links[node].ends[0]), "node " + std::to_string(node));
    if (node % 2) {
      EXPECT_EQ(read_some(callers[node].ends[0]), "node " + std::to_string(node));
    }
  }
}

// Bytes that are no order (a short message, one with descriptors, one too
// long) are dropped with their descriptors, and the next order is served.
TEST(CallSpawner, WhatIsNoOrderIsDroppedAndTheNextOrderServed) {
  auto spawner = CallSpawner::start([](int) {}, echo_node);
  ASSERT_TRUE(spawner);
  Pair stray;
  const std::string too_long(sizeof(SpawnOrder) + 5, 'x');
  EXPECT_EQ(::send(spawner->fd(), "abc", 3, 0), 3);
  EXPECT_EQ(::send(spawner->fd(), too_long.data(), too_long.size(), 0), static_cast<ssize_t>(too_long.size()));
  EXPECT_TRUE(spawner->order({0, 0, 0, 0, 0}, -1, stray.ends[1], -1)) << "the spawner forks what it is told";
  ::close(stray.ends[1]);
  stray.ends[1] = -1;
  auto r = next_report(*spawner);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, SpawnReport::Started);
  r = next_report(*spawner);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, SpawnReport::Ended);
  Pair link;
  ASSERT_TRUE(spawner->order({7, 0, 1, 0, 0}, -1, link.ends[1], -1));
  ::close(link.ends[1]);
  link.ends[1] = -1;
  r = next_report(*spawner);
  ASSERT_TRUE(r && r->kind == SpawnReport::Started && r->node == 7);
  EXPECT_EQ(read_some(link.ends[0]), "node 7");
}

// The board's end closing ends the spawner, while the calls it forked go on.
TEST(CallSpawner, EndsWithTheBoardsEndAndLeavesItsCallsRunning) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);  // the orphaned call is the test's to reap, as it is the board's
  auto spawner = CallSpawner::start([](int) {}, [](const SpawnOrder &, int, int link_fd) {
    char byte;
    while (::read(link_fd, &byte, 1) > 0) {
    }
    _exit(0);  // once the test closes its end of the link
  });
  ASSERT_TRUE(spawner);
  Pair link;
  ASSERT_TRUE(spawner->order({1, 0, 1, 0, 0}, -1, link.ends[1], -1));
  ::close(link.ends[1]);
  link.ends[1] = -1;
  auto started = next_report(*spawner);
  ASSERT_TRUE(started && started->kind == SpawnReport::Started);
  pid_t spawner_pid = spawner->pid();
  spawner.reset();
  int status = 0;
  EXPECT_EQ(waitpid(spawner_pid, &status, 0), spawner_pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(::kill(started->pid, 0), 0) << "the call goes on";
  ::close(link.ends[0]);
  link.ends[0] = -1;
  pid_t reaped = 0;
  for (int waited = 0; waited < 5000 && reaped == 0; waited += 20) {
    reaped = waitpid(started->pid, &status, WNOHANG);
    if (reaped == 0) ::poll(nullptr, 0, 20);
  }
  EXPECT_EQ(reaped, started->pid) << "and ends on its own";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
}  // namespace
