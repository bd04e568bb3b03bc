// The installation variables: lookup, storage, [NAME] expansion, composed
// variables and condition evaluation.
#include "engine/VariableManager.h"

#include <cstdarg>
#include <cstring>

#include "engine/Condition.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/PConsole.h"
#include "foundation/SecretText.h"
#include "foundation/PathText.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/StringUtils.h"

namespace {

// A name longer than this is cut by copyName, so names that agree up to the limit are stored under
// one key in setVariable.
constexpr int32_t NameLimit = VariableRecord::NameSize - 1;
constexpr int32_t TextSize = VariableRecord::TextSize;

// The lock has to be recursive because the methods call each other while holding it: expand
// reaches getVariable through resolveReference, and a "?" or ":" name makes getVariable call
// itself again.
typedef std::lock_guard<std::recursive_mutex> Guard;

// A null buffer or a length of 0 means the caller only asks whether a name exists, so it is
// accepted here and callers need no test of their own. Copying "" is how the lookups clear a
// buffer.
void copyBounded(char* buf, const char* text, int32_t len)
{
    if (buf && len > 0) boundedStrCopy(buf, text, len);
}

// The first n characters of text (at most NameLimit) as a terminated name.
void copyName(char* name, const char* text, size_t n)
{
    if (n > size_t(NameLimit)) n = size_t(NameLimit);
    std::memcpy(name, text, n);
    name[n] = '\0';
}

// With "$" in the set, "$$TEMP" yields the name "$TEMP", which getVariable reads from the
// environment. It also makes "$A$B" one reference to "A$B". As "/", ":" and "?" end a name, a
// template cannot use the embedded, substring or test forms.
bool isDollarNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// This bit is what makes a record a composed variable, one whose value recomputeComposed derives
// again from its template.
bool isRecalculated(const VariableRecord& record)
{
    return (record.flags & VariableRecalculate) != 0;
}

}  // namespace

// LookupEmbedded does not prove that a record was filled: lookupEmbedded returns it for whatever
// the embedded manager found, a predefined or environment value included. Callers that want the
// record must check for that, as getOriginalValue does.
bool isStoredVariableCode(int32_t code)
{
    return code == LookupEmbedded || code == LookupStored;
}

// The references of one condition, resolved through the manager as the
// reader meets them.
class VariableReferences final : public ConditionReferences {
public:
    // Both arguments are kept by reference or pointer, so they must outlive this object. The
    // expression serves just as the text quoted in warnings.
    VariableReferences(VariableManager& manager, const char* expression) : manager(manager), expression(expression) {}
    int32_t substitute(const char* name, int32_t length, char* buffer, int32_t size) override
    {
        // The flag is dropped on purpose: an unknown name is no error in a condition, which then
        // sees the literal text "[NAME]" that resolveReference leaves in the buffer.
        bool found = false;
        return manager.resolveReference(name, length, expression, buffer, size, &found);
    }

private:
    VariableManager& manager;
    const char* expression;
};

// ---------------------------------------------------------------------------
// Set-up

VariableManager::VariableManager() noexcept
    : variables(10, 0.8f, 0.25f),
      embedded(100),
      callback(nullptr),
      logger(nullptr),
      recomputeDisabled(false),
      quiet(false)
{}

VariableManager::~VariableManager()
{
    // The embedded managers are not deleted here; the list holds plain pointers, and whoever
    // created the managers must keep them alive while this one can still reach them.
    variables.release();
    embedded.release();
}

ErrorChain* VariableManager::init(ErrorChain* error, const char* aliasText, PredefinedVariablesCallback* predefined,
                                  PConsole* log)
{
    static const char* const Method = "VariableManager::init";
    ErrorChain::reset(error);
    // The alias is required because embeddedFor finds a manager by it, as in "alias/NAME", and
    // addEmbeddedVariableManager refuses a manager without one.
    if (!aliasText || !aliasText[0])
        return ErrorChain::make(error, Method, -1, "Failed because variable manager's alias is nullptr or empty");
    Guard guard(lock);
    RefString copy(aliasText);
    // aliasText is known to hold text at this point, so an empty copy means that the allocation
    // failed. The members are assigned after this test, which leaves them unchanged on failure.
    if (copy.isEmpty()) return ErrorChain::make(error, Method, -1, "Out of memory");
    alias = copy;
    callback = predefined;
    logger = log;
    return error;
}

ErrorChain* VariableManager::addEmbeddedVariableManager(ErrorChain* error, VariableManager* manager)
{
    static const char* const Method = "VariableManager::addEmbeddedVariableManager";
    ErrorChain::reset(error);
    // The other manager's alias is read under its own lock before this manager's lock is taken, so
    // the two locks are not nested here. A null manager ends up as an empty alias and gets the
    // same error.
    RefString other = manager ? manager->getAlias() : RefString();
    if (other.isEmpty())
        return ErrorChain::make(error, Method, -1,
                                "Failed adding an embedded variable manager, because it has empty alias");
    Guard guard(lock);
    // Aliases must be unique, since embeddedFor stops at the first match and a second manager of
    // the same alias could not be reached. The comparison is case-sensitive, as it is there.
    for (VariableManager* m : embedded)
        if (std::strcmp(m->alias.textOrEmpty(), other.c_str()) == 0)
            return ErrorChain::make(error, Method, -1,
                                    "Failed adding an embedded variable manager, because a manager with "
                                    "the same alias already embedded");
    if (!embedded.append(manager)) return ErrorChain::make(error, Method, -1, "Out of memory");
    return error;
}

