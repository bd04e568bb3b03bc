// The portable part of InstallerFileUtils: texts, streams, whole-file
// reads, the program path.
#include "foundation/FileUtils.h"

#include <cctype>
#include <cstring>

#include "foundation/Memory.h"
#include "foundation/PStream.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

#ifndef BUILD_REVISION
#define BUILD_REVISION "00000000"
#endif

namespace {

// Static storage starts zeroed, so getExecutablePath gives the empty text until a path is stored.
// Callers get a pointer to this one buffer, so a later setExecutablePath changes the text they
// already hold.
char executablePath[InstallerFileUtils::PathBufferSize];

}  // namespace

namespace InstallerFileUtils {

ErrorChain* readStream(ErrorChain* error, PStream* stream, int64_t n, void* buffer)
{
    static const char* const Method = "InstallerFileUtils::readStream";
    ErrorChain::reset(error);
    if (!buffer || n < 1) return ErrorChain::make(error, Method, FileUtilsFailed, "Empty output buffer");
    // A null stream counts as open count 0 and so fails with the same message as a closed one.
    const int32_t openCount = stream ? stream->GetOpenCount() : 0;
    if (openCount <= 0)
        return ErrorChain::make(error, Method, FileUtilsFailed, "Data stream is not opened (%d)!", openCount);

    const int64_t PieceLimit = 0x7FFFFFFF;
    char* target = static_cast<char*>(buffer);
    int64_t left = n;
    while (left > 0) {
        // ReadBuffer takes a 32-bit length, so the 64-bit count is split. For n = 5000000000 the
        // pieces are 2147483647, 2147483647 and 705032706 bytes.
        const int32_t piece = static_cast<int32_t>(left > PieceLimit ? PieceLimit : left);
        // ReadBuffer fails when fewer bytes arrive than asked for.
        if (!stream->ReadBuffer(error, target, piece)->isEmpty()) return error;
        target += piece;
        left -= piece;
    }
    return error;
}

ErrorChain* readFileBuf(ErrorChain* error, const char* path, int64_t* size, char** buffer)
{
    static const char* const Method = "InstallerFileUtils::readFileBuf";
    ErrorChain::reset(error);
    if (!path || !*path)
        return ErrorChain::make(error, Method, FileUtilsFailed, "Invalid input arguments - empty file name!");

    PFileStream stream;
    // Flags 0: open an existing file only.
    if (!stream.OpenFile(error, path, PFileStream::AccessRead, PFileStream::ShareRead, 0)->isEmpty()) return error;
    const int64_t fileSize = stream.GetSize();
    if (fileSize < 0) {
        // Close reports into a chain of its own; error is filled only afterwards, with the failure
        // the caller should see.
        ErrorChain closeError;
        stream.Close(&closeError);
        return ErrorChain::make(error, Method, FileUtilsFailed, "Could not get the size of \"%s\"", path);
    }
    // The extra byte lets a text file be used as a C string. Data with zero bytes inside still
    // needs the returned size.
    char* data = static_cast<char*>(memAlloc(static_cast<size_t>(fileSize) + 1));
    if (!data) {
        ErrorChain closeError;
        stream.Close(&closeError);
        return ErrorChain::make(error, Method, FileUtilsNoMemory,
                                "Failed to allocate memory for file reading (%s, size: %lld)!",
                                fileErrorText(FileErrorNoMemory), static_cast<long long>(fileSize + 1));
    }
    readStream(error, &stream, fileSize, data);
    // The outcome of the read stays in error whatever Close reports, and a failed close after a
    // complete read does not fail the call.
    ErrorChain closeError;
    stream.Close(&closeError);
    if (!error->isEmpty()) {
        memFree(data);
        return error;
    }
    data[fileSize] = 0;
    // The outputs are written only from here on, when nothing can fail any more; this is what
    // leaves them untouched on failure.
    if (size) *size = fileSize;
    if (buffer) {
        // The caller's pointer must be initialised before the call, because its old value is
        // handed to memFree.
        memFree(*buffer);
        *buffer = data;
    } else {
        // Without a buffer the file is still read in full, so the call can serve to check that it
        // is readable and to get its size.
        memFree(data);
    }
    return error;
}

RefString& getCommonRoot(RefString& out, const char* a, const char* b)
{
    out.release();
    if (!a || !*a || !b || !*b) return out;
    const RefString first = normalizedPath(a);
    const RefString second = normalizedPath(b);
    const char* x = first.textOrEmpty();
    const char* y = second.textOrEmpty();

    size_t n = 0;
    while (x[n] && x[n] == y[n]) ++n;
    if (x[n] || y[n]) {
        // The texts differ at n, or one ends there: the common part is
        // whole only where the longer one goes on with "\\"; otherwise
        // back up to the last separator they share (the characters before
        // n are the same in both).
        const char* longer = x[n] ? x : y;
        const bool oneEnded = !x[n] || !y[n];
        // With 'C:\\foo' and 'C:\\foo\\bar' n is 6 and the longer text has a separator there, so
        // all six characters stay. 'C:\\fo' and 'C:\\foo' part at 5 inside a name and back up to
        // 2.
        if (!(oneEnded && longer[n] == '\\')) {
            while (n > 0) {
                --n;
                // n stops on the separator itself, which therefore stays out of the result.
                if (x[n] == '\\') break;
            }
        }
    }
    // The leading "\\\\" of a network path is no directory boundary.
    if (n == 1 && x[0] == '\\' && x[1] == '\\') n = 0;
    if (n > 0) out.assignN(x, n);
    return out;
}

bool setExecutablePath(const char* path)
{
    // Cleared before the checks, so a rejected path leaves no earlier one behind. For the same
    // reason the stored buffer itself must not be passed in.
    executablePath[0] = 0;
    if (!path || strlen(path) >= sizeof executablePath) return false;
    boundedStrCopy(executablePath, path, sizeof executablePath);
    return true;
}

const char* getExecutablePath()
{
    return executablePath;
}

// The unit is chosen before rounding: 1536 gives '1.5 KB', but 1048575 is still below a megabyte
// and gives '1024.0 KB'.
RefString formatSize(int64_t bytes)
{
    static const int64_t Kilobyte = int64_t(1) << 10;
    static const int64_t Megabyte = int64_t(1) << 20;
    static const int64_t Gigabyte = int64_t(1) << 30;
    char text[64];
    if (bytes >= Gigabyte)
        formatBounded(text, sizeof text, "%.1lf %s", static_cast<double>(bytes) / Gigabyte, "GB");
    else if (bytes >= Megabyte)
        formatBounded(text, sizeof text, "%.1lf %s", static_cast<double>(bytes) / Megabyte, "MB");
    else if (bytes >= Kilobyte)
        formatBounded(text, sizeof text, "%.1lf %s", static_cast<double>(bytes) / Kilobyte, "KB");
    else
        formatBounded(text, sizeof text, "%lld %s", static_cast<long long>(bytes), "B");
    return RefString(text);
}

int bytesToHex(char* buffer, int32_t bufferLength, const void* data, int32_t dataLength)
{
    static const char HexDigits[] = "0123456789abcdef";
    if (!buffer || !data || bufferLength <= 0 || dataLength < 0) return -1;
    // The sum is done in 64 bits because doubling a large dataLength would overflow 32. Once it
    // passes, dataLength is at most 1073741823, so the int32_t indexes below cannot overflow
    // either.
    if (static_cast<int64_t>(bufferLength) < 2 * static_cast<int64_t>(dataLength) + 1) return -1;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int32_t i = 0; i < dataLength; ++i) {
        buffer[2 * i] = HexDigits[bytes[i] >> 4];
        buffer[2 * i + 1] = HexDigits[bytes[i] & 0x0F];
    }
    buffer[2 * dataLength] = 0;
    return 0;
}

