// How many CPUs the process may use: the CPUs its affinity mask allows, and no more than its
// control group's CPU quota lets it keep busy. The server runs one I/O thread per such CPU.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web::internal {

// The CPUs a cgroup v2 "cpu.max" allows ("QUOTA PERIOD" in microseconds, or "max PERIOD"),
// rounded up so that the whole quota can be used; nullopt for no limit or a text it cannot
// read.
std::optional<unsigned> cpus_of_cpu_max(std::string_view text);

// The same for cgroup v1's cpu.cfs_quota_us (-1 for no limit) and cpu.cfs_period_us.
std::optional<unsigned> cpus_of_cfs(std::string_view quota, std::string_view period);

// Where the CPU controller's files of the process's own control group are, and of every
// group above it up to the mount's root (their quotas bind the process too), given the texts
// of /proc/self/mountinfo and /proc/self/cgroup. `version` is 2 for the unified hierarchy
// (cpu.max), 1 for the v1 hierarchy that holds the cpu controller (cpu.cfs_*).
std::vector<std::string> cpu_cgroup_dirs(std::string_view mountinfo, std::string_view cgroup,
                                         int version);

// The smallest quota of the process's control groups, v2 and v1, in CPUs; nullopt when none
// is set (or none can be read).
std::optional<unsigned> cgroup_cpu_limit();

// The CPUs of the affinity mask, at most the cgroup limit, at least one.
unsigned usable_cpus();

}  // namespace web::internal
