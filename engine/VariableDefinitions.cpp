// The installation variables' definitions: the script's DefValues (and the
// configuration file, read the same way), the VARIABLE_ options of the
// command line, and the list of variables left out of the action log and
// the configuration file.
#include <cstdio>
#include <cstring>

#include "engine/Installer.h"
#include "engine/RegistryOperations.h"
#include "engine/ScriptKeywords.h"
#include "engine/ScriptReading.h"
#include "engine/VariableSystemCalls.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/PathText.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int32_t CurrentValueSize = 1024;  // the current value a definition looks at
constexpr int32_t ComposedLimit = 1024;     // the dollar expansion of a "value" definition
constexpr int32_t ExpansionSize = Installer::PathSize;
// Registry data gets its buffer from the heap in runRegistryRead and runReadRegistryTrigger, while
// the smaller buffers of this file sit on the stack; both methods release it on their last line,
// so an early return added after the allocation would leak it.
constexpr int32_t RegistryDataSize = 8192;

const char* const DefValuesTag = "DefValues";
const char* const ValueTag = "Value";
const char* const TriggerTag = "Trigger";
const char* const ExcludeListTag = "InstallerExcludeVariables";
// applyCommandLineVariables matches this prefix without regard to case and cuts it off by its
// length, so variable_Port=8080 sets Port to 8080; the rest of the name keeps its case.
const char* const VariableOptionPrefix = "VARIABLE_";
// The mask tokenMask builds from these words is used directly as VariableFlags bits in
// secondPassDefinition and runValueSource, so the list has to stay in step with
// VariableRecalculate, VariableVerbatim and VariableTemporary.
const char* const DefinitionFlagNames = "recalculate;verbatim;temporary";
const char* const PasswordMask = "***";

// The value sources of a DataType; a type may name several (registry_match
// also begins with registry, and both run, registry first).
enum DefinitionSource : uint32_t {
    SourceRegistry = 1u << 0,
    SourceRegistryMatch = 1u << 1,
    SourceInstallVar = 1u << 2,
    SourceInstallApp = 1u << 3,
    SourceValue = 1u << 4,
    SourceExpandVar = 1u << 5,
    SourceCheckProc = 1u << 6,
    SourceCommandLine = 1u << 7,
    SourceCheckFile = 1u << 8,
    SourceEnvironment = 1u << 9,
    SourceXmlData = 1u << 10
};

// A new source needs a bit in DefinitionSource, a row in the table below and a branch in
// secondPassDefinition. The table serves sourcesOf and ScriptKeywords::dataTypes, but the running
// order itself comes from the branches.
struct SourceKeyword {
    const char* keyword;
    DefinitionSource source;
};

// In the order the sources run.
const SourceKeyword SourceKeywords[] = {
    {"registry", SourceRegistry},
    {"registry_match", SourceRegistryMatch},
    {"installvar", SourceInstallVar},
    {"install_app", SourceInstallApp},
    {"value", SourceValue},
    {"expandvar", SourceExpandVar},
    {"checkproc", SourceCheckProc},
    {"cmdlinearg", SourceCommandLine},
    {"checkfile", SourceCheckFile},
    {"envvar", SourceEnvironment},
    {"install_xml_data", SourceXmlData},
};

// The trigger types of DefValues (compared without regard to case).
struct DefinitionTriggerKeyword {
    // The table built from this type is read by readDefinitionTrigger and by
    // ScriptKeywords::definitionTriggerTypes. A row added there also needs a branch in
    // runDefinitionTriggers, otherwise the trigger is accepted and then does nothing.
    const char* keyword;
    TriggerType type;
};
const DefinitionTriggerKeyword DefinitionTriggerKeywords[] = {
    {"VarChange", TriggerVarChange},
    {"VarReset", TriggerVarReset},
    {"ReadRegistry", TriggerReadRegistry},
};

// Every source whose keyword begins the type (without regard to case).
uint32_t sourcesOf(const char* dataType) noexcept
{
    // "Registry_Match" collects SourceRegistry and SourceRegistryMatch, 1 | 2 = 3, because both
    // keywords begin it. A type that matches no keyword gives 0: firstPassDefault then still takes
    // the element's text as the default, but secondPassDefinition runs no source for it.
    uint32_t sources = 0;
    if (dataType == nullptr) return 0;
    for (const SourceKeyword& entry : SourceKeywords) {
        if (hasPrefixNoCase(dataType, entry.keyword)) sources |= entry.source;
    }
    return sources;
}

// The default a definition gets in the first pass; null: none.
const char* firstPassDefault(uint32_t sources, const char* text, const char* defaultText) noexcept
{
    // The order of these tests decides for types that name several sources. For the registry types
    // the element's text is the name of the registry value to read, so the Default attribute is
    // used instead; a null result makes firstPassDefinition skip the variable.
    if ((sources & SourceRegistry) != 0) return defaultText;
    if ((sources & SourceCheckProc) != 0) return "0";
    if ((sources & SourceCheckFile) != 0) return defaultText != nullptr ? defaultText : "0";
    return text;
}

// The exclusions of the control-variable slots, in their order.
struct SlotExclusion {
    // parseExcludeVariables turns each row into an entry of the exclusion list, under the name the
    // slot has at that moment. The flags are the bits isVariableWritable tests later, so
    // ExcludeConfig alone leaves the variable in the log.
    ControlVariableSlot slot;
    int32_t flags;
};

const SlotExclusion SlotExclusions[] = {
    {SlotPreviousInstallation, Installer::ExcludeConfig},
    {SlotLegacyInstallation, Installer::ExcludeConfig},
    {SlotProgressDetails, Installer::ExcludeAll},
    {SlotInstallError, Installer::ExcludeConfig},
    {SlotUninstallError, Installer::ExcludeConfig},
    {SlotCustomizeSettings, Installer::ExcludeAll},
    {SlotDlgCondition, Installer::ExcludeAll},
    {SlotExternalLegacyInstallation, Installer::ExcludeConfig},
    {SlotInstallationsCount, Installer::ExcludeAll},
};

