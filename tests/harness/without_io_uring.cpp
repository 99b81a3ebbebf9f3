// Runs a program where io_uring cannot be set up, as in a container whose system-call filter
// refuses it: a seccomp filter, kept across exec, fails io_uring_setup with ENOSYS. Every other
// call passes.
//   without_io_uring PROGRAM [ARGS...]
// Built with WRAPPED_PROGRAM defined, it runs that program with its own arguments instead, so
// it can stand wherever the program's path is expected.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iterator>

namespace {

bool refuse_io_uring() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),  // another ABI: left alone
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef WRAPPED_PROGRAM
  const char* program = WRAPPED_PROGRAM;
  char** args = argv;
  args[0] = const_cast<char*>(program);
#else
  if (argc < 2) {
    fprintf(stderr, "usage: without_io_uring PROGRAM [ARGS...]\n");
    return 2;
  }
  const char* program = argv[1];
  char** args = argv + 1;
#endif
  (void)argc;
  if (!refuse_io_uring()) {
    fprintf(stderr, "without_io_uring: seccomp: %s\n", strerror(errno));
    return 1;
  }
  execv(program, args);
  fprintf(stderr, "without_io_uring: %s: %s\n", program, strerror(errno));
  return 127;
}
