#pragma once
// Process hardening at start, before anything secret is read: no core file or crash dump of
// this process is written, and on Linux other processes of the same user can no longer attach
// to it (ptrace) or read its memory through /proc.

namespace corvane {

// Linux: not dumpable (which also ends same-user ptrace and /proc/<pid>/mem reads) and a core
// size limit of 0. Windows: no error report window and no crash dump by the error reporting.
// Failures are logged; the program runs on.
void hardenProcess();

} // namespace corvane