// The ExcludeFrom list: "all" (which ends the scan), "log", "config";
// absent means all.
int32_t excludeFromFlags(const char* text)
{
    // "log;config" sets both bits, and "log;all" returns ExcludeAll when the second word is
    // reached. Words that are not known add no bit, so a list made up of such words yields
    // ExcludeNone.
    if (text == nullptr) return Installer::ExcludeAll;
    RefStringArray words;
    splitByChar(text, ';', words, 0);
    int32_t flags = Installer::ExcludeNone;
    for (int32_t i = 0; i < words.count; ++i) {
        const char* word = words[i].textOrEmpty();
        if (compareNoCase(word, "all") == 0) return Installer::ExcludeAll;
        if (compareNoCase(word, "log") == 0) flags |= Installer::ExcludeLog;
        if (compareNoCase(word, "config") == 0) flags |= Installer::ExcludeConfig;
    }
    return flags;
}

const char* nodeText(const PXML& document, int32_t node) noexcept
{
    // The returned pointer is the node's own text, not a copy, so it can be used only as long as
    // the document exists.
    const PXMLNode* record = document.GetNode(node);
    return record != nullptr ? record->text : nullptr;
}

bool hasTag(const PXML& document, int32_t node, const char* tag) noexcept
{
    // The tag is compared with regard to case, unlike the DataType and trigger keywords: an
    // element written <value> is not a Value element and ends up in the warning about unrecognized
    // tags.
    const PXMLNode* record = document.GetNode(node);
    return record != nullptr && record->tag != nullptr && strcmp(record->tag, tag) == 0;
}

bool isEmptyText(const char* text) noexcept
{
    return text == nullptr || text[0] == 0;
}

// The text with its separators corrected (toBackslashes) into a buffer.
void correctedText(char* buffer, int32_t size, const char* text)
{
    // The text is copied first because toBackslashes changes its argument in place, and the
    // caller's text has to stay as it is. Text longer than the buffer is cut off at its size.
    boundedStrCopy(buffer, text, size);
    toBackslashes(buffer);
}

// A registry value as text: with a "*" in the key path the first matching
// subkey's value (the preferred key first). 0, or non-zero.
int32_t readDefinitionRegistry(const char* place, const char* key, const char* valueName, const char* preferredKey,
                               char* buffer, int32_t size)
{
    // The preferred key matters only on this branch. A key such as Software\*\Setup is searched
    // through its subkeys, while a key without "*" is read directly and preferredKey is ignored.
    if (strchr(key, '*') != nullptr) {
        return findRegistryMatch(place, key, valueName, buffer, size, preferredKey, '*', false);
    }
    return readRegistryValueText(place, key, valueName, buffer, size, false);
}

}  // namespace

// What one Value element of the second pass works on.
struct Installer::DefinitionContext {
    // Held by reference, and name, text and defaultText point into it as well. The context is a
    // local of secondPassDefinition and has to end before the document does.
    const PXML& document;
    int32_t node;
    const char* name;
    const char* text;         // the element's text; null when it has none
    const char* defaultText;  // the Default attribute; null when absent
    int32_t flags;            // the VariableFlags the value and expandvar sources store
    int32_t code;             // the lookup code of the name before the definition
    // True needs both a stored variable and a UseOld that is on, so UseOld on a variable nobody
    // has stored yet still lets the definition give it a value.
    bool keep;                // the variable keeps its value (UseOld holds)
    char current[CurrentValueSize];

    DefinitionContext(const PXML& doc, int32_t element) noexcept
        : document(doc),
          node(element),
          name(nullptr),
          text(nullptr),
          defaultText(nullptr),
          flags(0),
          code(LookupNotFound),
          keep(false)
    {
        current[0] = 0;
    }
    const char* attribute(const char* attributeName) const noexcept
    {
        return document.GetAttribute(node, attributeName);
    }
    // When this is false, the sources that consult it hand null as the value to store() or
    // setVariable(), so the variable keeps its value while its default is still brought up to
    // date.
    bool set() const noexcept { return !keep; }
};

// ---- the whole initialisation ----------------------------------------------

int32_t Installer::initVariables()
{
    // Each later layer overrides the one before it: script, then configuration file, then command
    // line. When the script has no DefValues the configuration file is skipped, but the remaining
    // steps still run and the failure is returned at the end.
    int32_t result = parseDefValues(script, DefinitionsFromScript);
    applyMtlLibDefault();
    if (!isUninstallMode() && !hasInstallationLog() && result == 0) result = readConfigurationFile();
    applyCommandLineVariables();
    // The composed variables follow the values the configuration file and
    // the command line gave.
    variables.recomputeComposed(nullptr);
    // The temporary flag can come from a script definition or from the configuration file, so the
    // exclusions are collected after both have been read.
    excludeTemporaryVariables();
    logVariables();
    return result;
}

