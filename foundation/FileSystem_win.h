// Windows-only companion of FileSystem.h: the UTF-16 form of a UTF-8 path
// for the wide system calls.
#pragma once

#include "foundation/StringBuilder.h"
#include "foundation/WideChar_win.h"

// The UTF-16 form of a UTF-8 path, sized to the path (on the heap, so a
// long path takes no unbounded stack); null when the path is null or empty
// or when the copy cannot be allocated.
class WidePath {
public:
    explicit WidePath(const char* path) { text.initUtf8(path); }
    const wchar_t* get() { return text.wide() ? asWinWide(text.wide()) : nullptr; }

private:
    UtfText text;
};