RefString VariableManager::getAlias() const
{
    Guard guard(lock);
    return alias;
}

void VariableManager::setRecomputeEnabled(bool enabled)
{
    Guard guard(lock);
    // Enabling does not catch up on changes made meanwhile; the caller has to run
    // recomputeComposed afterwards.
    recomputeDisabled = !enabled;
}

void VariableManager::warn(const char* format, ...)
{
    // quiet is set by expandToString during its second pass, which would otherwise log the same
    // warnings twice.
    if (!logger || quiet) return;
    va_list arguments;
    va_start(arguments, format);
    logLineV(logger, format, arguments);
    va_end(arguments);
}

// ---------------------------------------------------------------------------
// Reading

int32_t VariableManager::getVariable(const char* name, char* buf, int32_t len, VariableRecord* record)
{
    // Cleared before any test, so a caller that ignores LookupNotFound reads an empty string and
    // not old bytes.
    copyBounded(buf, "", len);
    if (!name || !name[0]) return LookupNotFound;
    Guard guard(lock);
    // The order of these tests fixes what a mixed name means: "?A:0:1" tests the substring of A,
    // and "$PATH:0:3" takes a substring of the environment variable PATH.
    if (name[0] == '?') return lookupTest(name, buf, len);
    // The base name is cut at the first colon, so the nested getVariable call made by
    // lookupSubstring cannot come back to this branch.
    if (std::strchr(name, ':')) return lookupSubstring(name, buf, len);
    if (std::strchr(name, '/')) {
        int32_t code = lookupEmbedded(name, buf, len, record);
        // A slash whose prefix is no embedded alias is not the end of the search: predefined forms
        // such as "XML/path" also contain one and must still reach the callback.
        if (code != LookupNotFound) return code;
    }
    if (name[0] == '$') return lookupEnvironment(name + 1, buf, len);
    // Predefined names are asked before the manager's own, so they hide a stored variable of the
    // same name. The record is not filled for them.
    if (callback) {
        bool hasRoom = buf && len > 0;
        int32_t code = callback->getPredefinedVariable(name, hasRoom ? buf : nullptr, hasRoom ? len : 0);
        if (code != LookupNotFound) return code;
        // Removes whatever the callback may have left in the buffer before the manager's own table
        // is searched.
        copyBounded(buf, "", len);
    }
    return lookupOwn(name, buf, len, record);
}

int32_t VariableManager::getValue(const char* name, char* buf, int32_t len)
{
    return getVariable(name, buf, len, nullptr);
}

int32_t VariableManager::getOriginalValue(const char* name, char* buf, int32_t len)
{
    if (!name || !buf) return LookupNotFound;
    Guard guard(lock);
    VariableRecord record;
    // A predefined or environment value found through an embedded manager also comes back as
    // LookupEmbedded but fills no record. The empty name marks that case, and buf then keeps the
    // current value.
    record.name[0] = '\0';  // stays empty when the answer came without a record
    int32_t code = getVariable(name, buf, len, &record);
    if (isStoredVariableCode(code) && record.name[0]) copyBounded(buf, record.defaultValue, len);
    return code;
}

// "?" repeated k times, then R. With one "?" the answer tells whether R
// is found with a non-empty value. A nested test is always found and never
// empty, so "??R" and longer are "1"; for an empty R the innermost "?" is
// not found, so "??" is "0" and "???" and longer are "1". Worked out without
// recursion: a name of many "?" costs no stack.
int32_t VariableManager::lookupTest(const char* name, char* buf, int32_t len)
{
    size_t marks = std::strspn(name, "?");
    const char* rest = name + marks;
    if (marks == 1 && !rest[0]) return LookupNotFound;
    // Existence needs no look at R: any test with something behind a single "?", or with more than
    // one "?", counts as found.
    if (!buf || len <= 0) return LookupAnswered;
    bool set;
    if (marks == 1) {
        // One character and the terminator are enough to tell an empty value from a non-empty one,
        // so the value is deliberately cut.
        char probe[2];
        set = getVariable(rest, probe, sizeof probe, nullptr) != LookupNotFound && probe[0];
    } else {
        set = rest[0] || marks > 2;
    }
    copyBounded(buf, set ? "1" : "0", len);
    return LookupAnswered;
}

int32_t VariableManager::lookupEmbedded(const char* name, char* buf, int32_t len, VariableRecord* record)
{
    const char* rest = nullptr;
    VariableManager* manager = embeddedFor(name, &rest);
    if (!manager) return LookupNotFound;
    // The embedded manager runs its whole lookup on the rest of the name, with its own lock,
    // callback and embedded managers. "a/b/c" asks manager "a" for "b/c".
    if (manager->getVariable(rest, buf, len, record) == LookupNotFound) {
        copyBounded(buf, "", len);
        return LookupNotFound;
    }
    return LookupEmbedded;
}