int32_t Installer::readConfigurationFile()
{
    char path[PathSize];
    // Having no configuration file path is a normal case and counts as success; only a path that
    // was given and can't be read as a configuration file stops the caller with -1.
    if (!getConfigFile(path, PathSize)) path[0] = 0;
    if (path[0] == 0) return 0;
    PXML document;
    ErrorChain error;
    const char* const method = "Installer::readConfigurationFile";
    // ParseFileStrict returns the error chain, and an empty chain means success.
    if (!document.ParseFileStrict(&error, path, PXML::StrictAll)->isEmpty()) {
        logLine(log, "Error loading configuration file \"%s\" (%s). Installation can not continue.", path,
                error.isEmpty() ? "unknown" : ErrorChain::toString(&error).textOrEmpty());
        // Nothing is read through this handle. Opening the file merely tells a file that can't be
        // opened from one that opens but does not parse, so that scriptLoadFailure carries the
        // fitting message; in the second case the parse error is wrapped in as the cause.
        FILE* file = fopenUtf8(path, "rb");
        if (file == nullptr) {
            ErrorChain::make(&settings.scriptLoadFailure, method, -1, "The configuration file %s is missing", path);
            return -1;
        }
        fclose(file);
        ErrorChain::wrap(&settings.scriptLoadFailure, &error, method, -1,
                         "The configuration file %s is not a configuration file", path);
        return -1;
    }
    // parseDefValues fails in one case, when the document has no DefValues element. Warnings about
    // single definitions are logged there and do not make the file count as broken.
    if (parseDefValues(document, DefinitionsFromConfigFile) == 0) return 0;
    ErrorChain::make(&settings.scriptLoadFailure, method, -1,
                     "The configuration file %s is not a configuration file: it holds no DefValues", path);
    return -1;
}

void Installer::logVariables()
{
    // The listing needs a log and a verbosity of at least 2.
    if (log == nullptr || logVerbosity <= 1) return;
    VariableMap snapshot;
    variables.snapshot(snapshot);
    logLine(log, "Installation variables used (%d):", static_cast<int>(snapshot.count()));
    for (const auto& bucket : snapshot) {
        const VariableRecord& record = bucket.value();
        bool secret = isPasswordVariable(record.name);
        const char* value = secret ? PasswordMask : record.value;
        // The default is shown in brackets only when it differs from the value by more than case:
        // "Yes" with the default "yes" is logged without it. For a password variable both texts
        // are masked, so the line still shows that the two differ but neither content.
        if (compareNoCase(record.value, record.defaultValue) != 0) {
            logLine(log, "  [%s] = \"%s\" (%s)", record.name, value, secret ? PasswordMask : record.defaultValue);
        } else {
            logLine(log, "  [%s] = \"%s\"", record.name, value);
        }
    }
}

// ---- reading definitions ---------------------------------------------------

int32_t Installer::parseDefValues(const PXML& document, DefinitionOrigin origin)
{
    // Composed variables are not recomputed while definitions are still coming in, since their
    // templates may name variables that have not been read yet. Every way out of this method has
    // to switch recomputing on again, including the early return below.
    variables.setRecomputeEnabled(false);
    int32_t defValues = document.FindNext(DefValuesTag, -1);
    if (defValues < 0) {
        variables.setRecomputeEnabled(true);
        return -1;
    }
    IntArray children;
    document.GetChildren(defValues, &children);
    // The first pass registers defaults before any source runs, so that a condition or template in
    // the second pass can refer to a variable whose definition stands further down in the
    // document.
    for (int32_t i = 0; i < children.count; ++i) {
        if (hasTag(document, children[i], ValueTag)) firstPassDefinition(document, children[i], origin);
    }
    // Triggers are only collected during the second pass and run after it. A Trigger that stands
    // above a Value in the document therefore still works on the value that definition gave.
    GrowableArray<TriggerRecord> triggers(RecordGrowthStep);
    for (int32_t i = 0; i < children.count; ++i) {
        int32_t child = children[i];
        const char* tag = document.GetNode(child)->tag;
        if (hasTag(document, child, ValueTag)) {
            const char* dataType = document.GetAttribute(child, "DataType");
            const char* name = document.GetAttribute(child, "Name");
            if (dataType != nullptr && name != nullptr) {
                secondPassDefinition(document, child, origin);
                continue;
            }
            // The index counts all the children of DefValues, not just the Value elements. A
            // definition at position 4 without a name is reported as: is missing "Name" attribute!
            // (Value index: 4).
            logLine(log, "WARNING: A variable in <DefValues> is missing %s%s%s attribute! (Value index: %d%s%s)",
                    dataType == nullptr ? "\"Type\"" : "", dataType == nullptr && name == nullptr ? " and " : "",
                    name == nullptr ? "\"Name\"" : "", static_cast<int>(i), name != nullptr ? " with name: " : "",
                    name != nullptr ? name : "");
        } else if (hasTag(document, child, TriggerTag)) {
            readDefinitionTrigger(document, child, triggers);
        } else {
            logLine(log, "WARNING: Unrecognized tag type \"%s\" in <DefValues> tag!", tag != nullptr ? tag : "");
        }
    }
    variables.setRecomputeEnabled(true);
    // Values read in document order may come before the variables their
    // templates use: derive every composed variable once from the final
    // values.
    variables.recomputeComposed(nullptr);
    // Recomputing is enabled again and the composed variables are up to date at this point, so
    // trigger conditions and values are evaluated against finished values.
    runDefinitionTriggers(triggers);
    return 0;
}

namespace {

// The verbatim and temporary bits the variable has now; 0 when it is not a
// stored one.
int32_t keptFlags(VariableManager& variables, const char* name)
{
    // The name is emptied before the lookup so that a record the lookup did not fill can be told
    // from a real one. The recalculate bit is left out of the result: a configuration file
    // definition that should compose its variable has to ask for that itself, while verbatim and
    // temporary carry over from the script.
    VariableRecord* record = new VariableRecord;
    if (record == nullptr) return 0;
    record->name[0] = 0;
    record->flags = 0;
    int32_t code = variables.getVariable(name, nullptr, 0, record);
    int32_t flags = isStoredVariableCode(code) && record->name[0] != 0 ? record->flags : 0;
    delete record;
    return flags & (VariableVerbatim | VariableTemporary);
}

}  // namespace

