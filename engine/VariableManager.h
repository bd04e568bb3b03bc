// VariableManager: the installation variables, the expansion of [NAME]
// references, composed variables ($NAME templates) and the entry point of
// condition evaluation.
//
// A variable is a fixed-size VariableRecord held by value in a hash map
// (names compared exactly). A name handed to a read operation, or written
// between "[" and "]" in a text, is resolved in this order:
//   ?NAME            "1" when NAME (any form) is found with a non-empty
//                    value, else "0"; LookupAnswered. A bare "?" is not found.
//   NAME:START:LEN   a piece of NAME's value (any name holding ":"):
//                    NAME before the first ":", START before the next, LEN
//                    after it. START: empty = 0; "#text" = just after the
//                    first occurrence of text (0 when absent); a decimal
//                    number clamped to 0..length. LEN: empty or absent = to
//                    the end; "#text" = up to the first occurrence of text at
//                    or after the start; a decimal number = that many
//                    characters (negative: none). Anything else logs
//                    "WARNING: Invalid modifier used for substring of a
//                    variable: [%s]" (START, the piece starts at 0) or
//                    "WARNING: Invalid modifier used for length of a
//                    substring of variable: [%s]" (LEN, the piece runs to the
//                    end), with the whole reference. The code is NAME's.
//   ALIAS/NAME       NAME in the embedded manager whose alias equals ALIAS
//                    exactly (LookupEmbedded); when there is none or it
//                    does not know NAME, the whole text goes on below.
//   $NAME            the process environment variable NAME (LookupAnswered);
//                    undefined: empty text, LookupNotFound and "WARNING:
//                    Environment variable \"%s\" is not defined!".
//   predefined       the PredefinedVariablesCallback's answer (asked before
//                    the own map: a predefined name cannot be shadowed).
//   own map          LookupStored.
//
// Threads: every operation holds the manager's re-entrant lock (dialog
// fields on the main thread and the installation procedure on a worker use
// one manager). Lookups into embedded managers take their lock inside this
// one's: host first, then embedded; an embedded manager never calls its host.
// A condition evaluation holds the lock for the whole evaluation and keeps
// its working buffers on its own stack, so evaluations on two threads never
// share a buffer.
//
// Warnings go to the logger when one is set; they are never errors.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"
#include "foundation/StringHashMap.h"

#include "foundation/Compiler.h"

class PConsole;

// Bits of VariableRecord::flags (the keywords of the script's Flags
// attribute), and the call-only bit of setVariable.
enum VariableFlags : int32_t {
    // Composed: the value is re-derived from the template whenever a stored
    // variable changes.
    VariableRecalculate = 0x1,
    // Doubled path separators stay doubled; without it every stored text has
    // them collapsed ("a\\\\b" -> "a\\b", also "http://h" -> "http:/h"),
    // but for the pair a text begins with: a network path keeps it
    // ("\\\\server\\share").
    VariableVerbatim = 0x2,
    // Never written to the action log or the configuration file.
    VariableTemporary = 0x4,
    // Call flag of setVariable only, never stored: keep the flags the
    // variable already has.
    VariableKeepFlags = 0x10000
};

// One variable. Plain data, copied byte for byte.
struct VariableRecord {
    static constexpr int32_t NameSize = 1024;  // at most 1023 characters
    static constexpr int32_t TextSize = 1560;  // at most 1559 characters

    int32_t flags;  // VariableFlags
    char name[NameSize];
    char value[TextSize];
    // Composed variable: the $NAME template its value is derived from;
    // otherwise the text the variable was declared from (may be empty).
    char templateText[TextSize];
    char defaultValue[TextSize];
};

typedef StringHashMap<VariableRecord> VariableMap;

// The answer of every read operation.
enum LookupCode : int32_t {
    LookupEmbedded = 0,  // found in an embedded manager through ALIAS/NAME
    LookupAnswered = 1,  // a predefined or environment variable, or a ?NAME test
    LookupNotFound = 2,
    LookupStored = 3  // found in the manager's own map
};

// True for LookupEmbedded and LookupStored: the name denotes a stored
// variable that may be set.
bool isStoredVariableCode(int32_t code);

// Implemented by the Installer: the predefined (read-only, computed)
// variables.
class PredefinedVariablesCallback {
public:
    // LookupAnswered (1) when the name is predefined, its value copied into
    // buffer (at most size - 1 characters and a NUL); LookupNotFound (2)
    // when it is not. A null buffer asks only whether the name is predefined.
    virtual int32_t getPredefinedVariable(const char* name, char* buffer, int32_t size) = 0;

protected:
    ~PredefinedVariablesCallback() = default;
};

// The composed variables of one recomputation (VariableManager.cpp).
struct ComposedList;

class VariableManager {
public:
    // Composed values hold at most 1023 characters (the limit of their
    // dollar expansion).
    static constexpr int32_t ComposedValueLimit = 1024;
    // Modes of computeResetValue.
    enum ResetMode : int32_t { ResetToTemplate = 0, ResetToDefault = 2 };

