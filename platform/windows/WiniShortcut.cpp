// Shortcuts: shell links, Internet shortcuts and their SHORTCUT records.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <intshcut.h>

#include "engine/FileActionCalls.h"
#include "engine/InstallerUI.h"
#include "foundation/FileSystem_win.h"
#include "foundation/FileUtils.h"
#include "foundation/RefString.h"
#include "platform/windows/ComPtr.h"
#include "platform/windows/Wini.h"

namespace {

// Creates and removes shortcuts through COM and turns each creation into a record that can undo
// it. createShortcut composes the record first, picks a writer by type, and hands the record out
// only when the writer succeeded; undoShortcut later takes the path back out of that record and
// deletes the file. The uninstall writer only gathers a command line and goes on through
// writeShellLink. Both COM writers open a ComScope, fill in a shell object and end in saveAs,
// which stores it at the path.
long setFlagsThroughShell(void* dataList, uint32_t flags)
{
    // The void pointer carries no type, so the cast holds only because setRunAsUser passes exactly
    // an IShellLinkDataList pointer.
    return static_cast<IShellLinkDataList*>(dataList)->SetFlags(flags);
}

// COM for the calling thread for the scope. A thread already in another
// apartment keeps it: COM works there too, and is not uninitialised.
class ComScope {
public:
    ComScope() noexcept
    {
        HRESULT result = CoInitialize(nullptr);
        usable = SUCCEEDED(result) || result == RPC_E_CHANGED_MODE;
        // S_FALSE, for a thread already initialised in this mode, also counts as success and needs
        // its own CoUninitialize. RPC_E_CHANGED_MODE took no reference, so releasing one there
        // would unbalance the thread's other user of COM.
        owned = SUCCEEDED(result);
    }
    ~ComScope()
    {
        if (owned) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool ok() const noexcept { return usable; }

private:
    bool usable = false;
    bool owned = false;
};

bool hasText(const char* text)
{
    return text != nullptr && *text != '\0';
}

// Reads the flags first and adds one bit, so the others the link carries survive. A link without
// the data list interface stays as it is, and writeShellLink saves it all the same.
void setRunAsUser(IShellLinkW* link)
{
    ComPtr<IShellLinkDataList> data;
    if (FAILED(link->QueryInterface(IID_IShellLinkDataList, data.outVoid()))) return;
    DWORD flags = 0;
    if (SUCCEEDED(data->GetFlags(&flags)) && !(flags & Wini::LinkRunAsUser))
        Wini::setLinkFlags(data.get(), flags | Wini::LinkRunAsUser);
}

bool saveAs(IUnknown* object, const char* path)
{
    WidePath widePath(path);
    ComPtr<IPersistFile> file;
    if (widePath.get() == nullptr || FAILED(object->QueryInterface(IID_IPersistFile, file.outVoid()))) return false;
    return SUCCEEDED(file->Save(widePath.get(), TRUE));
}

}  // namespace

// The flag change goes through this pointer, so another function can take the place of the shell
// call.
Wini::SetLinkFlagsFunction Wini::setLinkFlags = setFlagsThroughShell;

bool Wini::writeShellLink(const char* path, const char* target, const char* description, const char* arguments,
                          const char* directory, const char* icon, bool elevate)
{
    if (!hasText(path) || !hasText(target)) return false;
    // Declared before the COM pointer on purpose: locals are destroyed in reverse order, so the
    // link is released before CoUninitialize runs.
    ComScope com;
    ComPtr<IShellLinkW> link;
    if (!com.ok() ||
        FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.outVoid())))
        return false;
    WidePath wideTarget(target);
    if (wideTarget.get() == nullptr || FAILED(link->SetPath(wideTarget.get()))) return false;
    WidePath wideDescription(description), wideArguments(arguments), wideDirectory(directory), wideIcon(icon);
    // The target is required, but these parts are optional: one without wide text is left unset,
    // and the result of setting one does not stop the link from being saved.
    if (wideDescription.get() != nullptr) link->SetDescription(wideDescription.get());
    if (wideArguments.get() != nullptr) link->SetArguments(wideArguments.get());
    if (wideDirectory.get() != nullptr) link->SetWorkingDirectory(wideDirectory.get());
    if (wideIcon.get() != nullptr) link->SetIconLocation(wideIcon.get(), 0);
    if (elevate) setRunAsUser(link.get());
    return saveAs(link.get(), path);
}

bool Wini::writeInternetShortcut(const char* path, const char* target)
{
    if (!hasText(path) || !hasText(target)) return false;
    ComScope com;
    ComPtr<IUniformResourceLocatorW> url;
    if (!com.ok() ||
        FAILED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorW,
                                url.outVoid())))
        return false;
    WidePath wideTarget(target);
    if (wideTarget.get() == nullptr || FAILED(url->SetURL(wideTarget.get(), IURL_SETURL_FL_GUESS_PROTOCOL)))
        return false;
    return saveAs(url.get(), path);
}

bool Wini::writeUninstallShortcut(const char* path, const char* description, bool elevate)
{
    char program[UninstallCommandSize];
    char arguments[UninstallCommandSize];
    // The command comes back in two pieces because a shell link stores its program and its
    // arguments separately.
    if (!buildUninstallCommand(program, sizeof program, arguments, sizeof arguments, true)) return false;
    // Removing a machine-wide installation needs the administrator.
    return writeShellLink(path, program, description, arguments, nullptr, nullptr, elevate || isMachineWide());
}

bool Wini::createShortcut(ShortcutType type, const char* path, const char* target, const char* description,
                          const char* arguments, const char* directory, const char* icon, char* undo, int32_t capacity,
                          bool elevate, InstallerUI* ui)
{
    if (type < ShortcutFile || !hasText(path)) return false;
    // A cut record names another file; a record that cannot be had names none.
    const RefString record = composeUndoText({"CREATE", path});
    // Checked before anything is written, so no shortcut appears that could not be undone. The
    // comparison is strict to leave room for the terminator: a record of 30 characters needs a
    // capacity of at least 31.
    bool ok = undo != nullptr && record.c_str() != nullptr && capacity > record.length();
    if (ok && type == ShortcutFile)
        ok = writeShellLink(path, target, description, arguments, directory, icon, elevate);
    else if (ok && type == ShortcutUrl)
        ok = writeInternetShortcut(path, target);
    else if (ok && type == ShortcutUninstall)
        ok = writeUninstallShortcut(path, description, elevate);
    else
        ok = false;
    // On failure the caller's undo buffer is left untouched.
    if (ok) boundedStrCopy(undo, record.c_str(), capacity);
    keepResponsive(ui);
    reportProgress(ui, !ok, "%s shortcut %s", ok ? "Create " : "FAILED to create ", path);
    return ok;
}

bool Wini::undoShortcut(const char* record, InstallerUI* ui)
{
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(record);
    const char* path = split.rest;
    // A record of another kind has nothing to remove here and counts as undone, without a progress
    // report.
    if (!split.first.startsWith("CREATE")) return true;
    keepResponsive(ui);
    // A shortcut that is gone already is undone.
    bool ok = *path != '\0' && (InstallerFileUtils::removeFile(path) == 0 || !fileActionCalls().pathExists(path));
    reportProgress(ui, !ok, "%s shortcut %s", ok ? "Remove " : "FAILED to remove ", path);
    return ok;
}
