// What the script states once about the product: names, version, web
// addresses, the paths of the uninstall records, the abort texts, payload
// files by alias, file-set destinations, global settings, the splash
// screen, and data out of another installed product's script.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/ScriptReading.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace {

const char* const FullNamePath = "QuerlGroupInstallation/Desc/ProductDesc/Fullname";
const char* const TitlePath = "QuerlGroupInstallation/Desc/ProductDesc/Title";
const char* const MajorVersionPath = "QuerlGroupInstallation/Desc/ProductDesc/MajorVersion";
// The version is looked up with the optional Desc level too, so that a
// script that wraps ProductDesc in Desc still has a version.
const char* const MinorVersionPath = "QuerlGroupInstallation/Desc/ProductDesc/MinorVersion";
const char* const MinestVersionPath = "QuerlGroupInstallation/Desc/ProductDesc/MinestVersion";
const char* const WebsitePath = "QuerlGroupInstallation/Desc/ProductDesc/Website";
const char* const SupportEmailPath = "QuerlGroupInstallation/Desc/ProductDesc/Supportemail";
const char* const HelpUrlPath = "QuerlGroupInstallation/Desc/ProductDesc/InstallHelpURL";
const char* const InstallLogPath = "QuerlGroupInstallation/Installation/Uninstall/InstallLogFile";
const char* const BackupFilePath = "QuerlGroupInstallation/Installation/Uninstall/InstallBackupFile";
const char* const UninstallCmdPath = "QuerlGroupInstallation/Installation/Uninstall/UninstallCmd";
const char* const UninstallXmlPath = "QuerlGroupInstallation/Installation/Uninstall/UninstallXmlFile";
const char* const AbortMessagesPath = "QuerlGroupInstallation/Desc/ProductDesc/AbortMessages";
// Ends in a slash because getGlobalSetting appends the setting's name directly.
const char* const GlobalSettingsPath = "QuerlGroupInstallation/Installation/GlobalSettings/";
const char* const SplashScreenPath = "QuerlGroupInstallation/Installation/SplashScreen";

// Bytes, terminator included, for the name and the version that getTitle puts together.
constexpr int32_t ShortTextSize = 200;

}  // namespace

// Copies the element's text as written, without expanding variables. A path that is not found
// needs no branch of its own: the lookup's result goes straight to GetNode, and hasText decides
// for a missing element and an empty one alike.
int32_t Installer::copyElementText(const char* path, char* buffer, int32_t size)
{
    if (buffer == nullptr) return -1;
    // Emptied before the lookup, so that a caller who ignores the -1 still reads a terminated,
    // empty string.
    if (size > 0) buffer[0] = 0;
    const PXMLNode* node = script.GetNode(script.FindNextPath(path, -1));
    if (!hasText(node) || size <= 0) return -1;
    boundedStrCopy(buffer, node->text, size);
    return 0;
}

// Like copyElementText, but the text goes through the variables. The result tells a script that
// lacks the element (-1) from one whose text could not be expanded (1), so callers should test for
// 0 and not just for a negative value.
int32_t Installer::expandElementText(const char* path, char* buffer, int32_t size)
{
    if (buffer == nullptr) return -1;
    if (size > 0) buffer[0] = 0;
    const PXMLNode* node = script.GetNode(script.FindNextPath(path, -1));
    if (!hasText(node) || size <= 0) return -1;
    return variables.expand(node->text, buffer, size, false) > 0 ? 0 : 1;
}

int32_t Installer::getFullName(char* buffer, int32_t size)
{
    return copyElementText(FullNamePath, buffer, size);
}
int32_t Installer::getMajorVersion(char* buffer, int32_t size)
{
    return copyElementText(MajorVersionPath, buffer, size);
}
int32_t Installer::getWebsite(char* buffer, int32_t size)
{
    return copyElementText(WebsitePath, buffer, size);
}
int32_t Installer::getSupportEmail(char* buffer, int32_t size)
{
    return copyElementText(SupportEmailPath, buffer, size);
}
int32_t Installer::getInstallHelpUrl(char* buffer, int32_t size)
{
    return copyElementText(HelpUrlPath, buffer, size);
}
int32_t Installer::getInstallLogFile(char* buffer, int32_t size)
{
    return expandElementText(InstallLogPath, buffer, size);
}
int32_t Installer::getInstallBackupFile(char* buffer, int32_t size)
{
    return expandElementText(BackupFilePath, buffer, size);
}
int32_t Installer::getUninstallCmd(char* buffer, int32_t size)
{
    return expandElementText(UninstallCmdPath, buffer, size);
}
int32_t Installer::getUninstallXmlFile(char* buffer, int32_t size)
{
    return expandElementText(UninstallXmlPath, buffer, size);
}

