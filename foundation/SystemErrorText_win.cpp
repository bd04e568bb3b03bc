/*
 * Fetches the text as UTF-16, turns it into UTF-8 and puts it behind the number in a
 * StringBuilder. Lookup failures are not reported: the caller then gets the number alone.
 */
#include "foundation/SystemErrorText.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string.h>

#include "foundation/StringBuilder.h"
#include "foundation/TextCodec.h"
#include "foundation/WideChar_win.h"

RefString errnoText(int code)
{
    StringBuilder text;
    text.initWithBlock(128, 0.0f);
    text.appendFormat("(%i) ", code);
    if (code != 0) {
        wchar_t wide[128];
        wide[0] = L'\0';
        if (_wcserror_s(wide, 128, code) != 0) wide[0] = L'\0';
        wide[127] = L'\0';
        char narrow[128];
        int32_t n = utf16ToUtf8(asWChar16(wide), narrow, static_cast<int32_t>(sizeof narrow));
        // The converter stops while one more byte still fits, so n is at most 127 here and a long
        // text is cut after a whole sequence.
        narrow[n >= 0 && n < static_cast<int32_t>(sizeof narrow) ? n : sizeof narrow - 1] = '\0';
        text.append(narrow);
    }
    return text.toRefString();
}

RefString win32ErrorText(unsigned long code)
{
    if (code == 0) return RefString();
    StringBuilder text;
    text.initWithBlock(256, 0.0f);
    text.appendFormat("(%lu) ", code);
    wchar_t* message = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, static_cast<DWORD>(code), 1033, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    if (n != 0 && message) {
        UtfText converted;
        converted.initWide(asWChar16(message));
        text.append(converted.utf8());
    }
    // FormatMessageW allocated this buffer itself, so it goes back through LocalFree once
    // converted.
    if (message) LocalFree(message);
    return text.toRefString();
}
