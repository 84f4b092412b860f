#pragma once
// How many processors this process may keep busy: those it may run on, no more than the CPU
// quota of its control group and the groups above it allows.

#include <optional>
#include <string>

namespace tamblewick {

// The processors of sched_getaffinity, capped by every cgroup v2 cpu.max on the way from the
// process's group to the root (a quota rounded up to whole processors); at least 1.
int usableProcessors();

// For tests: the whole processors a cpu.max text allows ("150000 100000" is 2; "max 100000" and
// anything unreadable, none).
std::optional<int> processorsOfQuota(const std::string& cpuMax);

// For tests: the cap of the groups from the cgroup v2 `path` (as /proc/self/cgroup names it, "/a/b")
// up to the root, under the cgroup file system mounted at `root`.
std::optional<int> quotaOfGroups(const std::string& root, const std::string& path);

} // namespace tamblewick
