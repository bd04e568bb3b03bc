// The console input's reader thread over a real anonymous pipe (Windows).
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

// Gives the shared tests included below a source of input bytes: text written at one end arrives
// at the other, whose handle is passed on as an integer, and closing the write end ends the
// stream.
class TestPipe {
public:
    TestPipe()
    {
        if (!CreatePipe(&readHandle, &writeHandle, nullptr, 1 << 16)) readHandle = writeHandle = nullptr;
    }
    ~TestPipe()
    {
        closeWrite();
        if (readHandle) CloseHandle(readHandle);
    }
    intptr_t readEnd() const { return reinterpret_cast<intptr_t>(readHandle); }
    void write(const std::string& bytes)
    {
        DWORD done = 0;
        if (!WriteFile(writeHandle, bytes.data(), DWORD(bytes.size()), &done, nullptr) || done != bytes.size())
            ADD_FAILURE() << "short write";
    }
    void closeWrite()
    {
        if (writeHandle) CloseHandle(writeHandle);
        // Cleared so that the destructor's own call does not close the handle twice.
        writeHandle = nullptr;
    }

private:
    HANDLE readHandle = nullptr;
    HANDLE writeHandle = nullptr;
};

#include "tests/frontend/console/ConsoleInputTests.h"
