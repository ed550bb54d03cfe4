// The program: a thin entry point on the application library.
#include "app.h"
#include "platform/hardening.h"

int main(int argc, char **argv)
{
    // First, before any file, setting or secret is read: no core dump, no same-user attach.
    corvane::hardenProcess();
    return corvane::runCorvane(argc, argv);
}
