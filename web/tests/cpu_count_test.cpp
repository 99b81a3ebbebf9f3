// The CPUs a control group's quota allows, from the texts the kernel writes, and where the
// process's own group keeps them.
#include "web/cpu_count.hpp"

#include <gtest/gtest.h>

namespace {

using web::internal::cpu_cgroup_dirs;
using web::internal::cpus_of_cfs;
using web::internal::cpus_of_cpu_max;

// Checks how CPU limits are read from control group files, with the kernel's texts passed in as
// strings, so these cases do not depend on the machine's own groups. Quota and period become a CPU
// count, either from one line or from two separate texts, and the mount table together with the
// process's group list becomes the directories to look in. The last test alone asks the running
// system, and so checks a range instead of a fixed number.
TEST(CpuMax, GivesTheCpusTheQuotaAllowsRoundedUp) {
  struct Case {
    const char* text;
    // Empty both for "max" and for text that does not parse, including a zero quota or period, a
    // sign, an exponent or a second space between the numbers.
    std::optional<unsigned> cpus;
  };
  const Case cases[] = {
      {"max 100000\n", std::nullopt},
      {"200000 100000\n", 2},
      {"100000 100000", 1},
      {"150000 100000\n", 2},  // one and a half CPUs: two threads can use it all
      {"1000 100000\n", 1},    // a sliver still gets one thread
      {"400000 50000\n", 8},
      {"0 100000\n", std::nullopt},
      {"100000 0\n", std::nullopt},
      {"", std::nullopt},
      {"max", std::nullopt},
      {"200000", std::nullopt},
      {"-1 100000\n", std::nullopt},
      {"2e5 100000\n", std::nullopt},
      {"200000  100000\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cpus_of_cpu_max(c.text), c.cpus);
  }
}

// Here quota and period come as two texts, and -1 stands for no limit. The count is rounded up as
// well: 50000 of 100000 is half a CPU and gives 1.
TEST(CpuCfs, ReadsTheVersionOneQuota) {
  EXPECT_EQ(cpus_of_cfs("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(cpus_of_cfs("300000\n", "100000\n"), 3u);
  EXPECT_EQ(cpus_of_cfs("50000\n", "100000\n"), 1u);
  EXPECT_EQ(cpus_of_cfs("", "100000\n"), std::nullopt);
}

TEST(CpuCgroupDirs, FindsTheGroupAndTheGroupsAboveIt) {
  const char* unified =
      "22 1 0:21 / /proc rw - proc proc rw\n"
      "30 22 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
  // Both versions are mounted side by side here, so the version asked for decides which mount and
  // which group line count. The cpuset mount must not be mistaken for the one with the cpu
  // controller.
  const char* hybrid =
      "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
      "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
      "38 36 0:34 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n"
      "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";
  // A container that sees its own group as the mount's root.
  const char* bound = "50 40 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n";
  // The kernel writes a space in a mount point as the octal escape \040, which has to be turned
  // back before the path can be opened.
  const char* spaced = "30 22 0:26 / /mnt/my\\040groups rw - cgroup2 cgroup2 rw\n";
  struct Case {
    const char* mountinfo;
    const char* cgroup;
    int version;
    // Order matters: the process's own group first, then each parent up to the mount point. The
    // mount's root is cut from the group path, so with root /docker/abc the group
    // /docker/abc/inner becomes /sys/fs/cgroup/inner; a group outside that root, such as /other,
    // gives the mount point alone.
    std::vector<std::string> dirs;
  };
  const Case cases[] = {
      {unified,
       "0::/system.slice/lunch-menu.service\n",
       2,
       {"/sys/fs/cgroup/system.slice/lunch-menu.service", "/sys/fs/cgroup/system.slice",
        "/sys/fs/cgroup"}},
      {unified, "0::/\n", 2, {"/sys/fs/cgroup"}},
      {unified, "0::/\n", 1, {}},
      {hybrid,
       "3:cpuset:/\n2:cpu,cpuacct:/user/7\n0::/user/7\n",
       1,
       {"/sys/fs/cgroup/cpu,cpuacct/user/7", "/sys/fs/cgroup/cpu,cpuacct/user",
        "/sys/fs/cgroup/cpu,cpuacct"}},
      {hybrid,
       "3:cpuset:/\n2:cpu,cpuacct:/user/7\n0::/user/7\n",
       2,
       {"/sys/fs/cgroup/unified/user/7", "/sys/fs/cgroup/unified/user", "/sys/fs/cgroup/unified"}},
      {hybrid, "3:cpuset:/\n", 1, {}},
      {bound, "0::/docker/abc\n", 2, {"/sys/fs/cgroup"}},
      {bound, "0::/docker/abc/inner\n", 2, {"/sys/fs/cgroup/inner", "/sys/fs/cgroup"}},
      {bound, "0::/other\n", 2, {"/sys/fs/cgroup"}},
      {spaced, "0::/a\n", 2, {"/mnt/my groups/a", "/mnt/my groups"}},
      {"", "0::/\n", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mountinfo) + c.cgroup);
    EXPECT_EQ(cpu_cgroup_dirs(c.mountinfo, c.cgroup, c.version), c.dirs);
  }
}

TEST(UsableCpus, IsAtLeastOneAndWithinTheAffinityMask) {
  cpu_set_t set;
  // Pid 0 means the calling thread. A failure ends the test here, since the set would then hold
  // nothing to compare with.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const unsigned cpus = web::internal::usable_cpus();
  EXPECT_GE(cpus, 1u);
  EXPECT_LE(cpus, unsigned(CPU_COUNT(&set)));
}

}  // namespace
