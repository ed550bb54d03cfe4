#include "platform/hardening.h"

#include "core/base/log.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

namespace corvane {

namespace {
[[maybe_unused]] void logFailure(const char *what)
{
    logLine(std::string("hardening: ") + what + " failed: " + std::strerror(errno));
}
} // namespace

void hardenProcess()
{
#if defined(_WIN32)
    // Without the fault window, error reporting does not collect a dump of the process on a
    // crash; SEM_FAILCRITICALERRORS keeps the system's own error boxes away too.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#else
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0)
        logFailure("core size limit");
#if defined(__linux__)
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        logFailure("PR_SET_DUMPABLE");
#endif
#endif
}

} // namespace corvane
