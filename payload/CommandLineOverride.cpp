/*
 * Reads option rules stored in a block of the program image and works out which extra options they
 * imply for a command line. hasOverrides tells whether the block carries the magic; readOverrides
 * then copies the block and decodes it into the overrides list, with readParamList taking the
 * texts of each rule. applyOverrides runs last and appends the implications of the matching rules
 * to the caller's list. Decoding must have succeeded before the rules are applied.
 */
#include "payload/CommandLineOverride.h"

#include <cstring>

#include "foundation/PStream.h"
#include "foundation/StringUtils.h"

// The one occurrence of the block's two texts in the program image.
extern "C" {
// The attribute makes the compiler emit the block even where it sees no use of it.
__attribute__((used)) CommandLineOverrideBlockImage CommandLineOverrideBlock = {"_INSTALL_STATIC_CMD_OVERRIDE_",
                                                                                "_INSTALL_CMD_OVERRIDE_BUFFER_END_"};
}

namespace {

const char* const ReadOverridesMethod = "CommandLineOverride::readOverrides";
const char* const ReadParamListMethod = "readParamList";

// Sets the slot to a fresh entry: name = text[0..nameLength), value = the
// rest behind the "=" when hasValue, else absent.
bool fillParam(CommandLineParam* param, const char* text, size_t nameLength, bool hasValue, const char* value,
               size_t valueLength)
{
    // Freed first, because a reused slot could otherwise keep an old value when the new entry has
    // none.
    param->free();
    if (!param->setName(text, nameLength)) return false;
    // "name=" sets an empty value, while "name" leaves the value absent.
    if (hasValue && !param->setValue(value, valueLength)) return false;
    return true;
}

// Appends a deep copy of source; false when memory runs out.
bool appendCopy(CommandLineParamArray* list, const CommandLineParam& source)
{
    if (!list->resize(list->count + 1)) return false;
    CommandLineParam& slot = (*list)[list->count - 1];
    slot.free();  // a slot beyond the old count may still hold an old entry
    if (!slot.assign(source)) {
        // Takes the new slot back, so that the count covers complete entries only.
        list->resize(list->count - 1);
        return false;
    }
    return true;
}

}  // namespace

// The volatile read makes the program look at the bytes in the running image. Without it the
// compiler could settle the comparison from the initial text above.
bool CommandLineOverride::hasOverrides() noexcept
{
    const volatile char* block = CommandLineOverrideBlock.data;
    for (int32_t i = 0; i < CommandLineOverrideMagicSize; ++i)
        if (block[i] != CommandLineOverrideMagic[i]) return false;
    return true;
}

// The block holds the magic, a rule count and then the rules: two counts followed by the condition
// texts and the implication texts, each ended by a NUL. After an error the list may hold
// unfinished rules, so use it only when the returned chain is empty.
ErrorChain* CommandLineOverride::readOverrides(ErrorChain* error, const void* block, int64_t length)
{
    ErrorChain::reset(error);
    overrides.release();
    if (!block || length <= 0)
        return ErrorChain::make(error, ReadOverridesMethod, OverrideInvalid, "Empty override buffer!");

    // A private copy, read volatile: the block is patched in the file after
    // linking, so its contents are never what the compiler saw.
    PBufStream stream(length);
    // The stream and this pointer share the same bytes: numbers are read through the stream, texts
    // through the pointer. The buffer is filled before the stream is opened for reading.
    unsigned char* copy = stream.GetBuffer();
    if (!copy)
        return ErrorChain::make(error, ReadOverridesMethod, OverrideInvalid,
                                "Failed to allocate memory for the override buffer (size: %lld)",
                                static_cast<long long>(length));
    const volatile unsigned char* source = static_cast<const volatile unsigned char*>(block);
    for (int64_t i = 0; i < length; ++i) copy[i] = source[i];
    stream.Open(error);

    // The extra zero byte ends the text, so that a wrong magic can be printed with %s.
    char magic[CommandLineOverrideMagicSize + 1] = {0};
    if (!stream.ReadBuffer(error, magic, CommandLineOverrideMagicSize)->isEmpty()) return error;
    if (std::memcmp(magic, CommandLineOverrideMagic, CommandLineOverrideMagicSize) != 0)
        return ErrorChain::make(error, ReadOverridesMethod, OverrideBadMagic,
                                "Binary header mismatch (expected: %s, read: %s)", CommandLineOverrideMagic, magic);

    int32_t count = 0;
    if (!stream.ReadInt32(error, &count)->isEmpty()) return error;
    // The count is checked before it sizes the list, so a damaged block cannot ask for a huge
    // allocation.
    if (count < 1 || uint32_t(count) > CommandLineOverrideMaxCount)
        return ErrorChain::make(error, ReadOverridesMethod, OverrideBadCount, "Invalid number of overrides read: %d",
                                count);
    if (!overrides.resize(count, true))
        return ErrorChain::make(error, ReadOverridesMethod, OverrideInvalid, "Out of memory reading %d overrides",
                                count);

    for (int32_t k = 0; k < count; ++k) {
        CommandLineOverrideRule& rule = overrides[k];
        // Both lists are emptied because readParamList appends to what is there.
        rule.conditions.resize(0);
        rule.implications.resize(0);
        int32_t conditionCount = 0;
        int32_t implicationCount = 0;
        if (!stream.ReadInt32(error, &conditionCount)->isEmpty() ||
            !stream.ReadInt32(error, &implicationCount)->isEmpty())
            return error;
        // A rule may have no conditions, which makes it apply to every run, but one without
        // implications would do nothing and is refused.
        if (conditionCount < 0 || uint32_t(conditionCount) > CommandLineOverrideMaxConditions || implicationCount < 1 ||
            uint32_t(implicationCount) > CommandLineOverrideMaxImplications)
            return ErrorChain::make(error, ReadOverridesMethod, OverrideBadListCount,
                                    "Invalid number of conditions or implications read: conds: %d, imp: %d",
                                    conditionCount, implicationCount);

        // The texts are read past the stream, which does not move meanwhile, so the position is
        // tracked by hand from here.
        int64_t position = stream.GetPosition();
        int64_t consumed = 0;
        if (conditionCount > 0) {
            if (!readParamList(error, &rule.conditions, reinterpret_cast<const char*>(copy) + position,
                               length - position, uint32_t(conditionCount), &consumed)
                     ->isEmpty())
                return error;
            position += consumed;
        }
        if (!readParamList(error, &rule.implications, reinterpret_cast<const char*>(copy) + position, length - position,
                           uint32_t(implicationCount), &consumed)
                 ->isEmpty())
            return error;
        position += consumed;
        // Moves the stream behind the texts, where the next rule's counts begin. Without it they
        // would be read from the text bytes.
        if (!stream.Seek(error, position)->isEmpty()) return error;
    }
    return error;
}

