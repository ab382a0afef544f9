// Processes as /proc tells them.
#include "bench/proc_tree.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace bench {

namespace {
// Every process's parent, from one walk of /proc.
std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> out;
  DIR *proc = opendir("/proc");
  while (dirent *e = proc ? readdir(proc) : nullptr) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2) out.emplace(ppid, pid);
  }
  if (proc) closedir(proc);
  return out;
}

}  // namespace

// Resident and proportional memory of a process in kB.
std::pair<long, long> memory_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0, rss = -1, pss = -1;
  std::string unit;
  while (in >> key) {
    if (key == "Rss:" && in >> value >> unit) rss = value;
    else if (key == "Pss:" && in >> value >> unit) pss = value;
    else in.ignore(1 << 20, '\n');
  }
  return {rss, pss};
}

// Private_Dirty of the process's rollup.
long private_dirty_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key, unit;
  long value = 0;
  while (in >> key) {
    if (key == "Private_Dirty:" && in >> value >> unit) return value;
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

// The children of a process.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  auto all = children_by_parent();
  for (auto [at, end] = all.equal_range(parent); at != end; ++at) out.push_back(at->second);
  return out;
}

// A process and all it started, and what they started.
std::vector<pid_t> tree_of(pid_t root) {
  auto all = children_by_parent();
  std::vector<pid_t> out{root};
  for (size_t i = 0; i < out.size(); ++i)
    for (auto [at, end] = all.equal_range(out[i]); at != end; ++at) out.push_back(at->second);
  return out;
}

// The CPU time a process has used, all its threads together (the browser's
// gateway runs its service loop on a thread of its own), in milliseconds: the
// scheduler's own count, finer than the clock ticks of /proc/PID/stat; 0 once
// it is gone.
double cpu_ms(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *dir = opendir(tasks.c_str());
  double ns_total = 0;
  while (dirent *e = dir ? readdir(dir) : nullptr) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (in >> ns) ns_total += ns;
  }
  if (dir) closedir(dir);
  return ns_total / 1e6;
}


}  // namespace bench
