// Compiler annotations shared by the whole code base.
#pragma once

// Lets the compiler check printf-style format strings against their
// arguments (mingw's C++ mode formats with the C99 rules, as glibc does).
#if defined(__GNUC__)
#define PRINTF_LIKE(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define PRINTF_LIKE(formatIndex, firstArgument)
#endif