void Installer::firstPassDefinition(const PXML& document, int32_t node, DefinitionOrigin origin)
{
    const char* useOld = document.GetAttribute(node, "UseOld");
    // With UseOld on, the variable is left untouched by this pass, because the call below would
    // overwrite a value taken over from an earlier installation with the empty text.
    if (switchIsOn(variables, useOld)) return;
    if (!conditionHolds(variables, document.GetAttribute(node, "Condition"))) return;
    const char* name = document.GetAttribute(node, "Name");
    const char* defaultText = firstPassDefault(sourcesOf(document.GetAttribute(node, "DataType")),
                                               nodeText(document, node), document.GetAttribute(node, "Default"));
    if (name == nullptr || defaultText == nullptr) return;
    // The flags passed to setVariable replace the stored ones, so a definition from the
    // configuration file has to bring along the verbatim and temporary bits the script gave the
    // variable. Script definitions start at 0 and get their flags in the second pass.
    int32_t flags = origin == DefinitionsFromConfigFile ? keptFlags(variables, name) : 0;
    variables.setVariable(name, "", "", flags, defaultText);
}

void Installer::secondPassDefinition(const PXML& document, int32_t node, DefinitionOrigin origin)
{
    // The condition is evaluated again and may turn out differently than in the first pass,
    // because the definitions before this one have stored their values by now. A definition that
    // fails here can thus still have left its first-pass default.
    if (!conditionHolds(variables, document.GetAttribute(node, "Condition"))) return;
    if (origin == DefinitionsFromConfigFile && readLiteralConfigValue(document, node)) return;
    DefinitionContext definition(document, node);
    definition.name = definition.attribute("Name");
    definition.text = nodeText(document, node);
    definition.defaultText = definition.attribute("Default");
    // The mask drops anything beyond the three definition flags, so the attribute can't set other
    // VariableFlags bits.
    definition.flags = static_cast<int32_t>(tokenMask(definition.attribute("Flags"), DefinitionFlagNames, ';')) &
        (VariableRecalculate | VariableVerbatim | VariableTemporary);
    const char* recalculate = definition.attribute("Recalculate");
    // Recalculate is evaluated as a condition here and adds to what Flags asked for; a condition
    // that fails does not take away a recalculate named in Flags.
    if (!isEmptyText(recalculate) && conditionHolds(variables, recalculate)) definition.flags |= VariableRecalculate;
    if (origin == DefinitionsFromConfigFile) definition.flags |= keptFlags(variables, definition.name);
    // The value and its lookup code are taken before any source runs, because the sources change
    // the variable. Both describe the state the definition found, which is what UseOld refers to.
    definition.code = variables.getValue(definition.name, definition.current, CurrentValueSize);
    const char* useOld = definition.attribute("UseOld");
    definition.keep = definition.code == LookupStored && switchIsOn(variables, useOld);

    uint32_t sources = sourcesOf(definition.attribute("DataType"));
    // The sources run one after another on the same variable, and a later one may replace what an
    // earlier one stored. With registry_match the plain read comes first: a match then overrides
    // its result, and when nothing matches, storeRegistryDefault finds the value already there and
    // leaves it.
    if ((sources & SourceRegistry) != 0) runRegistryRead(definition);
    if ((sources & SourceRegistryMatch) != 0) runRegistryMatch(definition);
    if ((sources & SourceInstallVar) != 0) runInstallVarSource(definition);
    if ((sources & SourceInstallApp) != 0) runInstallAppSource(definition);
    if ((sources & SourceValue) != 0) runValueSource(definition);
    if ((sources & SourceExpandVar) != 0) runExpandVarSource(definition);
    if ((sources & SourceCheckProc) != 0) runCheckProcSource(definition);
    if ((sources & SourceCommandLine) != 0) runCommandLineSource(definition);
    if ((sources & SourceCheckFile) != 0) runCheckFileSource(definition);
    if ((sources & SourceEnvironment) != 0) runEnvironmentSource(definition);
    if ((sources & SourceXmlData) != 0) runXmlDataSource(definition);
}

namespace {

// Sets the value (when given) and the default (when given), keeping the
// variable's flags.
void store(VariableManager& variables, const char* name, const char* value, const char* defaultValue)
{
    variables.setVariable(name, value, nullptr, VariableKeepFlags, defaultValue);
}

// The Default fallback of a registry source whose read gave nothing: only
// when the variable has no value yet.
void storeRegistryDefault(VariableManager& variables, const char* name, const char* defaultText, bool set)
{
    if (defaultText == nullptr) return;
    // The value is looked up afresh instead of taken from the context, since an earlier source of
    // the same definition may have stored one in the meantime.
    char current[CurrentValueSize];
    variables.getValue(name, current, CurrentValueSize);
    if (current[0] != 0) return;
    store(variables, name, set ? defaultText : nullptr, defaultText);
}

}  // namespace

void Installer::runRegistryRead(DefinitionContext& definition)
{
    const char* place = definition.attribute("RegPlace");
    const char* key = definition.attribute("RegKey");
    // Without a place or a key there is nothing to read, and the method returns silently. A
    // registry_match definition passes through here too and gets its warning from
    // runRegistryMatch.
    if (place == nullptr || key == nullptr) return;
    char expandedKey[ExpansionSize];
    // When the key can't be expanded it is used as written. The element's text names the value to
    // read within the key.
    if (variables.expand(key, expandedKey, ExpansionSize, true) == 0) boundedStrCopy(expandedKey, key, ExpansionSize);
    char* data = new char[RegistryDataSize];
    if (data == nullptr) return;
    data[0] = 0;
    int32_t read = readDefinitionRegistry(place, expandedKey, definition.text, definition.attribute("PreferredKey"),
                                          data, RegistryDataSize);
    if (read == 0) {
        // What was read becomes the default too, even when UseOld keeps the old value.
        // logVariables then shows the registry's text in brackets beside a kept value that differs
        // from it.
        store(variables, definition.name, definition.set() ? data : nullptr, data);
    } else {
        storeRegistryDefault(variables, definition.name, definition.defaultText, definition.set());
    }
    delete[] data;
}

