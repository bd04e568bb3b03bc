// The predefined variables: read-only names whose values the installer
// computes when they are asked for (see Installer::getPredefinedVariable).
#include <cstdio>
#include <cstring>

#include "engine/Installer.h"
#include "engine/VariableSystemCalls.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/PathText.h"
#include "foundation/ProxySettings.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemDirs.h"

namespace {

constexpr int32_t ModulePathSize = 1560;

const char* const OperatingSystemPort = "win";

bool isNameSeparator(char c) noexcept
{
    return c == '/' || c == '\\';
}

// The text after "KEYWORD" and a separator (keyword without regard to
// case), or null when the name has no such form.
const char* keywordRest(const char* name, const char* keyword) noexcept
{
    // For "XML/Desc/Name" and the keyword "XML" the length is 3, name[3] is the separator and the
    // result is "Desc/Name". "XML" alone and "XMLDesc" do not match; "XML/" does, with an empty
    // rest that the caller has to handle.
    size_t length = strlen(keyword);
    if (strlen(name) <= length || !hasPrefixNoCase(name, keyword) || !isNameSeparator(name[length])) return nullptr;
    return name + length + 1;
}

// A null buffer asks just whether the name is known, so the result is the same with or without a
// copy.
int32_t answer(char* buffer, int32_t size, const char* value)
{
    if (buffer != nullptr) boundedStrCopy(buffer, value, size);
    return LookupAnswered;
}

// The buffer is emptied so that a caller who ignores the result reads no stale text.
int32_t notPredefined(char* buffer, int32_t size)
{
    if (buffer != nullptr) boundedStrCopy(buffer, "", size);
    return LookupNotFound;
}

// Sets the flag on each call; false means either the HTTP name or no proxy name, so it counts only
// when the result is true.
bool isProxyName(const char* name, bool* https) noexcept
{
    *https = compareNoCase(name, "OS_HTTPS_PROXY") == 0;
    return *https || compareNoCase(name, "OS_HTTP_PROXY") == 0;
}

}  // namespace

int32_t Installer::getPredefinedVariable(const char* name, char* buffer, int32_t size)
{
    // Emptied before the name is looked at, so an unknown or empty name also leaves a terminated,
    // empty text.
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    if (name == nullptr || name[0] == 0) return LookupNotFound;
    // Without room for a value the call is a test for the name. The costlier values are then not
    // computed, so TEMP_DIR tests as known even if fetching it would fail. The XML and SHELL names
    // still do their lookup, since it decides whether they exist.
    bool asking = buffer == nullptr || size <= 0;
    // A buffer of size 0 is treated as none from here on, so the helpers cannot write to it.
    if (asking) buffer = nullptr;

    if (compareNoCase(name, "GUI_INSTALL") == 0)
        return answer(buffer, size, settings.uiKind != UiKindConsole ? "1" : "0");
    if (compareNoCase(name, "INSTALLER_DIR") == 0) {
        if (asking) return LookupAnswered;
        char directory[ModulePathSize];
        // A failure gives an empty value, but the name still counts as answered.
        if (!getProcessModuleDir(directory, ModulePathSize)) directory[0] = 0;
        return answer(buffer, size, directory);
    }
    if (compareNoCase(name, "INSTALLER_FILE_NAME") == 0) {
        if (asking) return LookupAnswered;
        char path[ModulePathSize];
        if (!getProcessModulePath(path, ModulePathSize, 0)) path[0] = 0;
        return answer(buffer, size, getFileNamePart(path).textOrEmpty());
    }
    if (compareNoCase(name, "INSTALLER_BINARY_NAME") == 0) {
        if (asking) return LookupAnswered;
        return answer(buffer, size, getFileNamePart(settings.payloadPath).textOrEmpty());
    }
    if (compareNoCase(name, "TEMP_DIR") == 0) {
        if (asking) return LookupAnswered;
        char path[ModulePathSize];
        // Zero means success here, unlike the module calls above. A failure makes the name count
        // as not found.
        if (variableSystemCalls().tempPath(path, ModulePathSize) != 0) {
            logLine(log, "WARNING: Failed to obtain temp directory for variable usage!");
            return notPredefined(buffer, size);
        }
        return answer(buffer, size, path);
    }
    if (compareNoCase(name, "WX_PORT") == 0 || compareNoCase(name, "OPERATING_SYSTEM") == 0) {
        return answer(buffer, size, OperatingSystemPort);
    }
    bool https = false;
    if (isProxyName(name, &https)) {
        if (asking) return LookupAnswered;
        // This local hides the installer's own settings member until the end of the block.
        ProxySettings settings;
        ErrorChain error;
        // A failed read is only logged. The name stays answered, with an empty text unless the
        // settings say a proxy is enabled.
        if (!getProxySettings(&error, &settings, false)->isEmpty()) {
            logLine(log, "WARNING: Failed to obtain system proxy settings: ErrorCode(%d): %s", error.code(),
                    ErrorChain::toString(&error).textOrEmpty());
        }
        const RefString& address = https ? settings.httpsProxy : settings.httpProxy;
        return answer(buffer, size, settings.enabled != 0 ? address.textOrEmpty() : "");
    }
    if (const char* path = keywordRest(name, "XML")) return getScriptVariable(path, buffer, size);
    if (const char* id = keywordRest(name, "SHELL")) return getShellFolderVariable(id, buffer, size);
    // Compared with regard to case, unlike the names above: "installer_state" is not found. The
    // value is the state's number in decimal.
    if (strcmp(name, "INSTALLER_STATE") == 0) {
        char state[16];
        snprintf(state, sizeof(state), "%d", static_cast<int>(settings.installerState));
        return answer(buffer, size, state);
    }
    return LookupNotFound;
}

int32_t Installer::getScriptVariable(const char* path, char* buffer, int32_t size)
{
    // A backslash separates the components as "/" does: no tag holds one.
    if (path[0] == 0) return notPredefined(buffer, size);
    // The separators are changed in a copy, because path is the caller's constant text.
    // "Desc\ProductDesc" is looked up as "Desc/ProductDesc".
    RefString lookup(path);
    if (lookup.isEmpty()) return notPredefined(buffer, size);
    char* text = lookup.reserve(static_cast<size_t>(lookup.length()), true);
    if (text == nullptr) return notPredefined(buffer, size);
    for (char* c = text; *c != 0; ++c) {
        if (*c == '\\') *c = '/';
    }
    const PXMLNode* node = script.GetNode(script.FindNextPath(lookup.textOrEmpty(), -1));
    // A path without a node is not found, while a node without text is found with an empty value;
    // callers can tell the two apart.
    if (node == nullptr) return notPredefined(buffer, size);
    return answer(buffer, size, node->text != nullptr ? node->text : "");
}

int32_t Installer::getShellFolderVariable(const char* id, char* buffer, int32_t size)
{
    RefString folder;
    ErrorChain error;
    // Runs even when the caller only tests the name, because the collection decides which ids
    // exist. An empty folder without an error counts as a failure too and is logged as unknown.
    SystemDirsCollection::instance().getDirectory(&error, id, &folder, 0);
    if (!error.isEmpty() || folder.isEmpty()) {
        logLine(log, "WARNING: Could not obtain system directory %s : %s", id,
                error.isEmpty() ? "<Unknown>" : ErrorChain::toString(&error).textOrEmpty());
        return notPredefined(buffer, size);
    }
    return answer(buffer, size, folder.textOrEmpty());
}
