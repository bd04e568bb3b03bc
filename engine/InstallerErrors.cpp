// The errors thrown inside an engine operation: their formatted text and
// copies of it.
#include "engine/InstallerErrors.h"

#include <cstdio>
#include <cstring>

// Formats printf-style messages into a buffer inside the error object, so copying an error
// allocates nothing for its text. The variadic constructors all hand their arguments to one shared
// format method.
GenericError::GenericError(const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    this->format(format, arguments);
    va_end(arguments);
}

GenericError::GenericError(const GenericError& other) noexcept
{
    memcpy(text, other.text, sizeof(text));
}

GenericError& GenericError::operator=(const GenericError& other) noexcept
{
    if (this != &other) memcpy(text, other.text, sizeof(text));
    return *this;
}

GenericError::~GenericError()
{}

void GenericError::format(const char* format, va_list arguments) noexcept
{
    // Comes first so that a null format leaves an empty text, not an uninitialised buffer.
    text[0] = 0;
    if (format == nullptr) return;
    // Negative means the formatting failed, so partial text is dropped; a 5000-character message
    // returns 5000 and keeps its first 4095.
    if (vsnprintf(text, sizeof(text), format, arguments) < 0) text[0] = 0;
    text[TextSize - 1] = 0;
}

InstallerError::InstallerError(const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    // A variadic list cannot be passed on to the base's variadic constructor, so the text is
    // filled in here.
    this->format(format, arguments);
    va_end(arguments);
}

NonFatalError::NonFatalError(const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    this->format(format, arguments);
    va_end(arguments);
}