void Installer::runRegistryMatch(DefinitionContext& definition)
{
    const char* place = definition.attribute("RegPlace");
    const char* key = definition.attribute("RegKey");
    const char* matchKey = definition.attribute("MatchKey");
    if (isEmptyText(place) || isEmptyText(key) || isEmptyText(matchKey)) {
        logLine(log,
                "WARNING: Missing required attributes 'RegPlace', 'RegKey' and/or 'MatchKey' for registry value "
                "extraction (Variable: [%s])",
                definition.name);
        return;
    }
    RefString result;
    ErrorChain error;
    WinRegistryOperations::getWinRegStrMatch(&error, &result, place, key, matchKey, definition.text,
                                             definition.attribute("MatchValueName"),
                                             definition.attribute("MatchValue"));
    // MatchNotFound is an expected outcome and leads to the Default below. Any other error is
    // logged and leaves the variable as it was, without falling back to the Default.
    if (!error.isEmpty() && error.code() != WinRegistryOperations::MatchNotFound) {
        logLine(log, "ERROR: Failed reading registry for registry_match value: %s",
                ErrorChain::toString(&error).textOrEmpty());
        return;
    }
    if (!error.isEmpty() || result.isEmpty()) {
        storeRegistryDefault(variables, definition.name, definition.defaultText, definition.set());
        return;
    }
    store(variables, definition.name, definition.set() ? result.c_str() : nullptr, result.c_str());
}

void Installer::runInstallVarSource(DefinitionContext& definition)
{
    const char* application = definition.attribute("AppName");
    if (application == nullptr || definition.text == nullptr) return;
    char logPath[PathSize];
    char value[CurrentValueSize];
    // The other application's log has to be located before it can be searched; the element's text
    // is the name of the variable to look for in it. If either step fails, the Default is used,
    // and without a Default the variable stays as the first pass left it.
    bool found = getAppInstallLog(application, logPath, PathSize) &&
        readLogVariable(logPath, definition.text, value, CurrentValueSize);
    if (found) {
        store(variables, definition.name, definition.set() ? value : nullptr, value);
    } else if (definition.defaultText != nullptr) {
        store(variables, definition.name, definition.set() ? definition.defaultText : nullptr, definition.defaultText);
    }
}

void Installer::runInstallAppSource(DefinitionContext& definition)
{
    if (definition.text == nullptr) return;
    // The result is "1" for a registered application, otherwise the Default, or "0" without one. A
    // definition with the Default "none" therefore yields "1" or "none", and UseOld has no say in
    // it.
    const char* value = definition.defaultText != nullptr ? definition.defaultText : "0";
    if (isApplicationRegistered(definition.text, 0)) value = "1";
    store(variables, definition.name, value, definition.defaultText);
}

void Installer::runValueSource(DefinitionContext& definition)
{
    char computed[ComposedLimit];
    // A template that can't be expanded leaves the variable with what the first pass gave it.
    if (!variables.expandDollarTemplate(definition.text, computed, ComposedLimit)) return;
    // Recalculate and UseOld are read by their first character here; the
    // recalculate keyword of Flags composes the variable as well.
    const char* recalculate = definition.attribute("Recalculate");
    const char* useOld = definition.attribute("UseOld");
    bool keptByText = definition.code == LookupStored && useOld != nullptr && useOld[0] != '0';
    const bool flagged =
        (tokenMask(definition.attribute("Flags"), DefinitionFlagNames, ';') & VariableRecalculate) != 0;
    bool recalc = flagged || (recalculate != nullptr && recalculate[0] != '0');
    // A kept value stays composed only while it still equals what the template gives now, with
    // separators evened out. A kept C:/App/data against an expansion of C:\App\data counts as
    // equal and goes on following its template; a kept D:\Data differs, so recalc becomes false
    // and a later recomputation does not overwrite the user's own choice.
    if (recalc && keptByText) {
        char current[ComposedLimit];
        char expected[ComposedLimit];
        correctedText(current, ComposedLimit, definition.current);
        correctedText(expected, ComposedLimit, computed);
        recalc = strncmp(current, expected, ComposedLimit) == 0;
    }
    // The recalculate bit is replaced by the outcome of the comparison above, while verbatim and
    // temporary pass through unchanged.
    int32_t flags = (definition.flags & ~VariableRecalculate) | (recalc ? VariableRecalculate : 0);
    // A kept variable whose old value is empty still receives the computed one.
    bool giveValue = definition.set() || definition.current[0] == 0;
    // The unexpanded text is stored as the template, from which the value can be derived again,
    // and the expansion serves as the default.
    variables.setVariable(definition.name, giveValue ? computed : nullptr, definition.text, flags, computed);
}

void Installer::runExpandVarSource(DefinitionContext& definition)
{
    char expanded[ExpansionSize];
    const char* value = nullptr;
    // When the old value is kept, nothing is expanded and value stays null, so the call at the end
    // updates the template, the flags and the default but not the value.
    if (definition.set()) {
        // Strict expansion is asked for only when there is a Default to fall back on. If the
        // expansion fails, the Default is expanded in its place; if it succeeds but comes out
        // empty, the Default is taken as written.
        bool strict = definition.defaultText != nullptr;
        if (variables.expand(definition.text, expanded, ExpansionSize, strict) != 0) {
            value = expanded[0] != 0 || definition.defaultText == nullptr ? expanded : definition.defaultText;
        } else if (definition.defaultText != nullptr) {
            if (variables.expand(definition.defaultText, expanded, ExpansionSize, false) == 0) {
                logLine(log, "WARNING: Could not expand default variable: %s with expression: %s", definition.name,
                        definition.text != nullptr ? definition.text : "");
                return;
            }
            value = expanded;
        } else {
            logLine(log, "WARNING: Could not expand variable (and no default provided): %s with expression: %s",
                    definition.name, definition.text != nullptr ? definition.text : "");
            return;
        }
    }
    variables.setVariable(definition.name, value, definition.text, definition.flags, definition.defaultText);
}

