// CleanupLog: the in-memory entry lists of the installs cleanup log (the
// files, directories and environment variables that a thorough clean-up
// removes, and lines of free text). Reading, writing, merging and
// de-duplicating the file belong to the engine.
#pragma once

#include <cstdint>

#include "foundation/GrowableArray.h"

class CleanupLog {
public:
    // The list kinds, in the order of the lists.
    enum Kind : int32_t {
        KindLine = 0,         // unrecognised lines, kept whole
        KindFile = 1,         // FILE
        KindDirectory = 2,    // DIR
        KindEnvironment = 3,  // ENV
        KindCount = 4
    };

    // Four empty lists (growth step 100), sorted flag 0.
    CleanupLog() noexcept;

    // Each appends a new copy of the text to the list of its kind and clears
    // the sorted flag; a null text does nothing. False when the text is null
    // or the list cannot grow.
    bool addFile(const char* text) noexcept { return add(KindFile, text); }
    bool addDirectory(const char* text) noexcept { return add(KindDirectory, text); }
    bool addEnvironmentVariable(const char* text) noexcept { return add(KindEnvironment, text); }
    bool addLine(const char* text) noexcept { return add(KindLine, text); }

    // Sets the count of every list to 0 (the slots keep their handles until
    // reused or released) and sets the sorted flag.
    void clear() noexcept;

    // The list of a kind (0-3); null for any other kind.
    RefStringArray* list(int32_t kind) noexcept;
    const RefStringArray* list(int32_t kind) const noexcept;

    // Set when every list is sorted and free of repeats.
    bool isSorted() const noexcept { return sorted != 0; }
    void setSorted(bool value) noexcept { sorted = value ? 1 : 0; }

private:
    bool add(int32_t kind, const char* text) noexcept;

    RefStringArray lists[KindCount];
    int32_t sorted;
};
