// CommandLineParamList: the process arguments as an ordered list of
// name/value pairs. Names are matched without regard to (ASCII) case;
// values are texts, converted to integers on request. The values come from
// outside the program (paths, offsets): they are only stored here, and the
// code that uses them must validate them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

namespace Zevrin {
class ProgressCallback;
}

// One entry: an owned heap name (may be empty) and an owned heap value, or
// no value (null) when absent.
class CommandLineParam {
public:
    CommandLineParam() noexcept : name(nullptr), value(nullptr) {}
    // Deep copies (assign); when memory runs out the copy is left empty.
    CommandLineParam(const CommandLineParam& other) noexcept;
    CommandLineParam& operator=(const CommandLineParam& other) noexcept;
    // Take over the other's texts; the other is left empty.
    CommandLineParam(CommandLineParam&& other) noexcept;
    CommandLineParam& operator=(CommandLineParam&& other) noexcept;
    ~CommandLineParam() { free(); }

    // 1 when the name equals the given one without regard to case, else 0
    // (also for a null name on either side).
    int32_t isNamed(const char* wanted) const noexcept;

    // 1 when the names match, else 0. On a match the value (an absent value
    // as the empty text) is copied into the buffer, at most size - 1
    // characters and a terminator; a null buffer or a size of 0 or less
    // copies nothing.
    int32_t getValueIfNamed(const char* wanted, char* buffer, int32_t size) const noexcept;

    // 1 when the whole value is a decimal integer (optional sign, nothing
    // else, no overflow), storing it; otherwise 0 and, when a callback is
    // given, its printError receives "Integer value expected for parameter
    // '%s', but got '%s'" with the name and the value. The empty and the
    // absent value are not integers.
    int32_t getInt(int32_t* result, Zevrin::ProgressCallback* callback) const;

    // Replace the name / value by a heap copy of the first n characters of
    // text (fewer when a NUL comes first). A null text gives the empty name
    // / an absent value. False when memory runs out (nothing changed).
    bool setName(const char* text, size_t n) noexcept;
    bool setValue(const char* text, size_t n) noexcept;

    // Deep copy of the other entry's name and value; the old texts are freed
    // afterwards. False when memory runs out (nothing changed).
    bool assign(const CommandLineParam& other) noexcept;

    // Frees the name and the value (both null afterwards).
    void free() noexcept;

    char* name;
    char* value;
};

// Entries held by value (the copies that CommandLineArguments keeps).
class CommandLineParamArray : public GrowableArray<CommandLineParam> {
public:
    explicit CommandLineParamArray(int32_t step = 100) noexcept : GrowableArray<CommandLineParam>(step) {}
};

// Owned entries in the order of the arguments; the same option may occur
// several times and every occurrence stays in the list.
class CommandLineParamList {
public:
    CommandLineParamList() noexcept : params(100) {}
    ~CommandLineParamList() { free(); }
    CommandLineParamList(const CommandLineParamList&) = delete;
    CommandLineParamList& operator=(const CommandLineParamList&) = delete;

    // An empty list (count 0, growth step 100, no buffer); entries held so
    // far are freed.
    void init() noexcept;

    // Appends the entries of the arguments (see the rules below); 0, or -1
    // when an argument is a value with no option to belong to (or memory
    // runs out). The entries appended before a failure stay in the list.
    //  - a null or empty argument is skipped;
    //  - "-name", "--name", "-name=value": a new entry, the open entry; the
    //    name runs to the first "=";
    //  - any other argument (one leading "=" skipped) is a value for the
    //    open entry; with no open entry parsing stops with -1;
    //  - a non-empty value (one pair of surrounding double quotes removed
    //    when it is at least two characters long) closes the entry; an empty
    //    one gives the empty value and leaves the entry open.
    int32_t parse(const RefStringArray& arguments) noexcept;
    int32_t parse(const RefString* arguments, int32_t count) noexcept;

    // The index of the first entry after the given index (-1: from the
    // start) whose name equals name without regard to case; -1 when none or
    // when after is below -1.
    int32_t findNext(const char* name, int32_t after) const noexcept;

    // Takes the entry over at the end of the list; false (the caller keeps
    // it) when the list cannot grow or the entry is null.
    bool append(CommandLineParam* param) noexcept;

    int32_t count() const noexcept { return params.count; }
    CommandLineParam* at(int32_t index) const noexcept { return params[index]; }

    // Frees every entry (name and value) and the array.
    void free() noexcept;

    GrowableArray<CommandLineParam*> params;
};
