#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ScratchFolder.h"

// A hostile size may ask for more than any machine has: the sanitizer's
// allocator then gives a null pointer, as the product's allocator does,
// instead of stopping the run, so the readers' out-of-memory paths are
// exercised too. Blocks above 1 GiB are refused that way, below libFuzzer's
// own limit for one allocation.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

void fuzzFail(const char* file, int line, const char* condition, const std::string& detail)
{
    fprintf(stderr, "\n%s:%d: check failed: %s\n  %s\n", file, line, condition, detail.c_str());
    fflush(stderr);
    abort();
}

std::string fuzzQuote(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size() && out.size() < 200; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    if (out.size() >= 200) out += "...";
    return out + "\"";
}

namespace FuzzScratch {

namespace {
ScratchFolder& scratch()
{
    static ScratchFolder folder("fuzz");
    return folder;
}
}  // namespace

const std::string& folder()
{
    static const std::string text = scratch().path();
    return text;
}

std::string path(const char* name)
{
    return scratch().path(name);
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

bool readFile(const std::string& path, std::string* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void empty()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace FuzzScratch