void Installer::runCheckProcSource(DefinitionContext& definition)
{
    const char* directory = definition.attribute("Directory");
    char folder[PathSize];
    // If Directory is absent or can't be expanded, no folder is handed on and the process is
    // looked for by its name alone.
    bool hasFolder = directory != nullptr && variables.expand(directory, folder, PathSize, true) != 0;
    if (hasFolder) toBackslashes(folder);
    bool running = isAppRunning(definition.text != nullptr ? definition.text : "", hasFolder ? folder : nullptr);
    // Null leaves the default alone; it is the "0" that firstPassDefault supplied.
    store(variables, definition.name, running ? "1" : "0", nullptr);
}

void Installer::runCommandLineSource(DefinitionContext& definition)
{
    const CommandLineParamList* params = settings.commandLineParams;
    if (params == nullptr) return;
    const char* argument = definition.attribute("ArgName");
    if (argument == nullptr) argument = definition.name;
    const char* alias = definition.attribute("ArgAlias");
    int32_t found = -1;
    // The loop runs on to the last occurrence, so a repeated option overrides its earlier ones.
    for (int32_t i = params->findNext(argument, -1); i >= 0; i = params->findNext(argument, i)) found = i;
    if (!isEmptyText(alias)) {
        // The alias search starts behind the last match of the argument, so the later of the two
        // spellings wins. For Port=1 P=2 the alias P gives 2; for P=2 Port=3 no alias follows, and
        // 3 stays. If the argument does not occur, found is -1 and the search covers the whole
        // list.
        for (int32_t i = params->findNext(alias, found); i >= 0; i = params->findNext(alias, i)) found = i;
    }
    if (found >= 0) {
        const char* value = params->at(found)->value;
        // An option without a value acts as a switch and stores "1". A given option is stored even
        // when UseOld holds, whereas the element's text, used when the option is absent, respects
        // it.
        store(variables, definition.name, isEmptyText(value) ? "1" : value, nullptr);
    } else if (definition.text != nullptr) {
        store(variables, definition.name, definition.set() ? definition.text : nullptr, definition.text);
    }
}

void Installer::runCheckFileSource(DefinitionContext& definition)
{
    if (definition.text == nullptr) return;
    char path[PathSize];
    if (!variables.expandDollarTemplate(definition.text, path, PathSize)) return;
    toBackslashes(path);
    const char* fallback = definition.defaultText != nullptr ? definition.defaultText : "0";
    // An existing file yields its corrected path as the value, not "1"; a missing one yields the
    // Default, or "0" without one. A condition can therefore test the variable against "0" and use
    // it as a path otherwise.
    if (variableSystemCalls().pathExists(path)) {
        store(variables, definition.name, path, fallback);
        return;
    }
    store(variables, definition.name, fallback, definition.keep ? fallback : nullptr);
    if (definition.keep) logLine(log, "WARNING: File check variables should NOT be used from previous installations!");
}

void Installer::runEnvironmentSource(DefinitionContext& definition)
{
    char value[VariableRecord::TextSize];
    // A negative result from getEnv means that no value was obtained; the Default then takes its
    // place, or the empty text when there is none.
    if (definition.text == nullptr || getEnv(definition.text, value, VariableRecord::TextSize) < 0) {
        boundedStrCopy(value, definition.defaultText != nullptr ? definition.defaultText : "",
                       VariableRecord::TextSize);
    }
    store(variables, definition.name, value, definition.defaultText);
}

void Installer::runXmlDataSource(DefinitionContext& definition)
{
    const char* application = definition.attribute("AppName");
    if (application == nullptr || definition.text == nullptr) {
        logLine(log, "WARNING: Missing AppName attribute or data path for initializing value %s", definition.name);
        return;
    }
    RefString data;
    ErrorChain error;
    // A failed extraction is only logged: data stays empty, and the Default is used just as for an
    // entry that holds no text.
    if (!getAppXMLData(&error, application, definition.text, &data)->isEmpty()) {
        logLine(log, "WARNING: Failed extracting data from application XML: %s",
                ErrorChain::toString(&error).textOrEmpty());
    }
    const char* value = !data.isEmpty() ? data.c_str() : definition.defaultText;
    if (value == nullptr && definition.defaultText == nullptr) return;
    store(variables, definition.name, value, definition.defaultText);
}

// ---- the triggers of DefValues ---------------------------------------------

bool Installer::readDefinitionTrigger(const PXML& document, int32_t node, GrowableArray<TriggerRecord>& triggers)
{
    const char* typeText = document.GetAttribute(node, "Type");
    TriggerType type = TriggerVarChange;
    // A trigger without a Type counts as VarChange. Starting with known set makes the loop pass
    // over every keyword, which also keeps the null typeText out of compareNoCase.
    bool known = typeText == nullptr;
    for (const DefinitionTriggerKeyword& entry : DefinitionTriggerKeywords) {
        if (known || compareNoCase(typeText, entry.keyword) != 0) continue;
        type = entry.type;
        known = true;
    }
    if (!known) {
        logLine(log, "WARNING: Unrecognized trigger type in DefValues: %s", typeText);
        return false;
    }
    const char* variable = document.GetAttribute(node, "Variable");
    const char* value = document.GetAttribute(node, "Value");
    const char* text = nodeText(document, node);
    // What is required depends on the type: VarReset works without a Value, while ReadRegistry
    // needs the element's text for the key path and the Value for the name of the registry value.
    // Incomplete triggers are reported and left out of the list.
    if (isEmptyText(variable) || (value == nullptr && type != TriggerVarReset) ||
        (type == TriggerReadRegistry && isEmptyText(text))) {
        logLine(log, "ERROR: Insufficient trigger attributes in DefValues!");
        return false;
    }
    TriggerRecord trigger;
    trigger.init(0xFF, type, variable, value, document.GetAttribute(node, "Condition"), text, 0);
    return appendMoved(triggers, trigger);
}

