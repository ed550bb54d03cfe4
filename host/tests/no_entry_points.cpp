// A library that exports none of the engine's entry points: the host must refuse it.
#include <windows.h>

extern "C" __declspec(dllexport) int CorvaneSomethingElse()
{
    return 0;
}