// Reads count texts lying one after another. For "quiet" and "gui=0", each with its NUL, the
// entries start at offsets 0 and 6 and consumed becomes 12. After a failure consumed is 0, but
// entries already appended stay in the list.
ErrorChain* CommandLineOverride::readParamList(ErrorChain* error, CommandLineParamArray* list, const char* text,
                                               int64_t available, uint32_t count, int64_t* consumed)
{
    ErrorChain::reset(error);
    int64_t offset = 0;
    if (consumed) *consumed = 0;
    for (uint32_t k = 0; k < count; ++k) {
        int64_t left = available - offset;
        if (!text || left <= 0)
            return ErrorChain::make(error, ReadParamListMethod, OverrideInvalid,
                                    "Param info is not terminated within the buffer");
        const char* entry = text + offset;
        if (entry[0] == 0)
            return ErrorChain::make(error, ReadParamListMethod, OverrideInvalid, "Empty param info read");
        // The search is limited to the bytes left, so a text without its NUL ends in an error
        // instead of a read beyond the block.
        const void* end = std::memchr(entry, 0, size_t(left));
        if (!end)
            return ErrorChain::make(error, ReadParamListMethod, OverrideInvalid,
                                    "Param info is not terminated within the buffer");
        size_t entryLength = size_t(static_cast<const char*>(end) - entry);
        // The first "=" divides the entry, so "a=b=c" has the name "a" and the value "b=c".
        const char* equals = static_cast<const char*>(std::memchr(entry, '=', entryLength));
        size_t nameLength = equals ? size_t(equals - entry) : entryLength;

        if (!list->resize(list->count + 1))
            return ErrorChain::make(error, ReadParamListMethod, OverrideInvalid, "Out of memory reading param info");
        CommandLineParam* param = &(*list)[list->count - 1];
        if (!fillParam(param, entry, nameLength, equals != nullptr, equals ? equals + 1 : nullptr,
                       equals ? entryLength - nameLength - 1 : 0))
            return ErrorChain::make(error, ReadParamListMethod, OverrideInvalid, "Out of memory reading param info");
        // The added 1 steps over the NUL.
        offset += int64_t(entryLength) + 1;
    }
    if (consumed) *consumed = offset;
    return error;
}

// Judges the last occurrence of the option, in line with parseOption, where a later one wins:
// "-gui=1 -gui=0" does not meet the condition gui=1.
bool CommandLineOverride::conditionHolds(const CommandLineParam& condition, const CommandLineParamList& commandLine)
{
    if (!condition.name) return false;
    int32_t last = -1;
    for (int32_t i = commandLine.findNext(condition.name, -1); i >= 0; i = commandLine.findNext(condition.name, i))
        last = i;
    if (last < 0) return false;
    // A condition without a value asks only that the option is present, whatever its value.
    if (!condition.value || !condition.value[0]) return true;
    const char* given = commandLine.at(last)->value;
    // An option given without a value does not meet a condition that has one, so a plain "-gui"
    // fails gui=1 although parseOption stores 1 for it.
    return given && given[0] && compareNoCase(given, condition.value) == 0;
}

// One condition that holds is enough for a rule; they are alternatives, not joint demands.
// Implications are appended in rule order, so the later rule wins when two imply the same option.
// False means memory ran out, and implied may then hold only part of the result.
bool CommandLineOverride::applyOverrides(CommandLineParamArray* implied, const CommandLineParamList& commandLine) const
{
    for (const CommandLineOverrideRule& rule : overrides) {
        bool applies = rule.conditions.count == 0;
        for (int32_t c = 0; !applies && c < rule.conditions.count; ++c)
            applies = conditionHolds(rule.conditions[c], commandLine);
        if (!applies) continue;
        for (const CommandLineParam& implication : rule.implications)
            if (!appendCopy(implied, implication)) return false;
    }
    return true;
}
