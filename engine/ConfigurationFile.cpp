// The configuration file: the answer file of unattended installations,
// written by the PostInstall step of a console installation and read back
// by the variable initialisation of a -configFile run.
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/Installer.h"
#include "engine/InstallerErrors.h"
#include "engine/InstallerUI.h"
#include "foundation/StringUtils.h"

namespace {

const char* const RootTag = "DefValues";
const char* const ValueTag = "Value";
const char* const ConfigFileName = "config.xml";
// The position of each name must match the bit of its flag, because readLiteralConfigValue uses
// the token mask directly as variable flags.
const char* const LiteralFlagNames = "recalculate;verbatim;temporary";
// The reader trims an element's text: a value with blanks at either end is
// also written whole in this attribute, which the reader then prefers.
const char* const ExactAttribute = "Exact";

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool hasOuterBlanks(const char* text) noexcept
{
    size_t length = strlen(text);
    return length > 0 && (isBlank(text[0]) || isBlank(text[length - 1]));
}

}  // namespace

// Returns -1 for a null path, 1 when the document cannot be built, and otherwise the result of
// saving. Each failure while building returns before SaveFile, so an existing file is not replaced
// by an incomplete one.
int32_t Installer::writeConfigFile(const char* path, RefStringArray* leftOut)
{
    if (path == nullptr) return -1;
    PXML document;
    int32_t root = document.CreatePath(-1, RootTag, "", false);
    if (root < 0) return 1;
    VariableMap snapshot(10, 0.8f, 0.25f);
    variables.snapshot(snapshot);
    for (const auto& bucket : snapshot) {
        const VariableRecord& record = bucket.value();
        if ((record.flags & VariableTemporary) != 0) continue;
        // Passwords are reported by name only, and their values never reach the document. This
        // comes before the writable test, so a password variable is reported even if it would have
        // been left out anyway.
        if (isPasswordVariable(record.name)) {
            if (leftOut != nullptr) leftOut->append(RefString(record.name));
            continue;
        }
        if (!isVariableWritable(record.name, ExcludeConfig)) continue;
        int32_t node = document.CreatePath(root, ValueTag, record.value, true);
        if (node < 0) return 1;
        if (document.SetAttribute(node, "Name", record.name) != 0 ||
            document.SetAttribute(node, "DataType", "value") != 0 ||
            document.SetAttribute(node, ConfigLiteralAttribute, "1") != 0) {
            return 1;
        }
        if ((record.flags & VariableVerbatim) != 0 && document.SetAttribute(node, "Flags", "verbatim") != 0) return 1;
        if (hasOuterBlanks(record.value) && document.SetAttribute(node, ExactAttribute, record.value) != 0) return 1;
    }
    return document.SaveFile(path);
}

// False means the element does not carry the literal marker and is left to the caller. True means
// it was dealt with here, which includes elements skipped for lack of a usable name.
bool Installer::readLiteralConfigValue(const PXML& document, int32_t node)
{
    const char* marker = document.GetAttribute(node, ConfigLiteralAttribute);
    if (marker == nullptr || strcmp(marker, "1") != 0) return false;
    const char* name = document.GetAttribute(node, "Name");
    // "$NAME" would set an environment variable: the writer never writes one.
    if (name == nullptr || name[0] == 0 || name[0] == '$') return true;
    const PXMLNode* record = document.GetNode(node);
    const char* text = document.GetAttribute(node, ExactAttribute);
    if (text == nullptr) text = record != nullptr && record->text != nullptr ? record->text : "";
    int32_t flags = static_cast<int32_t>(tokenMask(document.GetAttribute(node, "Flags"), LiteralFlagNames, ';')) &
        (VariableVerbatim | VariableTemporary);
    std::unique_ptr<VariableRecord> current(new VariableRecord);
    if (current == nullptr) return true;
    // Cleared so that a name found after getVariable shows the record was really filled in.
    current->name[0] = 0;
    current->flags = 0;
    int32_t code = variables.getVariable(name, nullptr, 0, current.get());
    if (isStoredVariableCode(code) && current->name[0] != 0) {
        // Flags the variable already has are added to those from the file, so reading a value
        // cannot make a verbatim or temporary variable lose that property.
        flags |= current->flags & (VariableVerbatim | VariableTemporary);
    }
    // Not composed: the value is its own template-free text.
    variables.setVariable(name, text, "", flags, text);
    return true;
}

int32_t Installer::postInstall(InstallerUI* ui)
{
    if (configuration.postInstallDone) return 0;
    // Set before any work starts, so a second call does nothing even if this one leaves early.
    configuration.postInstallDone = true;
    runFiles(ui, "PostInstall");
    // A failure to update the log variables is only logged; the configuration file is still
    // written.
    try {
        updateLogVariables();
    } catch (const GenericError& e) {
        logLine(log, "%s", e.what());
    }
    if (settings.uiKind != 0) return 0;
    char given[PathSize];
    if (!getConfigFile(given, PathSize)) given[0] = 0;
    // A run that was itself given a configuration file does not write a new one.
    if (given[0] != 0) return 0;
    RefString setting = getGlobalSetting("CreateConfigFile");
    // Without the setting the file is written. With it, the condition must give exactly 1, so an
    // error result also prevents the file.
    if (!setting.isEmpty() && variables.evalCondition(setting.c_str()) != 1) return 0;

    char path[PathSize];
    if (getBaseDirectory(path, PathSize) != 0) path[0] = 0;
    size_t length = strlen(path);
    // Equality is refused too, because the terminator needs the last byte. The name is then
    // appended directly, with no separator added.
    if (length + strlen(ConfigFileName) >= static_cast<size_t>(PathSize)) {
        if (ui != nullptr) ui->appendLogLine("The installer could not create configuration file!", true);
        return 0;
    }
    boundedStrCopy(path + length, ConfigFileName, PathSize - static_cast<int32_t>(length));

    RefStringArray leftOut;
    if (writeConfigFile(path, &leftOut) != 0) {
        if (ui != nullptr) ui->appendLogLine("The installer could not create configuration file!", true);
        return 0;
    }
    if (ui == nullptr) return 0;
    // The extra 256 bytes leave room for the fixed wording around a path of full length.
    char line[PathSize + 256];
    snprintf(line, sizeof line, "Successfully created configuration file:\n\t\"%s\"", path);
    ui->appendLogLine(line, false);
    if (leftOut.count > 0) {
        RefString names;
        RefString options;
        // Builds two texts side by side. For A and B they are "A, B" for reading and "
        // -VARIABLE_A=... -VARIABLE_B=..." as arguments to copy, with dots in place of the
        // passwords.
        for (int32_t i = 0; i < leftOut.count; ++i) {
            if (i > 0) names.append(", ");
            names.append(leftOut[i].textOrEmpty());
            options.append(" -VARIABLE_");
            options.append(leftOut[i].textOrEmpty());
            options.append("=...");
        }
        RefString text("Password values were not saved in the configuration file: ");
        text.append(names.textOrEmpty());
        text.append("\nSupply them when running the installer with the file:");
        text.append(options.textOrEmpty());
        ui->appendLogLine(text.textOrEmpty(), false);
    }
    ui->appendLogLine("You can use the file to automatically install the same product on different machine with "
                      "the same settings, by running the installer with the following arguments:",
                      false);
    snprintf(line, sizeof line, " -configFile=\"%s\" {-ignoreErrors=1}", path);
    ui->appendLogLine(line, true);
    return 0;
}
