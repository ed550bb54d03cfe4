// The start-up hardening, in a child process (the test program itself stays dumpable: other
// tests read their own memory).
#include "platform/hardening.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

using namespace corvane;

namespace {
// Runs `fn` in a forked child and returns its wait status.
template <typename F>
int inChild(F fn)
{
    const pid_t pid = fork();
    if (pid == 0)
        std::_Exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}
} // namespace

TEST(Hardening, TheProcessIsNotDumpableAndWritesNoCore)
{
    const int status = inChild([] {
                  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
                  setrlimit(RLIMIT_CORE, &unlimited); // as `prlimit --core=unlimited` would
                  hardenProcess();
                  rlimit core{};
                  getrlimit(RLIMIT_CORE, &core);
                  if (prctl(PR_GET_DUMPABLE) != 0)
                      return 1;
                  if (core.rlim_cur != 0 || core.rlim_max != 0)
                      return 2;
                  // The hard limit is 0 too: the process cannot raise it again.
                  const rlimit again{RLIM_INFINITY, RLIM_INFINITY};
                  return setrlimit(RLIMIT_CORE, &again) == 0 ? 3 : 0;
              });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A crash after the hardening leaves no core file in the working folder, with the limit
// raised beforehand.
TEST(Hardening, ACrashLeavesNoCoreFile)
{
    const auto dir = std::filesystem::temp_directory_path() / ("corvane-core-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const int status = inChild([&dir] {
        if (chdir(dir.c_str()) != 0)
            return 9;
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &unlimited);
        hardenProcess();
        std::signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
        return 8;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}
