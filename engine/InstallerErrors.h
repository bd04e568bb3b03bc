// The errors that the engine throws deep inside an operation. The operation
// that owns the step catches them, logs the text and turns it into its
// result; a NonFatalError is logged as a warning and does not fail it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "foundation/Compiler.h"

class GenericError {
public:
    static constexpr int32_t TextSize = 4096;  // at most 4095 characters

    // printf-style; a longer text is cut to 4095 characters.
    explicit GenericError(const char* format, ...) noexcept PRINTF_LIKE(2, 3);
    GenericError(const GenericError& other) noexcept;
    GenericError& operator=(const GenericError& other) noexcept;
    virtual ~GenericError();

    virtual const char* what() const noexcept { return text; }

protected:
    GenericError() noexcept { text[0] = 0; }
    void format(const char* format, va_list arguments) noexcept PRINTF_LIKE(2, 0);

private:
    char text[TextSize];
};

class InstallerError : public GenericError {
public:
    explicit InstallerError(const char* format, ...) noexcept PRINTF_LIKE(2, 3);
};

class NonFatalError : public GenericError {
public:
    explicit NonFatalError(const char* format, ...) noexcept PRINTF_LIKE(2, 3);
};

// The C run-time's text for an error number, for the messages of failed
// file operations; "<unknown>" for 0 or a number it has no text for.
inline const char* runtimeErrorText(int code)
{
    const char* text = code != 0 ? strerror(code) : nullptr;
    return text != nullptr && text[0] != 0 ? text : "<unknown>";
}