void Installer::runDefinitionTriggers(const GrowableArray<TriggerRecord>& triggers)
{
    for (int32_t i = 0; i < triggers.count; ++i) {
        const TriggerRecord& trigger = triggers[i];
        // Each condition is evaluated right before its trigger runs, so it sees the changes made
        // by the triggers before it. Reordering Trigger elements in the script can change the
        // result.
        if (trigger.condition[0] != 0 && variables.evalCondition(trigger.condition) == 0) continue;
        if (trigger.type == TriggerVarChange) {
            char value[ExpansionSize];
            value[0] = 0;
            variables.expand(trigger.value, value, ExpansionSize, false);
            variables.setValue(trigger.variable, value);
        } else if (trigger.type == TriggerVarReset) {
            // No buffer is passed because just the lookup code is wanted: a reset makes sense only
            // for a stored variable, and any other name is reported and skipped.
            if (!isStoredVariableCode(variables.getValue(trigger.variable, nullptr, 0))) {
                logLine(log, "WARNING: Trying to reset non-existent variable: %s", trigger.variable);
                continue;
            }
            variables.computeResetValue(trigger.variable, VariableManager::ResetToTemplate);
        } else if (trigger.type == TriggerReadRegistry) {
            runReadRegistryTrigger(trigger);
        }
    }
}

void Installer::runReadRegistryTrigger(const TriggerRecord& trigger)
{
    RefString key;
    if (variables.expandToString(trigger.elementText.textOrEmpty(), key, true) == 0) {
        logLine(log, "ERROR: Evaluating registry key path in trigger");
        return;
    }
    const char* text = key.textOrEmpty();
    // The first separator, of either kind, splits place from path: HKLM\Software\App gives HKLM
    // and Software\App. The text is refused when it begins with a separator, has none, or ends
    // right after the first one.
    size_t split = strcspn(text, "/\\");
    if (split == 0 || text[split] == 0 || text[split + 1] == 0) {
        logLine(log, "ERROR: Failed to get the registry place and path for the key in trigger");
        return;
    }
    RefString place;
    place.assignN(text, split);
    const char* path = text + split + 1;
    char* data = new char[RegistryDataSize];
    if (data == nullptr) return;
    data[0] = 0;
    // Here the trigger's value is the name of the registry value, not something to assign. On
    // failure the variable keeps what it had.
    if (readDefinitionRegistry(place.textOrEmpty(), path, trigger.value, nullptr, data, RegistryDataSize) != 0) {
        logLine(log, "ERROR: Failed to get registry contents of value %s in key: [%s\\%s]", trigger.value,
                place.textOrEmpty(), path);
    } else {
        variables.setValue(trigger.variable, data);
    }
    delete[] data;
}

// ---- command-line variables ------------------------------------------------

int32_t Installer::applyCommandLineVariables()
{
    const CommandLineParamList* params = settings.commandLineParams;
    if (params == nullptr || params->count() == 0) return 0;
    RefStringArray taken;
    const size_t prefixLength = strlen(VariableOptionPrefix);
    for (int32_t i = 0; i < params->count(); ++i) {
        const CommandLineParam* param = params->at(i);
        if (param == nullptr || param->name == nullptr || !hasPrefixNoCase(param->name, VariableOptionPrefix)) continue;
        const char* name = param->name + prefixLength;
        if (name[0] == 0) continue;
        bool seen = false;
        // The first option for a name wins, unlike in runCommandLineSource: VARIABLE_Port=1
        // VARIABLE_Port=2 leaves Port at 1. The names are compared with regard to case.
        for (int32_t k = 0; k < taken.count && !seen; ++k) seen = strcmp(taken[k].textOrEmpty(), name) == 0;
        if (seen || !taken.append(RefString(name))) continue;
        // "$NAME" is the process environment, not an installation variable.
        if (name[0] == '$') continue;
        int32_t code = variables.getValue(name, nullptr, 0);
        if (code == LookupAnswered) continue;
        // An unknown name is still set below, but first it is kept out of the log and the
        // configuration file and marked as secret, so that no line written after the assignment
        // can show its value.
        if (code == LookupNotFound) {
            addExcludedVariable(name, ExcludeAll);
            // A misspelt name may carry a password: its value is never shown.
            variables.addSecretVariable(name);
            // The warning has to come before the assignment below. Once the name is among the
            // variables, the search for the closest one could find the name itself at distance 0.
            warnUnknownVariableOption(name);
        }
        // The parameter list gives an option without value the empty value.
        variables.setValue(name, isEmptyText(param->value) ? "1" : param->value);
    }
    return 0;
}

void Installer::warnUnknownVariableOption(const char* name)
{
    VariableMap known;
    variables.snapshot(known);
    const char* closest = nullptr;
    int32_t best = INT32_MAX;
    for (const auto& bucket : known) {
        const char* candidate = bucket.value().name;
        if (candidate == nullptr) continue;
        const int32_t distance = editDistanceNoCase(candidate, name);
        // The strict comparison keeps the first of several candidates at the same distance.
        if (distance < best) {
            best = distance;
            closest = candidate;
        }
    }
    // Within a third of the name (and at least two edits) counts as close.
    const int32_t close = static_cast<int32_t>(strlen(name)) / 3 > 2 ? static_cast<int32_t>(strlen(name)) / 3 : 2;
    char text[PathSize];
    // For InstalDir the limit is 9 / 3 = 3, so InstallDir at distance 1 is suggested. For Port, 4
    // / 3 = 1 is raised to 2. Without a candidate this close, the warning names the option alone.
    if (closest != nullptr && best <= close)
        formatBounded(text, PathSize,
                      "WARNING: -VARIABLE_%s names no variable of the script; did you mean -VARIABLE_%s?", name,
                      closest);
    else
        formatBounded(text, PathSize, "WARNING: -VARIABLE_%s names no variable of the script", name);
    logLine(log, "%s", text);
    // The warning is kept in the variable listing as well as in the log. It holds the option's
    // name but not its value.
    variableListing.commandLineWarnings.append(RefString(text));
}

