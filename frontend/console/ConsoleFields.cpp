/*
 * Turns a dialog field record into a console question and puts the answer into the installation
 * variable that the record names. makeConsoleField picks the class for a field type, and the
 * caller then runs prompt on it. Apart from the disk space field, which only shows a report, each
 * prompt tests the field's condition, reads the variable's present value, asks through the
 * InputProvider and stores the result as text. The fields hold no state of their own: values live
 * in the installer's VariableManager, so a stored answer can affect conditions evaluated later.
 */
#include "frontend/console/ConsoleFields.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/DiskSpaceEvaluator.h"
#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "foundation/FileUtils.h"
#include "foundation/PathText.h"
#include "foundation/StringBuilder.h"
#include "foundation/StringUtils.h"
#include "frontend/console/InputProvider.h"

namespace ConsoleInterface {

namespace {

// The buffers of the text fields' values.
constexpr int32_t TextValueSize = 1560;
constexpr int32_t CheckBoxValueSize = 16;
constexpr int32_t RadioValueSize = 512;

// The field is asked when its Condition does not evaluate to 0 (an empty
// and a malformed Condition ask it).
bool conditionHolds(const FieldRecord& field, VariableManager* variables)
{
    return variables->evalCondition(field.condition) != 0;
}

// The value read as "%d" does: white space, a sign and digits; false when
// there are none.
bool readInteger(const char* text, int64_t* value)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') ++text;
    return readSignedNumber(text, value);
}

// Variables hold text, so numeric answers are stored in decimal. The longest int32_t, -2147483648,
// needs 12 bytes with its terminator and fits the 16.
void storeNumber(VariableManager* variables, const char* name, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    variables->setValue(name, text);
}

enum TextKind { DirectoryText, PlainText, PasswordText };

// Shared body of the three text fields; kind decides the flag given to askText and how the answer
// is cleaned up before it is stored.
int32_t promptText(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer, TextKind kind)
{
    VariableManager* variables = installer->getVariableManager();
    if (!conditionHolds(field, variables)) return 0;
    char current[TextValueSize];
    char defaultValue[TextValueSize];
    char answer[TextValueSize];
    // Starting all three as empty strings keeps them readable even if a lookup or the question
    // writes nothing.
    current[0] = defaultValue[0] = answer[0] = '\0';
    variables->getValue(field.variable, current, TextValueSize);
    variables->getOriginalValue(field.variable, defaultValue, TextValueSize);
    if (!provider->askText(field.label, answer, TextValueSize, current, defaultValue, kind != PasswordText)) {
        // Without an answer the variable gets its original value, not its current one. strncpy
        // adds no terminator when the source fills the count, so the next line sets one; at most
        // 1558 characters are kept.
        std::strncpy(answer, defaultValue, TextValueSize - 2);
        answer[TextValueSize - 2] = '\0';
    }
    // A password matches neither branch and is stored exactly as entered, since spaces at its ends
    // may belong to it.
    if (kind == DirectoryText)
        toBackslashes(answer);
    else if (kind == PlainText)
        trimWhitespace(answer);
    variables->setValue(field.variable, answer);
    return 1;
}

}  // namespace

ConsoleField::~ConsoleField() = default;

int32_t DirectoryField::prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer)
{
    return promptText(field, provider, installer, DirectoryText);
}

int32_t PlainTextField::prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer)
{
    return promptText(field, provider, installer, PlainText);
}

int32_t PasswordField::prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer)
{
    return promptText(field, provider, installer, PasswordText);
}

int32_t CheckboxField::prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer)
{
    VariableManager* variables = installer->getVariableManager();
    if (!conditionHolds(field, variables)) return 0;
    char value[CheckBoxValueSize];
    value[0] = '\0';
    variables->getValue(field.variable, value, CheckBoxValueSize);
    int64_t number = -1;
    // Only -1, 0 and 1 pass as a current state; other numbers and unreadable text become -1. A
    // value of "1" gives 1, while "7" gives -1.
    int32_t current = readInteger(value, &number) && number >= -1 && number <= 1 ? int32_t(number) : -1;
    int32_t answer = provider->askYesNo(field.label, current, "no", "yes", false, false);
    // An unattended run keeps a value that is no answer as it stands.
    if (answer == -1 && current == -1 && provider->answersUnattended()) return 1;
    // An answer of -1 is still stored, as "-1", when the run is attended or the variable held 0 or
    // 1 before.
    storeNumber(variables, field.variable, answer);
    return 1;
}

