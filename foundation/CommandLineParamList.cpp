/*
 * Turns process arguments into heap-held name/value entries and finds them again by name. parse
 * creates an entry for an argument that starts with a dash, hands it to the list and then fills in
 * its value, from the same argument or a later one. The list owns its entries through raw
 * pointers, and each entry owns its two texts. The setters build a new copy before they release
 * the old text, so running out of memory leaves an entry as it was.
 */
#include "foundation/CommandLineParamList.h"

#include <cstring>
#include <new>

#include "foundation/Memory.h"
#include "foundation/Plugin.h"
#include "foundation/StringUtils.h"

namespace {

// A heap copy of at most n characters of text (stopping at a NUL), or null
// when memory runs out. *ok tells the two nulls apart.
char* copyText(const char* text, size_t n, bool* ok)
{
    // The length is bounded because text may be a slice with no NUL at its end, such as the name
    // part of "name=value".
    size_t length = strnlen(text, n);
    char* copy = static_cast<char*>(memAlloc(length + 1));
    *ok = copy != nullptr;
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

char* copyWhole(const char* text, bool* ok)
{
    if (!text) {
        *ok = true;
        return nullptr;
    }
    return copyText(text, std::strlen(text), ok);
}

}  // namespace

CommandLineParam::CommandLineParam(const CommandLineParam& other) noexcept : name(nullptr), value(nullptr)
{
    // assign frees the texts held so far, so both pointers must already be null here.
    assign(other);
}

CommandLineParam& CommandLineParam::operator=(const CommandLineParam& other) noexcept
{
    if (this != &other) assign(other);
    return *this;
}

CommandLineParam::CommandLineParam(CommandLineParam&& other) noexcept : name(other.name), value(other.value)
{
    other.name = nullptr;
    other.value = nullptr;
}

CommandLineParam& CommandLineParam::operator=(CommandLineParam&& other) noexcept
{
    if (this != &other) {
        free();
        name = other.name;
        value = other.value;
        other.name = nullptr;
        other.value = nullptr;
    }
    return *this;
}

int32_t CommandLineParam::isNamed(const char* wanted) const noexcept
{
    return name && wanted && compareNoCase(name, wanted) == 0 ? 1 : 0;
}

int32_t CommandLineParam::getValueIfNamed(const char* wanted, char* buffer, int32_t size) const noexcept
{
    if (!isNamed(wanted)) return 0;
    if (buffer && size > 0) boundedStrCopy(buffer, value ? value : "", size);
    return 1;
}

int32_t CommandLineParam::getInt(int32_t* result, Zevrin::ProgressCallback* callback) const
{
    int32_t v = 0;
    if (value && parseIntStrict(value, &v)) {
        // Written only on success, so a default that the caller put in *result survives a bad
        // value.
        if (result) *result = v;
        return 1;
    }
    if (callback)
        callback->printError("Integer value expected for parameter '%s', but got '%s'", name ? name : "",
                             value ? value : "");
    return 0;
}

bool CommandLineParam::setName(const char* text, size_t n) noexcept
{
    bool ok;
    // A null text still becomes an allocated empty name, whereas setValue keeps null to mean an
    // absent value.
    char* copy = text ? copyText(text, n, &ok) : copyText("", 0, &ok);
    if (!ok) return false;
    memFree(name);
    name = copy;
    return true;
}

bool CommandLineParam::setValue(const char* text, size_t n) noexcept
{
    bool ok = true;
    char* copy = text ? copyText(text, n, &ok) : nullptr;
    if (!ok) return false;
    memFree(value);
    value = copy;
    return true;
}

bool CommandLineParam::assign(const CommandLineParam& other) noexcept
{
    if (this == &other) return true;
    bool ok;
    // Both copies must exist before either old text is freed; when the second fails, the first is
    // released and this entry stays whole.
    char* newName = copyWhole(other.name, &ok);
    if (!ok) return false;
    char* newValue = copyWhole(other.value, &ok);
    if (!ok) {
        memFree(newName);
        return false;
    }
    memFree(name);
    memFree(value);
    name = newName;
    value = newValue;
    return true;
}

void CommandLineParam::free() noexcept
{
    memFree(name);
    memFree(value);
    name = nullptr;
    value = nullptr;
}

void CommandLineParamList::init() noexcept
{
    free();
    params.growthStep = 100;
}

void CommandLineParamList::free() noexcept
{
    // The array holds plain pointers, so the entries must be deleted while its buffer still
    // exists.
    for (int32_t i = 0; i < params.count; ++i) {
        delete params.elements[i];
        params.elements[i] = nullptr;
    }
    params.release();
}

bool CommandLineParamList::append(CommandLineParam* param) noexcept
{
    return param && params.append(param);
}

int32_t CommandLineParamList::parse(const RefStringArray& arguments) noexcept
{
    return parse(arguments.elements, arguments.count);
}

int32_t CommandLineParamList::parse(const RefString* arguments, int32_t count) noexcept
{
    // The entry still waiting for a non-empty value, or null. It already belongs to the list, so
    // the error returns further down do not delete it.
    CommandLineParam* open = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const char* arg = arguments[i].c_str();
        if (!arg || !*arg) continue;
        const char* candidate;  // the value candidate, or null for none
        // A leading dash starts a new entry even where a value is awaited: "-offset -5" gives two
        // entries, while "-offset=-5" gives one with the value -5.
        if (arg[0] == '-') {
            const char* nameStart = arg + (arg[1] == '-' ? 2 : 1);
            const char* equals = std::strchr(nameStart, '=');
            size_t nameLength = equals ? size_t(equals - nameStart) : std::strlen(nameStart);
            CommandLineParam* param = new CommandLineParam();
            if (!param) return -1;
            if (!param->setName(nameStart, nameLength) || !append(param)) {
                delete param;
                return -1;
            }
            open = param;
            candidate = equals ? equals + 1 : nullptr;
        } else {
            if (!open) return -1;
            candidate = arg[0] == '=' ? arg + 1 : arg;
        }
        if (candidate && *candidate) {
            size_t n = std::strlen(candidate);
            // The quotes are dropped by narrowing the slice, not by editing the argument. A value
            // of just two quotes has n = 2, becomes an empty value with n = 0 and closes the
            // entry, whereas "-name=" stores an empty value and leaves it open.
            if (n >= 2 && candidate[0] == '"' && candidate[n - 1] == '"') {
                ++candidate;
                n -= 2;
            }
            if (!open->setValue(candidate, n)) return -1;
            open = nullptr;
        } else {
            if (!open->setValue("", 0)) return -1;
        }
    }
    return 0;
}

int32_t CommandLineParamList::findNext(const char* name, int32_t after) const noexcept
{
    // The upper check also keeps after + 1 from overflowing.
    if (after < -1 || after >= params.count) return -1;
    for (int32_t i = after + 1; i < params.count; ++i)
        if (params.elements[i] && params.elements[i]->isNamed(name)) return i;
    return -1;
}