    // Empty map (10 expected entries, load 0.8, shrink 0.25: 16 buckets), no
    // embedded managers, no alias, callback or logger.
    VariableManager() noexcept;
    // Frees the map and the list; embedded managers are not deleted.
    ~VariableManager();
    VariableManager(const VariableManager&) = delete;
    VariableManager& operator=(const VariableManager&) = delete;

    // --- set-up -----------------------------------------------------------

    // Stores the alias, the callback (may be null) and the logger (may be
    // null: no warnings). Resets *error first. A null or empty alias fails:
    // "VariableManager::init", -1, "Failed because variable manager's alias
    // is nullptr or empty"; nothing is stored then. Returns error.
    ErrorChain* init(ErrorChain* error, const char* alias, PredefinedVariablesCallback* callback, PConsole* logger);

    // Appends an embedded manager (not owned; it must outlive this one).
    // Resets *error first. Fails with "VariableManager::addEmbeddedVariableManager",
    // -1 and "Failed adding an embedded variable manager, because it has
    // empty alias" for a null manager or one without alias, "Failed adding
    // an embedded variable manager, because a manager with the same alias
    // already embedded" when an embedded alias equals it exactly (another
    // letter case is another alias), and "Out of memory" when the list
    // cannot grow. Returns error.
    ErrorChain* addEmbeddedVariableManager(ErrorChain* error, VariableManager* manager);

    // The alias given to init (null handle before).
    RefString getAlias() const;

    // --- reading ----------------------------------------------------------

    // Resolves the name (see the table above) and copies the value into buf:
    // at most len - 1 characters and a NUL, nothing for a null buf or a len
    // of 0 or less. When record is given and the variable is stored
    // (LookupEmbedded, LookupStored), its whole record is copied there. A
    // null or empty name is LookupNotFound. Returns a LookupCode.
    int32_t getVariable(const char* name, char* buf, int32_t len, VariableRecord* record);
    // getVariable without the record: the common reader.
    int32_t getValue(const char* name, char* buf, int32_t len);
    // A stored variable's default value (at most len - 1 characters); for
    // other codes what the lookup wrote into buf. A null name or buf gives
    // LookupNotFound.
    int32_t getOriginalValue(const char* name, char* buf, int32_t len);
    // Replaces the target's content with a copy of every (name, record)
    // pair, made with this map's construction values and at least its
    // capacity. False (the target then holds what could be copied) when
    // memory runs out.
    bool snapshot(VariableMap& target);

    // --- writing ----------------------------------------------------------

    // Stores a variable; a null text means "not given". Returns 0, or -1
    // (nothing stored) for a null or empty name, a name answered without a
    // record (predefined, ?NAME), a name starting with "$" (which sets the
    // environment variable named by the rest to the value, else the default,
    // else clears it) and when memory runs out.
    //  - ALIAS/NAME with the exact alias of an embedded manager: passed on.
    //  - New variable: flags = the call flags without VariableKeepFlags;
    //    default = given or empty; value = given or the default; template =
    //    given or empty. No recomputation.
    //  - Existing variable: given texts replace, others stay. Flags: the
    //    stored ones with VariableKeepFlags, else the call flags; in both
    //    cases VariableRecalculate is cleared unless the call flags have it
    //    (so setValue ends a composition). Then recomputeComposed(record).
    //  - Unless the resulting flags have VariableVerbatim, each "\\" or "/"
    //    directly followed by another one is removed from the default, the
    //    value and the template.
    // Names are cut to 1023 characters, texts to 1559.
    int32_t setVariable(const char* name, const char* value, const char* templateText, int32_t flags,
                        const char* defaultValue);
    // setVariable(name, value, null, VariableKeepFlags, null).
    int32_t setValue(const char* name, const char* value);
    // setVariable(name, null, null, VariableKeepFlags, defaultValue).
    int32_t setOriginalValue(const char* name, const char* defaultValue);
    // An assignment "[NAME]'value'": the name between the first "[" and the
    // last "]", the value between the first and the last "'" (a missing
    // opening delimiter: from the start; a missing closing one: to the end;
    // each cut to 1023 characters), then setValue. -1 for a null or empty
    // text, a closing delimiter before the opening one (a single "'"), an
    // empty name, or when setValue refuses.
    int32_t setFromAction(const char* text);
    // While disabled, recomputeComposed does nothing.
    void setRecomputeEnabled(bool enabled);
    // Makes the variable (of this manager; names compared exactly) a secret,
    // as the variable of a password field is: its value and default now and
    // every value and default it gets later are registered as secret texts
    // (SecretText.h), which no log line shows. A null or empty name:
    // nothing. False when memory runs out.
    bool addSecretVariable(const char* name);
    // Whether addSecretVariable was called for the name.
    bool isSecretVariable(const char* name) const;

    // --- expansion --------------------------------------------------------

