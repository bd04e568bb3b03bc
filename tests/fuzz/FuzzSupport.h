// What every fuzz target shares: the check that stops a run with a message,
// a scratch folder for the readers that work on files, and a reader of
// fuzzed input.
//
// A failed check prints the target's own words and aborts, which libFuzzer
// reports as a crash and saves the input as an artifact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

[[noreturn]] void fuzzFail(const char* file, int line, const char* condition, const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition)) fuzzFail(__FILE__, __LINE__, #condition, std::string(detail));                               \
    } while (0)

// Printable form of a byte string for messages: escapes every byte outside
// printable ASCII, cut to about 200 characters.
std::string fuzzQuote(const std::string& bytes);

namespace FuzzScratch {

// The process's scratch folder (made on first use, removed at exit) and a
// path inside it, as UTF-8.
const std::string& folder();
std::string path(const char* name);

// Writes the bytes to the file (binary, replacing it); false on failure.
bool writeFile(const std::string& path, const uint8_t* data, size_t size);
bool readFile(const std::string& path, std::string* bytes);

// Removes everything inside the scratch folder (the folder stays).
void empty();

}  // namespace FuzzScratch