// Major 2, Minor 5 and Minest 1 give "2.5.1"; without Minest the result is "2.5". A version too
// long for the buffer is cut by snprintf and still returns 0.
int32_t Installer::getFullVersion(char* buffer, int32_t size)
{
    if (buffer == nullptr || size < 1) return -1;
    buffer[0] = 0;
    const PXMLNode* major = script.GetNode(script.FindNextPath(MajorVersionPath, -1));
    const PXMLNode* minor = script.GetNode(script.FindNextPath(MinorVersionPath, -1));
    if (!hasText(major) || !hasText(minor)) return -1;
    const PXMLNode* minest = script.GetNode(script.FindNextPath(MinestVersionPath, -1));
    if (hasText(minest)) {
        snprintf(buffer, size, "%s.%s.%s", major->text, minor->text, minest->text);
    } else {
        snprintf(buffer, size, "%s.%s", major->text, minor->text);
    }
    return 0;
}

// Tries the script's title first and builds one from name and version only when there is none. The
// buffer holds a usable text even when the result is -1, provided size is positive.
int32_t Installer::getTitle(char* buffer, int32_t size)
{
    if (buffer == nullptr) return -1;
    const PXMLNode* title = script.GetNode(script.FindNextPath(TitlePath, -1));
    if (hasText(title) && size > 0) {
        // A title that cannot be expanded is shown as written, references included, and still
        // counts as success.
        if (variables.expand(title->text, buffer, size, false) <= 0) boundedStrCopy(buffer, title->text, size);
        return 0;
    }
    char name[ShortTextSize];
    // The name goes through a local buffer, so its presence can be found out even when size is 0
    // and nothing may be written to the caller's buffer.
    if (getFullName(name, ShortTextSize) != 0) {
        if (size > 0) boundedStrCopy(buffer, "Unknown title", size);
        return -1;
    }
    if (size <= 0) return 0;
    boundedStrCopy(buffer, name, size);
    char version[ShortTextSize];
    if (getFullVersion(version, ShortTextSize) == 0) {
        size_t used = strlen(buffer);
        // Appends behind the name within the space that is left: "Demo" (used is 4) with version
        // 2.5 becomes "Demo - ver. 2.5". Without a version the name stands alone.
        snprintf(buffer + used, size - used, " - ver. %s", version);
    }
    return 0;
}

RefString Installer::getAbortMessage(int32_t kind, int32_t* skip)
{
    // Set before the early returns, so that a script without abort messages leaves a defined 0 and
    // not the caller's old value.
    if (skip != nullptr) *skip = 0;
    RefString text;
    int32_t messages = script.FindNextPath(AbortMessagesPath, -1);
    if (messages < 0) return text;
    const char* tag = kind == StateBusy ? "AbortBusy" : kind == StateSpecialOperation ? "AbortInstall" : "Cancel";
    int32_t child = script.FindChild(messages, tag, -1);
    if (child < 0) return text;
    const PXMLNode* node = script.GetNode(child);
    if (node->text != nullptr) variables.expandToString(node->text, text, false);
    // An empty Skip attribute counts as none; the condition is evaluated only when the caller
    // asked for it.
    const char* skipCondition = script.GetAttribute(child, "Skip");
    if (skip != nullptr && skipCondition != nullptr && skipCondition[0] != 0) {
        *skip = variables.evalCondition(skipCondition);
    }
    return text;
}

ErrorChain* Installer::GetAliasData(ErrorChain* error, const char* alias, AliasData* data)
{
    ErrorChain::reset(error);
    const char* slash = alias != nullptr ? strchr(alias, '/') : nullptr;
    // Both sides of the slash must hold text: "/file" and "setup/" are not split and go whole to
    // the own payload.
    if (slash != nullptr && slash != alias && slash[1] != 0) {
        RefString installation;
        // Only the first slash splits: "addon/docs/a.txt" asks the embedded installation "addon"
        // for "docs/a.txt".
        installation.assignN(alias, static_cast<size_t>(slash - alias));
        int32_t index = findEmbeddedInstallation(installation.c_str());
        // When no embedded installation has that name, control falls through, since an alias of
        // the own payload may contain a slash itself.
        if (index >= 0) return getEmbeddedInstaller(index)->decompressAlias(error, slash + 1, data, nullptr);
    }
    return decompressAlias(error, alias, data, nullptr);
}