    // Replaces every [NAME] reference of text by its value, in one pass
    // (values are not expanded again). A "[" starts a reference when "$",
    // "/", "?", "_", a digit or a letter follows; any other "[" is copied.
    // The name runs to the next "]" (or the end) and is cut to 1023
    // characters ("WARNING: Variable [%s] is too long in the expression
    // \"%s\""). An unknown name is written back as "[NAME]" with "WARNING:
    // Variable [%s] is not initialized in the expression: \"%s\""; in strict
    // mode the result is then the empty text and the answer 0.
    // At most dstLen - 1 characters are written (the rest dropped) and the
    // result is terminated when dstLen > 0; a null dst only measures.
    // Returns the full length needed + 1 (also when cut), 0 for a null or
    // empty text, a strict failure, or a result of 2^31 - 1 characters or
    // more (dst then empty).
    int32_t expand(const char* text, char* dst, int32_t dstLen, bool strict);
    // Whether the text holds what expand takes for a reference: a "[" that
    // starts one, with a "]" after it (a text that an expansion left so
    // names a variable whose value refers to itself).
    static bool holdsReference(const char* text) noexcept;
    // expand into a new text that then replaces target (text may be
    // target's own). Returns expand's answer; on 0 the target is unchanged
    // (also when memory runs out).
    int32_t expandToString(const char* text, RefString& target, bool strict);
    // Dollar expansion: each "$" starts a name made of the longest run of
    // letters, digits, "_" and "$" ($$PATH names $PATH, the environment
    // variable), resolved with getVariable (values cut to 1023 characters).
    // False when a name is empty, longer than 1023 characters or not found,
    // when the result would reach limit characters, for a null template or
    // dst, or a limit below 1; dst then holds an unspecified, terminated
    // prefix. True: the terminated result in dst.
    bool expandDollarTemplate(const char* templateText, char* dst, int32_t limit);

    // --- conditions -------------------------------------------------------

    // 1 true, 0 false, -1 syntax error (see Condition.h); a null or empty
    // text is 1. References are replaced as the condition is read; inside a
    // quoted operand a value is literal text. A result of -1 logs "WARNING:
    // Encountered errors in condition: \"%s\"" with the text as given.
    int32_t evalCondition(const char* text);
    // The condition language alone, on a text taken as it stands, from
    // *position; *position is left at the first character not consumed.
    static int32_t evalConditionList(const char* text, int32_t* position);
    static int32_t evalComparison(const char* text, int32_t* position);
    static int32_t evalPrimary(const char* text, int32_t* position, char* buffer, int32_t size);

    // --- composed variables -----------------------------------------------

    // Re-derives every composed variable (own map, then each embedded
    // manager's in order) except the one named like changed (null: all).
    // Each is computed after the composed variables its template uses;
    // variables that use each other in a cycle are computed once each, in
    // collection order, with "WARNING: Composed variable [%s] is part of a
    // dependency cycle; computed once from the current values". A template
    // whose expansion fails (an unknown name, a result of 1024 characters
    // or more) keeps its variable's previous value and logs "WARNING:
    // Composed variable [%s] keeps its value: its template \"%s\" cannot be
    // expanded". Lookups go through this manager. Nothing while disabled.
    void recomputeComposed(const VariableRecord* changed);
    // Resets a stored variable's value: ResetToDefault to its default, any
    // other mode to the dollar expansion of its template (limit 1560). Only
    // the value changes; no recomputation. 0, or -1 for an empty name, a
    // name that is not a stored variable, or a failed expansion (value kept).
    int32_t computeResetValue(const char* name, int32_t mode);

private:
    friend class VariableReferences;

    int32_t lookupTest(const char* name, char* buf, int32_t len);
    int32_t lookupSubstring(const char* name, char* buf, int32_t len);
    int32_t lookupEmbedded(const char* name, char* buf, int32_t len, VariableRecord* record);
    int32_t lookupEnvironment(const char* name, char* buf, int32_t len);
    int32_t lookupOwn(const char* name, char* buf, int32_t len, VariableRecord* record);
    VariableManager* embeddedFor(const char* name, const char** rest);
    void fillRecord(VariableRecord& record, bool isNew, const char* name, const char* value, const char* templateText,
                    const char* defaultValue, int32_t effectiveFlags);
    int32_t resolveReference(const char* name, int32_t length, const char* expression, char* buf, int32_t size,
                             bool* found);
    int64_t expandInto(const char* text, char* dst, int32_t dstLen, bool strict);
    bool orderComposed(ComposedList& list);
    void computeComposed(ComposedList& list);
    void warn(const char* format, ...) PRINTF_LIKE(2, 3);
    // Registers the record's value and default when the variable is a
    // secret, and the text it was given before it was stored.
    void registerSecretValues(const VariableRecord& record, const char* given);

    VariableMap variables;
    GrowableArray<VariableManager*> embedded;
    RefString alias;
    PredefinedVariablesCallback* callback;
    PConsole* logger;
    // The names given to addSecretVariable.
    RefStringArray secretNames;
    bool recomputeDisabled;
    // Set while expandToString writes what it has measured: the warnings of
    // that pass were already logged.
    bool quiet;
    mutable std::recursive_mutex lock;
};
