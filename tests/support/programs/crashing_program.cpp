// A program that crashes (an unhandled access violation) after a line of
// output: the test runner must count its run as failed, whatever exit code
// Wine's debugger leaves it.
#include <cstdio>

int main()
{
    std::puts("crashing_program: about to crash");
    std::fflush(stdout);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