int hexToBytes(unsigned char* buffer, int32_t maxBytes, const char* hex)
{
    if (!buffer || !hex || maxBytes < 0) return -1;
    // Text beyond maxBytes pairs is not looked at: '4a5' with a maximum of 1 succeeds, with 2 it
    // writes 0x4A and fails. The number of bytes written is not reported, and no terminator is
    // added.
    for (int32_t i = 0; hex[0] && i < maxBytes; ++i, hex += 2) {
        const int high = hexDigitValue(hex[0]);
        // The second digit is checked for the end of the text here, so the step of two can never
        // jump over the terminator.
        if (high < 0 || !hex[1]) return -1;
        const int low = hexDigitValue(hex[1]);
        if (low < 0) return -1;
        buffer[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return 0;
}

void toLowerInPlace(char* text)
{
    if (!text) return;
    // The cast matters for bytes above 0x7F: where char is signed they would be negative, which
    // tolower does not accept.
    for (; *text; ++text) *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

bool stripExtension(char* name)
{
    if (!name) return false;
    // The test comes before the decrement, so the unsigned index reaches 0 without wrapping, and
    // an empty name skips the loop.
    for (size_t i = strlen(name); i-- > 0;) {
        const char c = name[i];
        if (c == '/' || c == '\\') return false;
        if (c == '.') {
            if (i == 0) return false;
            const char before = name[i - 1];
            if (before == '.' || before == '/' || before == '\\') return false;
            name[i] = 0;
            return true;
        }
    }
    return false;
}

}  // namespace InstallerFileUtils

RefString concatToRefString(const char* a, const char* b)
{
    RefString result(a);
    result.append(b);
    return result;
}

RefString concat3ToRefString(const char* a, const char* b, const char* c)
{
    RefString result(a);
    result.append(b);
    result.append(c);
    return result;
}

int boundedStrCat(char* buffer, const char* text, int32_t size)
{
    if (!buffer || size <= 0) return 0;
    // The search is limited to size bytes, where strlen would run past a buffer that has no
    // terminator.
    const void* nul = memchr(buffer, 0, static_cast<size_t>(size));
    if (!nul) return 0;
    const int32_t length = static_cast<int32_t>(static_cast<const char*>(nul) - buffer);
    if (length >= size - 1) return 0;
    if (!text) text = "";
    int32_t appended = 0;
    while (text[appended] && length + appended < size - 1) {
        buffer[length + appended] = text[appended];
        ++appended;
    }
    buffer[length + appended] = 0;
    // The added 1 tells an empty text appended (1) from a refusal (0). A cut is not signalled:
    // 'defgh' added to 'abc' in 8 bytes leaves 'abcdefg' and returns 5, just as 'defg' would.
    return appended + 1;
}

const char* getBuildRevision()
{
    return BUILD_REVISION;
}
