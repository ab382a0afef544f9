// The console socket's gate: peer credentials against the board's user and group.
#include "platform/console/console_gate.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {
// The supplementary groups of the peer's process; nothing when the kernel
// cannot tell (before Linux 4.13), in which case unsupported is set.
std::vector<gid_t> peer_groups(int fd, bool &unsupported) {
  std::vector<gid_t> groups(64);
  for (;;) {
    socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
      groups.resize(size / sizeof(gid_t));
      return groups;
    }
    if (errno != ERANGE || size <= groups.size() * sizeof(gid_t)) break;
    groups.resize(size / sizeof(gid_t));
  }
  unsupported = errno == ENOPROTOOPT;
  return {};
}

// Whether the account of uid is a member of gid by the group database.
bool listed_member(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  passwd pw{}, *pw_found = nullptr;
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &pw_found) != 0 || !pw_found) return false;
  if (pw.pw_gid == gid) return true;
  std::string name = pw.pw_name;
  std::vector<char> group_buffer(65536);
  struct group gr {}, *gr_found = nullptr;
  if (getgrgid_r(gid, &gr, group_buffer.data(), group_buffer.size(), &gr_found) != 0 || !gr_found) return false;
  for (char **member = gr.gr_mem; member && *member; ++member)
    if (name == *member) return true;
  return false;
}
}  // namespace

// The owner, and the process's group when the folder is that group's to enter.
ConsoleGate console_gate(const std::filesystem::path &sysdir) {
  ConsoleGate gate;
  gate.owner = geteuid();
  struct stat st {};
  if (::stat(sysdir.c_str(), &st) == 0 && st.st_gid == getegid() && (st.st_mode & S_IXGRP)) gate.group = st.st_gid;
  return gate;
}

// SO_PEERCRED's user and group, then the peer's supplementary groups (or the
// group's member list where the kernel does not tell them).
bool console_peer_admitted(int fd, const ConsoleGate &gate, std::string &who) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    who = "unknown user";
    return false;
  }
  who = "user " + std::to_string(peer.uid);
  if (peer.uid == gate.owner) return true;
  if (!gate.group) return false;
  if (peer.gid == *gate.group) return true;
  bool unsupported = false;
  std::vector<gid_t> groups = peer_groups(fd, unsupported);
  if (unsupported) return listed_member(peer.uid, *gate.group);
  return std::find(groups.begin(), groups.end(), *gate.group) != groups.end();
}

}  // namespace platform