VariableManager* VariableManager::embeddedFor(const char* name, const char** rest)
{
    const char* slash = std::strchr(name, '/');
    // Both sides of the first slash must hold text, so "/x" and "x/" name no embedded manager and
    // are treated as ordinary names.
    if (!slash || slash == name || !slash[1]) return nullptr;
    size_t n = size_t(slash - name);
    for (VariableManager* m : embedded) {
        const char* other = m->alias.textOrEmpty();
        // The length is compared as well because strncmp alone would let "app/dir" (n = 3) match
        // an alias "apple".
        if (std::strlen(other) == n && std::strncmp(other, name, n) == 0) {
            *rest = slash + 1;
            return m;
        }
    }
    return nullptr;
}

int32_t VariableManager::lookupEnvironment(const char* name, char* buf, int32_t len)
{
    bool hasRoom = buf && len > 0;
    // A negative result means undefined. A variable that is defined but empty is still answered,
    // without a warning.
    if (getEnv(name, hasRoom ? buf : nullptr, hasRoom ? len : 0) < 0) {
        warn("WARNING: Environment variable \"%s\" is not defined!", name);
        return LookupNotFound;
    }
    return LookupAnswered;
}

int32_t VariableManager::lookupOwn(const char* name, char* buf, int32_t len, VariableRecord* record)
{
    uint32_t slot = variables.find(name);
    // The table reports a missing key by returning its capacity as the slot; every find in this
    // file is tested in this way.
    if (slot == variables.capacity()) return LookupNotFound;
    const VariableRecord& stored = variables.valueAt(slot);
    copyBounded(buf, stored.value, len);
    if (record) *record = stored;
    return LookupStored;
}

namespace {

// The start of a substring piece; -1 for a malformed START.
int32_t substringStart(const char* start, const char* value, int32_t length)
{
    // The result is -1 or lies within 0 to length, which lets lookupSubstring use it as an offset
    // without another check.
    if (!start[0]) return 0;
    if (start[0] == '#') {
        const char* found = std::strstr(value, start + 1);
        // "#text" starts behind the first occurrence: for the value "key=val" and "#=", found is
        // at 3 and the start is 4. Without a match the piece starts at 0.
        return found ? int32_t(found - value) + int32_t(std::strlen(start + 1)) : 0;
    }
    int32_t n = 0;
    if (!parseIntStrict(start, &n)) return -1;
    if (n < 0) return 0;
    return n < length ? n : length;
}

// The end of a substring piece; -1 for a malformed LEN.
int32_t substringEnd(const char* count, const char* value, int32_t length, int32_t start)
{
    if (!count || !count[0]) return length;
    if (count[0] == '#') {
        // The search begins at the start of the piece, but the result counts from the start of the
        // value: for "a=b;c", start 2 and "#;" give 3, hence the piece "b". Without a match the
        // piece runs to the end.
        const char* found = std::strstr(value + start, count + 1);
        return found ? int32_t(found - value) : length;
    }
    int32_t n = 0;
    if (!parseIntStrict(count, &n)) return -1;
    // A negative count gives an empty piece, and the end is thus not before the start in any
    // branch.
    if (n < 0) return start;
    // Added in 64 bits, because a count near INT32_MAX plus the start would overflow an int32_t.
    int64_t end = int64_t(start) + n;
    return end < length ? int32_t(end) : length;
}

}  // namespace

int32_t VariableManager::lookupSubstring(const char* name, char* buf, int32_t len)
{
    const char* colon = std::strchr(name, ':');
    char baseName[VariableRecord::NameSize];
    copyName(baseName, name, size_t(colon - name));
    const char* modifiers = colon + 1;
    char value[TextSize];
    int32_t code = getVariable(baseName, value, TextSize, nullptr);
    // A plain "NAME:" returns the whole value of NAME. When the base is not found, value is
    // already empty, because getVariable cleared it.
    if (code == LookupNotFound || !buf || len <= 0 || !modifiers[0]) {
        copyBounded(buf, value, len);
        return code;
    }
    char start[TextSize];
    // Only the first colon separates START from LEN. In "V:#a:#:" START is "#a" and LEN is "#:",
    // so the piece ends at the next colon of the value; START itself cannot contain a colon.
    const char* second = std::strchr(modifiers, ':');
    size_t startLength = second ? size_t(second - modifiers) : std::strlen(modifiers);
    if (startLength > size_t(TextSize - 1)) startLength = size_t(TextSize - 1);
    std::memcpy(start, modifiers, startLength);
    start[startLength] = '\0';

    int32_t length = int32_t(std::strlen(value));
    int32_t from = substringStart(start, value, length);
    // A malformed number does not fail the lookup: a bad START counts as 0 and a bad LEN as the
    // rest of the value, each with a warning.
    if (from < 0) {
        warn("WARNING: Invalid modifier used for substring of a variable: [%s]", name);
        from = 0;
    }
    int32_t to = substringEnd(second ? second + 1 : nullptr, value, length, from);
    if (to < 0) {
        warn("WARNING: Invalid modifier used for length of a substring of variable: [%s]", name);
        to = length;
    }
    // For "V:2:3" and the value "abcdef", from is 2 and to is 5, so three characters, "cde", are
    // copied. Since to is at least from, n is not negative, and the next line keeps room for the
    // terminator.
    int32_t n = to - from;
    if (n > len - 1) n = len - 1;
    std::memcpy(buf, value + from, size_t(n));
    buf[n] = '\0';
    return code;
}