// Goes through the children of the FileSet elements until one carries the alias. The comparison
// respects case, and the first match decides: if it lacks a Dest or a text, the result is -1 and
// no later entry is tried.
int32_t Installer::getFileSetDest(const char* alias, char* buffer, int32_t size)
{
    if (alias == nullptr || buffer == nullptr || size < 1) return -1;
    for (int32_t set = script.FindNext("FileSet", -1); set >= 0; set = script.FindNext("FileSet", set)) {
        IntArray children;
        script.GetChildren(set, &children);
        for (int32_t i = 0; i < children.count; ++i) {
            const char* entryAlias = script.GetAttribute(children[i], "Alias");
            if (entryAlias == nullptr || strcmp(entryAlias, alias) != 0) continue;
            const char* dest = script.GetAttribute(children[i], "Dest");
            const PXMLNode* entry = script.GetNode(children[i]);
            if (dest == nullptr || !hasText(entry)) return -1;
            char path[PathSize];
            // A Dest that cannot be expanded is used as written, so the result may still contain
            // variable references.
            if (variables.expand(dest, path, PathSize, false) <= 0) boundedStrCopy(path, dest, PathSize);
            // Ends up behind the last separator of either kind: "docs\en/readme.txt" gives
            // "readme.txt", and a text without a separator stays whole.
            const char* last = entry->text;
            for (const char* p = entry->text; *p != 0; ++p) {
                if (*p == '/' || *p == '\\') last = p + 1;
            }
            size_t used = strlen(path);
            // Joined with a forward slash, which the conversion on the next line turns round with
            // the others: "C:/App" and "readme.txt" become "C:\App\readme.txt".
            snprintf(path + used, PathSize - used, "/%s", last);
            toBackslashes(path);
            boundedStrCopy(buffer, path, size);
            return 0;
        }
    }
    return -1;
}

// Finds the longest path, relative to the folder that the variable names, among the files to
// install. The result is the full length in bytes even when the buffer was too small for the path,
// so it can exceed what was copied; 0 means no file lies under the variable.
int32_t Installer::getLongestPathUnder(const char* variable, char* buffer, int32_t size)
{
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = 0;
    if (variable == nullptr || variable[0] == 0) return 0;
    // Destinations are compared unexpanded, so only those that literally begin with the reference
    // count, not ones that merely lead to the same folder.
    std::string head = std::string("[") + variable + "]";
    std::string longest;
    const GrowableArray<FileRecord>& files = getFiles();
    for (int32_t i = 0; i < files.count; ++i) {
        const FileRecord& file = files[i];
        const std::string destination = file.destination;
        // The length test comes first so that the prefix taken is as long as the reference; the
        // comparison ignores case.
        if (destination.size() < head.size() ||
            compareNoCase(destination.substr(0, head.size()).c_str(), head.c_str()) != 0)
            continue;
        // With "[DIR]/docs" and "a.txt" this goes from "/docs" over "\docs\a.txt" to "docs\a.txt",
        // length 10. Leading separators are dropped because they would otherwise count towards the
        // length.
        std::string relative = destination.substr(head.size());
        relative += "\\";
        relative += file.fileName;
        std::replace(relative.begin(), relative.end(), '/', '\\');
        while (!relative.empty() && relative[0] == '\\') relative.erase(0, 1);
        // Strictly longer, so the first of several equally long paths is kept.
        if (relative.size() > longest.size()) longest = relative;
    }
    boundedStrCopy(buffer, longest.c_str(), size);
    return int32_t(longest.size());
}

RefString Installer::getGlobalSetting(const char* name)
{
    if (name == nullptr || name[0] == 0) return RefString();
    RefString path(GlobalSettingsPath);
    path.append(name);
    const PXMLNode* node = script.GetNode(script.FindNextPath(path.c_str(), -1));
    if (!hasText(node)) return RefString();
    return RefString(node->text);
}

