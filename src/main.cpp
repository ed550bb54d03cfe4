// The program: a thin entry point on the application library.
#include "app.h"

int main(int argc, char **argv)
{
    return corvane::runCorvane(argc, argv);
}