int32_t RadioField::prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer)
{
    VariableManager* variables = installer->getVariableManager();
    if (!conditionHolds(field, variables)) return 0;
    RefStringArray options;
    RefStringArray descriptions;
    RefStringArray conditions;
    splitByChar(field.content, ';', options, 0);
    splitByChar(field.description, ';', descriptions, 0);
    // The conditions are split at '|', unlike the other two lists. All three are matched by index.
    splitByChar(field.enable, '|', conditions, 0);

    char value[RadioValueSize];
    value[0] = '\0';
    variables->getValue(field.variable, value, RadioValueSize);
    int64_t number = -1;
    // The value is a zero-based option index: with three options "2" is kept, while "3" becomes
    // -1, no selection.
    int32_t current = readInteger(value, &number) && number >= 0 && number < options.count ? int32_t(number) : -1;

    // "option: description" texts, kept alive while the question runs.
    RefStringArray labels;
    GrowableArray<const char*> texts;
    GrowableArray<bool> enabled;
    // Surplus descriptions drop them all, while missing ones only leave later options bare.
    // Options "A;B" with description "x" give "A: x" and "B"; with "x;y;z" they give "A" and "B".
    bool describe = options.count >= descriptions.count;
    for (int32_t i = 0; i < options.count; ++i) {
        StringBuilder text;
        text.append(options[i].c_str());
        if (describe && i < descriptions.count) {
            text.append(": ");
            text.append(descriptions[i].c_str());
        }
        labels.append(RefString(text.c_str()));
        // An option beyond the end of the condition list is enabled.
        enabled.append(i >= conditions.count || variables->evalCondition(conditions[i].c_str()) != 0);
    }
    // The pointers refer to text held by labels, so they are collected only after its last append,
    // and labels must outlive askChoice.
    for (int32_t i = 0; i < labels.count; ++i) texts.append(labels[i].c_str() ? labels[i].c_str() : "");
    int32_t answer = provider->askChoice(field.label, current, texts, enabled);
    if (answer == -1 && current == -1 && provider->answersUnattended()) return 1;
    storeNumber(variables, field.variable, answer);
    return 1;
}

int32_t DiskSpaceField::prompt(const FieldRecord& field, InputProvider* provider, InstallExchangeInfo* installer)
{
    VariableManager* variables = installer->getVariableManager();
    // Returning 0 here also covers a field that names nothing to measure, not just a failed
    // condition.
    if (!conditionHolds(field, variables) || !field.content[0]) return 0;
    RefStringArray names;
    splitByChar(field.content, ';', names, 0);
    if (names.count == 0) return 0;
    DiskSpaceResultArray results;
    ErrorChain error;
    installer->getDiskSpaceEvaluator()->evaluateDiskSpace(&error, results, names);
    StringBuilder report;
    for (int32_t i = 0; i < results.count; ++i) {
        if (i > 0) report.append("\n");
        report.append(results[i].directory.c_str());
        report.append(" : Free space ");
        report.append(InstallerFileUtils::formatSize(results[i].free).c_str());
        report.append(", Required space ");
        report.append(InstallerFileUtils::formatSize(results[i].required).c_str());
    }
    // No variable is written. With no results the message is still shown, with empty text.
    provider->showMessageAndWait(report.c_str() ? report.c_str() : "");
    return 1;
}

ConsoleField* makeConsoleField(int32_t fieldType)
{
    switch (fieldType) {
    case FieldDirectory:
        return new DirectoryField();
    case FieldCheckBox:
        return new CheckboxField();
    case FieldRadioButtons:
        return new RadioField();
    case FieldEditBox:
        return new PlainTextField();
    case FieldPassword:
        return new PasswordField();
    case FieldDiskSpace:
        return new DiskSpaceField();
    default:
        return nullptr;
    }
}

}  // namespace ConsoleInterface