// ---- the exclusion list ----------------------------------------------------

bool Installer::addExcludedVariable(const char* name, int32_t flags)
{
    ExcludedVariable entry;
    entry.name = name;
    entry.flags = flags;
    // Entries are appended without looking for an existing one of the same name.
    // isVariableWritable scans them all, so the exclusions of repeated entries add up: one for the
    // log and one for the configuration file block both. An empty name is refused.
    if (entry.name.isEmpty() || !variableListing.excluded.append(entry)) {
        logLine(log, "ERROR: Out of memory while excluding the variable %s", name != nullptr ? name : "");
        return false;
    }
    return true;
}

namespace {

// The variables of the page's password fields (and its sub-pages') become
// secrets: no log line shows their values.
void addPasswordVariables(VariableManager& variables, const DialogRecord& page)
{
    for (int32_t f = 0; f < page.fields.count; ++f) {
        const FieldRecord& field = page.fields[f];
        if (field.type == FieldPassword) variables.addSecretVariable(field.variable);
    }
    for (int32_t s = 0; s < page.subDialogs.size(); ++s) addPasswordVariables(variables, page.subDialogs[s]);
}

}  // namespace

void Installer::parseExcludeVariables()
{
    // The password variables are marked as secret before the exclusions are gathered, so their
    // values are masked in log lines even where a variable is written in spite of the list.
    dialogModel.forEachPage(true, [this](const DialogRecord& page) { addPasswordVariables(variables, page); });
    for (const SlotExclusion& exclusion : SlotExclusions) {
        const char* name = getControlVariableName(exclusion.slot);
        // A slot without a name has no variable to exclude.
        if (name[0] != 0) addExcludedVariable(name, exclusion.flags);
    }
    dialogModel.forEachPage(false, [this](const DialogRecord& dialog) {
        excludeFieldVariables(dialog);
        for (int32_t s = 0; s < dialog.subDialogs.size(); ++s) excludeFieldVariables(dialog.subDialogs[s]);
    });
    int32_t list = script.FindNext(ExcludeListTag, -1);
    // The script's list is optional and adds to the exclusions made above; it can't take any of
    // them back.
    if (list < 0) return;
    IntArray children;
    script.GetChildren(list, &children);
    for (int32_t i = 0; i < children.count; ++i) {
        const char* variable = nodeText(script, children[i]);
        if (isEmptyText(variable)) continue;
        // The element's text is the variable's name, whatever its tag. Without an ExcludeFrom
        // attribute the variable is left out of both the log and the configuration file.
        addExcludedVariable(variable, excludeFromFlags(script.GetAttribute(children[i], "ExcludeFrom")));
    }
}

void Installer::excludeFieldVariables(const DialogRecord& page)
{
    for (int32_t f = 0; f < page.fields.count; ++f) {
        const FieldRecord& field = page.fields[f];
        // A password is kept out of the files altogether, in addition to the masking that
        // addPasswordVariables sets up.
        if (field.type == FieldPassword && field.variable[0] != 0) addExcludedVariable(field.variable, ExcludeAll);
        const char* name = field.validationVariable;
        if (name[0] == 0) continue;
        addExcludedVariable(name, ExcludeAll);
        // The validation variable starts out as "1", with the same text as its template, so it
        // exists before the page is shown. It is excluded from both files because it reflects the
        // state of a field, not a setting.
        variables.setVariable(name, "1", "1", 0, nullptr);
    }
}

void Installer::excludeTemporaryVariables()
{
    VariableMap snapshot;
    if (!variables.snapshot(snapshot)) logLine(log, "ERROR: Out of memory while excluding the temporary variables");
    for (const auto& bucket : snapshot) {
        // The flag is read from a snapshot taken once, so a variable that becomes temporary after
        // this call is not covered.
        if ((bucket.value().flags & VariableTemporary) != 0) addExcludedVariable(bucket.key, ExcludeAll);
    }
}

bool Installer::isVariableWritable(const char* name, int32_t bit) const noexcept
{
    if (name == nullptr) return false;
    // The bit says which output is asked about: an entry with ExcludeConfig refuses the
    // configuration file but still allows the log. Names are compared with regard to case, and a
    // name without an entry is writable.
    for (int32_t i = 0; i < variableListing.excluded.count; ++i) {
        const ExcludedVariable& entry = variableListing.excluded[i];
        if ((entry.flags & bit) != 0 && strcmp(entry.name.textOrEmpty(), name) == 0) return false;
    }
    return true;
}

ScriptKeywords::List ScriptKeywords::dataTypes()
{
    List words;
    // Built from the table that sourcesOf matches against, so the words listed here and the ones
    // the definitions accept can't drift apart.
    for (const SourceKeyword& entry : SourceKeywords) words.push_back(entry.keyword);
    return words;
}

ScriptKeywords::List ScriptKeywords::definitionTriggerTypes()
{
    List words;
    // Taken from the table readDefinitionTrigger uses, in the table's order, for the same reason.
    for (const DefinitionTriggerKeyword& entry : DefinitionTriggerKeywords) words.push_back(entry.keyword);
    return words;
}
