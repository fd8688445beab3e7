#ifndef TEV_TESTS_SUPPORT_IN_CHILD_H
#define TEV_TESTS_SUPPORT_IN_CHILD_H

#include <sys/wait.h>
#include <unistd.h>

#include "tests/core/support/hang_bound.h"

namespace tev::testing {

// Runs `check` in a forked child, which an alarm ends should it hang, and returns its exit
// status: 0 when `check` held, -1 when the child could not be waited for.
template <class Check>
int in_child(Check check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(static_cast<unsigned>(kHangBound.count()));
    ::_exit(check() ? 0 : 1);
  }
  int status = -1;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_IN_CHILD_H