// Every problem here ends in a return, at most with a warning in the log; the caller gets no
// error, so a bad splash screen does not stop the run.
void Installer::showSplashScreen(InstallerUI* ui)
{
    int32_t element = script.FindNextPath(SplashScreenPath, -1);
    if (element < 0 || ui == nullptr || ui->isGraphical() == 0) return;
    const PXMLNode* node = script.GetNode(element);
    // The log line below prints the alias with %s, so a missing text becomes an empty string and
    // not a null pointer.
    const char* alias = node->text != nullptr ? node->text : "";
    AliasData image;
    ErrorChain error;
    if (!GetAliasData(&error, alias, &image)->isEmpty() || image.data == nullptr || image.size <= 0) {
        logLine(log,
                "WARNING: SplashScreen specified but splash image data was not found or is empty: "
                "alias=%s, size=%lld",
                alias, static_cast<long long>(image.size));
        return;
    }
    // A missing attribute falls back to 0, which the range check below rejects together with zero
    // and negative sizes.
    int32_t width = scriptLeadingInt(script.GetAttribute(element, "width"), 0);
    int32_t height = scriptLeadingInt(script.GetAttribute(element, "height"), 0);
    if (width < 1 || height < 1) {
        logLine(log, "WARNING: SplashScreen dimensions are invalid or not specified.");
        return;
    }
    ui->showSplashScreen(image, width, height);
}

namespace {

// The first line of an action log: the path of the product's kept script.
ErrorChain* readKeptScriptPath(ErrorChain* error, const char* logPath, char* line, int32_t size)
{
    ErrorChain::reset(error);
    FILE* file = fopenUtf8(logPath, "rb");
    if (file == nullptr) {
        // Saved at once, because later library calls may change errno.
        int code = errno;
        const char* reason = strerror(code);
        return ErrorChain::make(error, "Installer::getAppXMLData", code, "Failed opening %s for reading: %s", logPath,
                                reason != nullptr ? reason : "<Unknown>");
    }
    // Closed before the result is looked at, so that the failure path releases the file too.
    bool read = fgets(line, size, file) != nullptr;
    fclose(file);
    if (!read)
        return ErrorChain::make(error, "Installer::getAppXMLData", -1, "Could not read the installation log file");
    // fgets keeps the line end, and a trailing CR or blank would make the path name a file that
    // does not exist.
    size_t length = strlen(line);
    while (length > 0 && strchr(" \t\r\n", line[length - 1]) != nullptr) line[--length] = 0;
    return error;
}

}  // namespace

// Goes from the product's name to its action log, from the log's first line to the kept script,
// and from there to the element. The parsed script is kept under the product's name, so later
// queries for that product skip the files and see the script as it was when first loaded.
ErrorChain* Installer::getAppXMLData(ErrorChain* error, const char* applicationName, const char* path, RefString* out)
{
    ErrorChain::reset(error);
    if (out != nullptr) *out = RefString();
    if (applicationName == nullptr || path == nullptr || out == nullptr) {
        return ErrorChain::make(error, "Installer::getAppXMLData", -1, "Invalid arguments");
    }
    if (product.otherScripts == nullptr) {
        product.otherScripts.reset(new PXMLCache());
        if (product.otherScripts == nullptr)
            return ErrorChain::make(error, "Installer::getAppXMLData", -1, "out of memory");
    }
    PXML* document = product.otherScripts->get(applicationName);
    if (document == nullptr) {
        char logPath[PathSize];
        logPath[0] = 0;
        // No log for that product is not reported as an error: the chain stays empty and out stays
        // as reset above. Callers must therefore look at out as well as at the chain.
        if (!getAppInstallLog(applicationName, logPath, PathSize) || logPath[0] == 0) return error;
        char scriptPath[PathSize];
        // The reader already reports under this method's name, so its error goes out unwrapped.
        if (!readKeptScriptPath(error, logPath, scriptPath, PathSize)->isEmpty()) return error;
        ErrorChain cause;
        if (!product.otherScripts->loadDocument(&cause, applicationName, scriptPath)->isEmpty()) {
            // The parser's error becomes the cause and lends its code, so the caller sees both the
            // step and the reason.
            return ErrorChain::wrap(error, &cause, "Installer::getAppXMLData", cause.code(),
                                    "Failed parsing installation XML file");
        }
        // Fetched again because loadDocument reports only errors; the document itself is reached
        // through the cache.
        document = product.otherScripts->get(applicationName);
    }
    const PXMLNode* node = document->GetNode(document->FindNextPath(path, -1));
    // Only a missing element is an error; one that exists without text yields an empty text.
    if (node == nullptr) {
        return ErrorChain::make(error, "Installer::getAppXMLData", -1,
                                "Could not find the requested data in the installation XML file (%s)", path);
    }
    *out = RefString(node->text != nullptr ? node->text : "");
    return error;
}
