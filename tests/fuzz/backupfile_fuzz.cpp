// The backup file reader, as the uninstaller restores with it: a complete
// backup restores every entry with its content (into an empty folder, where
// no file is in the way); a damaged one stops with -1 at the damaged entry,
// the entries before it restored. The dirs file reader gives non-empty
// lines without line feeds or trailing blanks. The check made before an
// uninstallation passes exactly the backups that restore to their end.
//
// The entries name the files they restore, so the target works in a
// folder of its own (the current directory) and takes only inputs that
// cannot name anything outside it: no "/" and no ".." anywhere. Corpus and
// artifact paths must therefore be absolute (scripts/fuzz passes them so).
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/BackupFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Entry {
    std::string name;
    std::string content;
};

// The entries of a backup as its layout states; damaged is set when an
// entry is damaged, complete when the end record was reached.
struct Layout {
    std::vector<Entry> entries;
    bool damaged = false;
    bool complete = false;
};

Layout readLayout(const std::string& bytes)
{
    Layout layout;
    size_t at = BackupFile::HeaderSize;
    for (;;) {
        if (at + 2 > bytes.size()) {
            layout.damaged = true;
            return layout;
        }
        uint32_t nameSize = static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8);
        at += 2;
        if (nameSize == 1) {
            layout.complete = true;
            return layout;
        }
        if (nameSize < 2 || nameSize > static_cast<uint32_t>(BackupFile::MaxNameSize) ||
            at + nameSize + 12 > bytes.size()) {
            layout.damaged = true;
            return layout;
        }
        std::string name = bytes.substr(at, nameSize);
        at += nameSize;
        uint64_t size = 0;
        memcpy(&size, bytes.data() + at, 8);
        at += 12;
        if (name.find('\0') != nameSize - 1 || size > bytes.size() - at) {
            layout.damaged = true;
            return layout;
        }
        name.pop_back();
        layout.entries.push_back(Entry{name, bytes.substr(at, static_cast<size_t>(size))});
        at += static_cast<size_t>(size);
    }
}

const std::string& restoreFolder()
{
    static const std::string folder = [] {
        std::string f = FuzzScratch::path("restore");
        std::filesystem::create_directories(f);
        FUZZ_CHECK(chdir(f.c_str()) == 0, "cannot enter the restore folder");
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find('/') != std::string::npos || bytes.find("..") != std::string::npos) return 0;
    static const std::string path = FuzzScratch::path("backup.bak");
    const std::string& folder = restoreFolder();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    FUZZ_CHECK(FuzzScratch::writeFile(path, data, size), "cannot write the scratch file");

    // The dirs file reader on the same bytes.
    RefStringArray lines;
    ErrorChain error;
    BackupDirsFile::read(&error, path.c_str(), &lines);
    for (int32_t i = 0; error.isEmpty() && i < lines.count; ++i) {
        const char* line = lines[i].c_str();
        size_t n = line ? strlen(line) : 0;
        FUZZ_CHECK(n > 0 && !strchr(line, '\n') && line[n - 1] != ' ' && line[n - 1] != '\t',
                   "a dirs file line " + fuzzQuote(line ? line : ""));
    }

    const bool headerOk = size >= static_cast<size_t>(BackupFile::HeaderSize) &&
        bytes.compare(0, BackupFile::HeaderSize, std::string(BackupFile::Header, BackupFile::HeaderSize)) == 0;
    // The check before an uninstallation passes exactly the backups that
    // restore to their end record.
    const bool whole = headerOk && readLayout(bytes).complete;
    FUZZ_CHECK(BackupFile::check(&error, path.c_str(), false)->isEmpty() == whole,
               std::string("the check on a backup that is ") + (whole ? "whole: " : "not whole: ") +
                   ErrorChain::toString(&error).textOrEmpty());

    BackupFile backup;
    const int32_t opened = backup.openForRead(path.c_str());
    FUZZ_CHECK((opened == 0) == headerOk,
               "openForRead " + std::to_string(opened) + " on a header that is " + (headerOk ? "right" : "wrong"));
    if (opened != 0) return 0;
    const int32_t restored = backup.restoreAll(nullptr, nullptr);
    backup.close();

    const Layout layout = readLayout(bytes);
    FUZZ_CHECK(restored == (layout.complete ? 0 : -1),
               "restoreAll gave " + std::to_string(restored) + " on a backup that is " +
                   (layout.complete ? "complete" : "damaged"));
    // The last entry of each name wins; a name the system cannot take
    // (".", say) is passed over.
    std::map<std::string, std::string> expected;
    for (const Entry& e : layout.entries) expected[e.name] = e.content;
    std::map<std::string, int> seen;
    for (const Entry& e : layout.entries) ++seen[e.name];
    for (const auto& item : expected) {
        if (item.first == "." || seen[item.first] > 1) continue;
        std::string content;
        const std::string file = folder + "/" + item.first;
        if (std::filesystem::is_directory(file, ignored)) continue;
        FUZZ_CHECK(FuzzScratch::readFile(file, &content), "entry " + fuzzQuote(item.first) + " was not restored");
        FUZZ_CHECK(content == item.second, "entry " + fuzzQuote(item.first) + " was restored with other bytes");
    }
    return 0;
}