bool VariableManager::snapshot(VariableMap& target)
{
    Guard guard(lock);
    // Copying the table onto itself would initialise it before it was read.
    if (&target == &variables) return true;
    if (!target.init(variables.expectedCount(), variables.maxLoad(), variables.shrinkFactor())) return false;
    // The target is brought to at least the source's capacity before the copying starts. On any
    // false return it may hold just some of the variables and must not be used as a full copy.
    if (target.capacity() < variables.capacity() && !target.rehash(variables.capacity())) return false;
    for (const auto& bucket : variables)
        if (target.insert(bucket.key, bucket.value()) >= target.capacity()) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Writing

int32_t VariableManager::setVariable(const char* name, const char* value, const char* templateText, int32_t flags,
                                     const char* defaultValue)
{
    if (!name || !name[0]) return -1;
    Guard guard(lock);
    const char* rest = nullptr;
    // Checked first, so a name with an embedded alias is written in that manager under its rules
    // and does not touch this table.
    if (VariableManager* manager = embeddedFor(name, &rest))
        return manager->setVariable(rest, value, templateText, flags, defaultValue);
    if (name[0] == '$') {
        // A missing value falls back to the default, then to "". The result is -1 although the
        // environment was set, because no record is stored for such a name.
        setEnv(name + 1, value ? value : (defaultValue ? defaultValue : ""));
        return -1;
    }
    // LookupAnswered without a record means a predefined name or a "?" test; both are read-only.
    // Passing no buffer asks for existence alone and spares computing most predefined values.
    if (getVariable(name, nullptr, 0, nullptr) == LookupAnswered) return -1;

    char key[VariableRecord::NameSize];
    copyName(key, name, std::strlen(name));
    uint32_t slot = variables.find(key);
    bool isNew = slot == variables.capacity();
    VariableRecord record;
    if (isNew)
        std::memset(&record, 0, sizeof record);
    else
        record = variables.valueAt(slot);
    // VariableKeepFlags asks to go by the stored flags, so a plain write to a VariableVerbatim
    // variable keeps its separators. For a new variable there is nothing to keep.
    bool keep = !isNew && (flags & VariableKeepFlags) != 0;
    int32_t effective = keep ? record.flags : flags;
    fillRecord(record, isNew, key, value, templateText, defaultValue, effective);
    // Done before the record is stored, and with the caller's text too, since the stored one may
    // have been cut or had its separators collapsed.
    registerSecretValues(record, value);
    if (isNew) {
        // VariableKeepFlags is a request of this call and not a property of the variable, so it is
        // not stored.
        record.flags = flags & ~VariableKeepFlags;
        return variables.insert(key, record) < variables.capacity() ? 0 : -1;
    }
    // VariableRecalculate comes from this call alone, even when the other flags are kept. A plain
    // setValue on a composed variable therefore clears it: the variable keeps the value it was
    // given and is no longer recomputed.
    record.flags = (effective & ~(VariableKeepFlags | VariableRecalculate)) | (flags & VariableRecalculate);
    variables.valueAt(slot) = record;
    // The changed variable is left out of the recomputation, as its template would otherwise
    // replace the value just set. The pointer is to the local copy and stays valid whatever
    // happens to the table.
    recomputeComposed(&record);
    return 0;
}

bool VariableManager::addSecretVariable(const char* name)
{
    // An empty name needs no protection and counts as success; false is kept for lack of memory.
    if (!name || !name[0]) return true;
    Guard guard(lock);
    if (!isSecretVariable(name)) {
        RefString copy(name);
        if (!copy.c_str() || !secretNames.append(copy)) return false;
    }
    uint32_t slot = variables.find(name);
    // The name may be declared before or after its value is set. A value already present is
    // registered here, a later one by setVariable or a recomputation.
    if (slot != variables.capacity()) registerSecretValues(variables.valueAt(slot), nullptr);
    return true;
}

bool VariableManager::isSecretVariable(const char* name) const
{
    if (!name || !name[0]) return false;
    Guard guard(lock);
    for (int32_t i = 0; i < secretNames.count; ++i)
        if (std::strcmp(secretNames[i].c_str(), name) == 0) return true;
    return false;
}

void VariableManager::registerSecretValues(const VariableRecord& record, const char* given)
{
    // The count is tested first so that managers without secret names skip the search on each
    // write.
    if (secretNames.count == 0 || !isSecretVariable(record.name)) return;
    registerSecretText(record.value);
    registerSecretText(record.defaultValue);
    // given is the text as the caller passed it, before fillRecord cut or collapsed it; it is null
    // when the value came from a template or the default.
    registerSecretText(given);
}

void VariableManager::fillRecord(VariableRecord& record, bool isNew, const char* name, const char* value,
                                 const char* templateText, const char* defaultValue, int32_t effectiveFlags)
{
    boundedStrCopy(record.name, name, VariableRecord::NameSize);
    // A null argument means "leave as it is" for an existing record and "empty" for a new one. The
    // default is handled first because a new record without a value copies it.
    if (defaultValue)
        boundedStrCopy(record.defaultValue, defaultValue, TextSize);
    else if (isNew)
        record.defaultValue[0] = '\0';
    if (value)
        boundedStrCopy(record.value, value, TextSize);
    else if (isNew)
        boundedStrCopy(record.value, record.defaultValue, TextSize);
    if (templateText)
        boundedStrCopy(record.templateText, templateText, TextSize);
    else if (isNew)
        record.templateText[0] = '\0';
    // All three texts are treated, including those this call did not supply, so clearing
    // VariableVerbatim on an existing variable also changes its older texts.
    if (!(effectiveFlags & VariableVerbatim)) {
        collapsePathSeparators(record.defaultValue);
        collapsePathSeparators(record.value);
        collapsePathSeparators(record.templateText);
    }
}

int32_t VariableManager::setValue(const char* name, const char* value)
{
    // An existing variable keeps its flags except VariableRecalculate; a new one starts with no
    // flags at all.
    return setVariable(name, value, nullptr, VariableKeepFlags, nullptr);
}

int32_t VariableManager::setOriginalValue(const char* name, const char* defaultValue)
{
    // The current value of an existing variable stays, while a new variable starts with this
    // default as its value too.
    return setVariable(name, nullptr, nullptr, VariableKeepFlags, defaultValue);
}

int32_t VariableManager::setFromAction(const char* text)
{
    if (!text || !text[0]) return -1;
    char name[VariableRecord::NameSize];
    char value[VariableRecord::NameSize];
    // The name stands in brackets and the value in single quotes, as in [DIR]='abc', which sets
    // DIR to abc. An empty name is refused; the value has no such test.
    if (!extractBetweenBuffer(text, '[', ']', name, sizeof name) || !name[0]) return -1;
    if (!extractBetweenBuffer(text, '\'', '\'', value, sizeof value)) return -1;
    return setValue(name, value);
}

// ---------------------------------------------------------------------------
// Expansion

int32_t VariableManager::resolveReference(const char* name, int32_t length, const char* expression, char* buf,
                                          int32_t size, bool* found)
{
    char key[VariableRecord::NameSize];
    // name points into the middle of the expression and is not terminated, so it is copied by
    // length.
    copyName(key, name, size_t(length));
    if (length > NameLimit) warn("WARNING: Variable [%s] is too long in the expression \"%s\"", key, expression);
    *found = getVariable(key, buf, size, nullptr) != LookupNotFound;
    if (!*found) {
        warn("WARNING: Variable [%s] is not initialized in the expression: \"%s\"", key, expression);
        // An unknown reference is written back with its brackets, so it stays visible in the
        // expanded text and does not vanish.
        formatBounded(buf, size, "[%s]", key);
    }
    return int32_t(std::strlen(buf));
}

// The expansion's length (without terminator), writing what fits into dst;
// -1 for a strict failure (dst then empty).
int64_t VariableManager::expandInto(const char* text, char* dst, int32_t dstLen, bool strict)
{
    // Without a destination the same walk merely counts, which is how expandToString learns the
    // size it needs.
    bool writes = dst && dstLen > 0;
    int64_t out = 0;
    auto put = [&](const char* piece, int64_t n) {
        if (writes && out < dstLen - 1) {
            int64_t room = dstLen - 1 - out;
            std::memcpy(dst + out, piece, size_t(n < room ? n : room));
        }
        // Counts the full piece even when part of it did not fit. With dstLen 5, "abc" then "def"
        // leave "abcd" in dst, but out is 6, so the caller can see that the text was cut.
        out += n;
    };
    const char* p = text;
    while (*p) {
        if (!conditionReferenceStarts(p)) {
            // Searching from p + 1 guarantees progress when p itself is a "[" that starts no
            // reference; it is then copied as ordinary text.
            const char* next = std::strchr(p + 1, '[');
            int64_t n = next ? next - p : int64_t(std::strlen(p));
            put(p, n);
            p += n;
            continue;
        }
        const char* name = p + 1;
        const char* close = std::strchr(name, ']');
        // Without a closing bracket the whole rest of the text is taken as the name.
        int32_t length = close ? int32_t(close - name) : int32_t(std::strlen(name));
        char value[TextSize];
        bool found = false;
        int32_t n = resolveReference(name, length, text, value, TextSize, &found);
        if (!found && strict) {
            if (writes) dst[0] = '\0';
            return -1;
        }
        // The value is inserted as it is and not scanned again, so a value containing "[X]" stays
        // literal and variables that mention each other cannot loop.
        put(value, n);
        p = name + length + (close ? 1 : 0);
    }
    if (writes) dst[out < dstLen - 1 ? out : dstLen - 1] = '\0';
    return out;
}

bool VariableManager::holdsReference(const char* text) noexcept
{
    if (text == nullptr) return false;
    for (const char* p = std::strchr(text, '['); p != nullptr; p = std::strchr(p + 1, '[')) {
        // Stricter than the expansion, which also takes an unclosed "[" as a reference: here the
        // closing bracket must exist.
        if (conditionReferenceStarts(p) && std::strchr(p + 1, ']') != nullptr) return true;
    }
    return false;
}

int32_t VariableManager::expand(const char* text, char* dst, int32_t dstLen, bool strict)
{
    if (!text || !text[0]) {
        copyBounded(dst, "", dstLen);
        return 0;
    }
    Guard guard(lock);
    int64_t n = expandInto(text, dst, dstLen, strict);
    // The returned size includes the terminator, so n + 1 must still fit an int32_t. Too long a
    // text and a strict failure both give an empty result and 0.
    if (n < 0 || n >= int64_t(INT32_MAX)) {
        copyBounded(dst, "", dstLen);
        return 0;
    }
    // A value of "xyz" for "[A]" returns 4, and a text that expands to nothing returns 1, which
    // sets it apart from the 0 of a failure. A result above dstLen means the text was cut.
    return int32_t(n + 1);
}

int32_t VariableManager::expandToString(const char* text, RefString& target, bool strict)
{
    if (!text || !text[0]) return 0;
    // Held over both passes, so that no other thread changes a value between measuring and
    // writing.
    Guard guard(lock);
    int32_t needed = expand(text, nullptr, 0, strict);
    if (needed <= 0) return 0;
    RefString result;
    char* buffer = result.reserve(size_t(needed - 1), false);
    if (!buffer) return 0;
    // The measuring pass has already logged the warnings for unknown or overlong names.
    quiet = true;
    expandInto(text, buffer, needed, strict);
    quiet = false;
    // target is replaced at the very end: it keeps its old text on any failure, and text may even
    // point into it.
    target = std::move(result);
    return needed;
}

bool VariableManager::expandDollarTemplate(const char* templateText, char* dst, int32_t limit)
{
    if (!templateText || !dst || limit < 1) return false;
    Guard guard(lock);
    int32_t out = 0;
    dst[0] = '\0';
    const char* p = templateText;
    while (*p) {
        if (*p != '$') {
            // limit includes the terminator. Unlike expandInto this method does not cut: a result
            // that does not fit is a failure, and dst then holds a partial text that the caller
            // must not use.
            if (out + 1 >= limit) return false;
            dst[out++] = *p++;
            dst[out] = '\0';
            continue;
        }
        const char* start = p + 1;
        const char* end = start;
        while (isDollarNameChar(*end)) ++end;
        size_t nameLength = size_t(end - start);
        // A "$" with no name character behind it fails the whole template, so a literal "$" cannot
        // be written in one.
        if (nameLength == 0 || nameLength > size_t(NameLimit)) return false;
        char name[VariableRecord::NameSize];
        copyName(name, start, nameLength);
        char value[ComposedValueLimit];
        if (getVariable(name, value, ComposedValueLimit, nullptr) == LookupNotFound) return false;
        int32_t n = int32_t(std::strlen(value));
        // With limit 8 and 4 characters written, a value of 3 still fits (7 and the terminator), a
        // value of 4 does not.
        if (out + n >= limit) return false;
        std::memcpy(dst + out, value, size_t(n));
        out += n;
        dst[out] = '\0';
        p = end;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Conditions

int32_t VariableManager::evalCondition(const char* text)
{
    // No condition at all counts as fulfilled.
    if (!text || !text[0]) return ConditionTrue;
    Guard guard(lock);
    VariableReferences references(*this, text);
    ConditionReader reader(text, 0, &references);
    int32_t result = reader.evalConditionList();
    // The syntax error is also returned, so callers must tell it apart from a true or false
    // result.
    if (result == ConditionSyntaxError) warn("WARNING: Encountered errors in condition: \"%s\"", text);
    return result;
}

int32_t VariableManager::evalConditionList(const char* text, int32_t* position)
{
    // With no reference resolver the reader gets no values from any manager, and no lock is
    // needed. position is both input and output: the reader starts there and leaves it where it
    // stopped; null means start at 0.
    ConditionReader reader(text, position ? *position : 0, nullptr);
    int32_t result = reader.evalConditionList();
    if (position) *position = reader.position();
    return result;
}

int32_t VariableManager::evalComparison(const char* text, int32_t* position)
{
    ConditionReader reader(text, position ? *position : 0, nullptr);
    int32_t result = reader.evalComparison();
    if (position) *position = reader.position();
    return result;
}

int32_t VariableManager::evalPrimary(const char* text, int32_t* position, char* buffer, int32_t size)
{
    ConditionReader reader(text, position ? *position : 0, nullptr);
    int32_t result = reader.evalPrimary(buffer, size);
    if (position) *position = reader.position();
    return result;
}

// ---------------------------------------------------------------------------
// Composed variables

// One composed variable: its manager and name.
struct ComposedEntry {
    VariableManager* owner = nullptr;
    // Kept as a name and not as a pointer to the record, since the slot is looked up again at each
    // use and may have moved or gone by then.
    RefString name;
};

// The composed variables of a recomputation in collection order, their
// dependencies (edges[edgeStart[k] .. edgeStart[k + 1]) are the entries
// whose value the template of entry k uses) and the order of computation
// (entry indices; cycleMember marks the entries computed on a cycle).
struct ComposedList {
    GrowableArray<ComposedEntry> entries{100};
    // One element longer than entries, so the last entry has an end too: {0, 2, 2} means that
    // entry 0 uses edges 0 and 1 and entry 1 uses none.
    IntArray edgeStart;
    IntArray edges;
    IntArray order;
    IntArray cycleMember;
};

namespace {

// Strongly connected components by Tarjan's algorithm, without recursion.
// Appends to order the members of each component, dependencies first
// (Tarjan finishes a component after every component it reaches), each
// component's members in collection order; marks the members of components
// larger than one. False when memory runs out.
class ComponentOrder {
public:
    explicit ComponentOrder(ComposedList& list) : list(list), counter(0) {}

    bool run()
    {
        int32_t n = list.entries.size();
        // order is emptied and the other arrays sized to one element per entry, so the walk below
        // can index them directly.
        if (!index.resize(n) || !low.resize(n) || !onStack.resize(n) || !list.cycleMember.resize(n) ||
            !list.order.resize(0))
            return false;
        for (int32_t k = 0; k < n; ++k) {
            // -1 marks an entry not yet visited; both the loop below and visit rely on it.
            index[k] = -1;
            onStack[k] = 0;
            list.cycleMember[k] = 0;
        }
        for (int32_t k = 0; k < n; ++k)
            if (index[k] < 0 && !visit(k)) return false;
        return true;
    }

private:
    bool push(int32_t node)
    {
        // index is the order of discovery; low is the smallest index known to be reachable among
        // the nodes still on the stack, and starts as the node's own.
        index[node] = low[node] = counter++;
        onStack[node] = 1;
        // calls and nextEdge grow and shrink together and stand in for the call frames of a
        // recursion, while stack keeps nodes until their component is complete.
        return stack.append(node) && calls.append(node) && nextEdge.append(list.edgeStart[node]);
    }

    bool visit(int32_t root)
    {
        if (!push(root)) return false;
        while (calls.size() > 0) {
            int32_t top = calls.size() - 1;
            int32_t node = calls[top];
            int32_t& e = nextEdge[top];
            if (e < list.edgeStart[node + 1]) {
                // The edge counter is advanced before push, which appends to nextEdge and may move
                // its storage; e must not be used after that call.
                int32_t target = list.edges[e++];
                if (index[target] < 0) {
                    if (!push(target)) return false;
                } else if (onStack[target] && index[target] < low[node]) {
                    // Nodes no longer on the stack belong to a finished component and must not
                    // lower the value, or separate components would be merged.
                    low[node] = index[target];
                }
                continue;
            }
            // All edges of the node are done. Dropping its frame and handing its low value to the
            // parent is what returning from a recursive call would do.
            calls.resize(top);
            nextEdge.resize(top);
            if (top > 0) {
                int32_t parent = calls[top - 1];
                if (low[node] < low[parent]) low[parent] = low[node];
            }
            // Nothing earlier on the stack can be reached from this node, so it and everything
            // above it form one component. If A uses B, B is emitted first and the order is B, A.
            if (low[node] == index[node] && !emitComponent(node)) return false;
        }
        return true;
    }

    bool emitComponent(int32_t root)
    {
        int32_t first = list.order.size();
        int32_t member;
        do {
            member = stack[stack.size() - 1];
            stack.resize(stack.size() - 1);
            onStack[member] = 0;
            if (!insertSorted(first, member)) return false;
        } while (member != root);
        // A single member is no cycle, and a variable naming itself does not count as one either,
        // because orderComposed adds no edge for it.
        if (list.order.size() - first > 1)
            for (int32_t i = first; i < list.order.size(); ++i) list.cycleMember[list.order[i]] = 1;
        return true;
    }

    // Inserts the member into order[first..] keeping collection order.
    bool insertSorted(int32_t first, int32_t member)
    {
        if (!list.order.append(member)) return false;
        int32_t i = list.order.size() - 1;
        // Larger indices move up by one until the place is found: with 2 already there, adding 0
        // gives 0, 2. Starting at first leaves the earlier components untouched.
        for (; i > first && list.order[i - 1] > member; --i) list.order[i] = list.order[i - 1];
        list.order[i] = member;
        return true;
    }

    ComposedList& list;
    int32_t counter;
    IntArray index;
    IntArray low;
    IntArray onStack;
    IntArray stack;
    IntArray calls;
    IntArray nextEdge;
};

// Appends every composed record of the map (other than the excluded name).
bool collectComposed(ComposedList& list, VariableManager* owner, const VariableMap& map, const char* excluded)
{
    for (const auto& bucket : map) {
        const VariableRecord& record = bucket.value();
        // The name is left out in every map this is called for, so an embedded variable named like
        // the changed one is skipped too.
        if (!isRecalculated(record) || (excluded && std::strcmp(record.name, excluded) == 0)) continue;
        ComposedEntry entry;
        entry.owner = owner;
        entry.name = bucket.key;
        // Stored names are not empty, so an empty copy means that memory ran out.
        if (entry.name.isEmpty() || !list.entries.append(entry)) return false;
    }
    return true;
}

}  // namespace

// Dependencies and order. Only the host's own composed variables can be
// named by a template: dollar names hold no "/", and lookups go through
// the host. False when memory runs out.
bool VariableManager::orderComposed(ComposedList& list)
{
    int32_t n = list.entries.size();
    StringHashMap<int32_t> hostIndex;
    for (int32_t k = 0; k < n; ++k) {
        // Entries of embedded managers are ordered as well, but no other entry can depend on them,
        // so they are not put into the index.
        if (list.entries[k].owner != this) continue;
        int32_t* slot = hostIndex.findOrInsert(list.entries[k].name.c_str());
        if (!slot) return false;
        *slot = k;
    }
    if (!list.edgeStart.resize(n + 1)) return false;
    for (int32_t k = 0; k < n; ++k) {
        list.edgeStart[k] = list.edges.size();
        ComposedEntry& entry = list.entries[k];
        Guard ownerGuard(entry.owner->lock);
        uint32_t slot = entry.owner->variables.find(entry.name.c_str());
        // edgeStart was set before this test, so an entry whose variable is missing simply has no
        // edges.
        if (slot == entry.owner->variables.capacity()) continue;
        const char* p = entry.owner->variables.valueAt(slot).templateText;
        while ((p = std::strchr(p, '$')) != nullptr) {
            const char* start = ++p;
            while (isDollarNameChar(*p)) ++p;
            char used[VariableRecord::NameSize];
            copyName(used, start, size_t(p - start));
            uint32_t i = hostIndex.find(used);
            // Names that are not composed variables of the host need no ordering, as their values
            // are already current. A template that names its own variable reads the value from
            // before the computation.
            if (i == hostIndex.capacity() || hostIndex.valueAt(i) == k) continue;
            if (!list.edges.append(hostIndex.valueAt(i))) return false;
        }
    }
    list.edgeStart[n] = list.edges.size();
    ComponentOrder components(list);
    return components.run();
}

void VariableManager::computeComposed(ComposedList& list)
{
    for (int32_t k : list.order) {
        ComposedEntry& entry = list.entries[k];
        VariableManager& owner = *entry.owner;
        Guard ownerGuard(owner.lock);
        uint32_t slot = owner.variables.find(entry.name.c_str());
        if (slot == owner.variables.capacity()) continue;
        char templateText[TextSize];
        // Copied because the expansion runs lookups and the predefined callback, and a change to
        // the table meanwhile could move the record.
        boundedStrCopy(templateText, owner.variables.valueAt(slot).templateText, TextSize);
        // The size is tested because recomputeComposed releases cycleMember when the ordering
        // failed; no entry is then reported as part of a cycle.
        if (list.cycleMember.size() > k && list.cycleMember[k])
            warn("WARNING: Composed variable [%s] is part of a dependency cycle; computed once from "
                 "the current values",
                 entry.name.c_str());
        char value[ComposedValueLimit];
        // The names are looked up in this manager even for a variable of an embedded one, so
        // embedded templates use the host's variables.
        if (!expandDollarTemplate(templateText, value, ComposedValueLimit)) {
            warn("WARNING: Composed variable [%s] keeps its value: its template \"%s\" cannot be expanded",
                 entry.name.c_str(), templateText);
            continue;
        }
        slot = owner.variables.find(entry.name.c_str());
        if (slot != owner.variables.capacity()) {
            // Written straight into the record and not through setVariable, which would clear
            // VariableRecalculate and start another recomputation.
            boundedStrCopy(owner.variables.valueAt(slot).value, value, TextSize);
            owner.registerSecretValues(owner.variables.valueAt(slot), nullptr);
        }
    }
}

void VariableManager::recomputeComposed(const VariableRecord* changed)
{
    Guard guard(lock);
    if (recomputeDisabled) return;
    // Null recomputes every composed variable; otherwise the one just written is spared.
    const char* excluded = changed ? changed->name : nullptr;
    ComposedList list;
    bool collected = collectComposed(list, this, variables, excluded);
    for (int32_t i = 0; collected && i < embedded.size(); ++i) {
        // The host's lock is taken before the embedded one's, here and in the steps below; other
        // code that needs both should keep this order.
        Guard embeddedGuard(embedded[i]->lock);
        collected = collectComposed(list, embedded[i], embedded[i]->variables, excluded);
    }
    if (!collected) {
        warn("WARNING: Out of memory while recomputing composed variables");
        return;
    }
    if (list.entries.empty()) return;
    if (!orderComposed(list)) {
        // Without the room to order them, each is still computed once.
        warn("WARNING: Out of memory while ordering composed variables; computed in collection order");
        // The marks may be half filled after the failure, so they are dropped before the entries
        // are computed in plain collection order.
        list.cycleMember.release();
        if (!list.order.resize(list.entries.size())) return;
        for (int32_t k = 0; k < list.entries.size(); ++k) list.order[k] = k;
    }
    computeComposed(list);
}

int32_t VariableManager::computeResetValue(const char* name, int32_t mode)
{
    if (!name || !name[0]) return -1;
    Guard guard(lock);
    const char* rest = nullptr;
    // When the embedded manager cannot reset the name, the search goes on in this manager's own
    // table under the full name.
    if (VariableManager* manager = embeddedFor(name, &rest))
        if (manager->computeResetValue(rest, mode) == 0) return 0;
    uint32_t slot = variables.find(name);
    if (slot == variables.capacity()) return -1;
    VariableRecord& record = variables.valueAt(slot);
    // Any other mode expands the template. An empty template expands successfully to an empty
    // text, so the variable then becomes empty.
    if (mode == ResetToDefault) {
        boundedStrCopy(record.value, record.defaultValue, TextSize);
        registerSecretValues(record, nullptr);
        return 0;
    }
    char templateText[TextSize];
    boundedStrCopy(templateText, record.templateText, TextSize);
    char value[TextSize];
    // On failure the value stays as it was. Neither mode recomputes the variables composed from
    // this one; that is left to the caller.
    if (!expandDollarTemplate(templateText, value, TextSize)) return -1;
    // Looked up again because the expansion may have run the callback, after which the earlier
    // slot and record reference can no longer be relied on.
    slot = variables.find(name);
    if (slot == variables.capacity()) return -1;
    boundedStrCopy(variables.valueAt(slot).value, value, TextSize);
    registerSecretValues(variables.valueAt(slot), nullptr);
    return 0;
}
