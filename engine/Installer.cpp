// The installer object: construction and destruction, init and the
// payload, the small setters and getters, the engine's defaults of the
// system operations, and the temporary-copy rewrite.
#include "engine/Installer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/ConsoleOutput.h"
#include "foundation/FileUtils.h"
#include "foundation/Memory.h"

void AliasData::release() noexcept
{
    memFree(data);
    data = nullptr;
}

// ---- construction and destruction ------------------------------------------

Installer::Installer() noexcept : errorList(nullptr), ownsErrorList(false), log(nullptr), logVerbosity(0)
{
    // The action log's records must read back as written; no secret goes
    // into them.
    actionLog.masksSecrets = false;
    diskSpace.setVariables(&variables);
    errorList = new FixedStringList();
    ownsErrorList = errorList != nullptr;
}

Installer::~Installer()
{
    // A run that ends here (not cut short) is complete.
    endCompletedRunJournal();
    // Its workers unpack from this installer's payload.
    discardPreparedContent();
    releaseMtlLibDownload();
    // The embedded installers write into this one's error list.
    releaseEmbeddedInstallers();
    if (ownsErrorList) delete errorList;
    errorList = nullptr;
}

// ---- init and the payload --------------------------------------------------

ErrorChain* Installer::init(ErrorChain* error, const char* path, int64_t offset, uint8_t flags)
{
    ErrorChain::reset(error);
    settings.initFlags = flags;
    if ((flags & InitUninstall) != 0) {
        if (!parseInstallationLog(error, path)->isEmpty()) return error;
        uninstallPass.actionLogFile = path;
        return error;
    }
    boundedStrCopy(settings.payloadPath, path, PathSize);
    settings.payloadOffset = offset;
    int32_t parts = DecompressManager::PartHead;
    // The data blob stays in the file: its entries are read as they are installed.
    if ((flags & InitLoadData) != 0) parts |= DecompressManager::PartData | DecompressManager::PartDataOnDemand;
    ErrorChain cause;
    if (!payload.init(&cause, path, offset, parts)->isEmpty()) {
        return ErrorChain::wrap(error, &cause, "Installer::init", -1, "Failed to initialize decompression.");
    }
    return unpackAndParseXML(error);
}

ErrorChain* Installer::loadPayloadData(ErrorChain* error)
{
    return payload.init(error, nullptr, -1,
                        DecompressManager::PartData | DecompressManager::PartDataOnDemand |
                            DecompressManager::PartInstallations);
}

void Installer::clearPayload()
{
    // The workers that unpack ahead read the payload: they end first, and
    // what they unpacked goes with it.
    discardPreparedContent();
    payload.clear();
}

ErrorChain* Installer::decompressAlias(ErrorChain* error, const char* alias, AliasData* data, uint8_t* digest)
{
    ErrorChain::reset(error);
    if (data == nullptr) return ErrorChain::make(error, "Installer::decompressAlias", -1, "No output record");
    data->release();
    return payload.decompressFileWithDigest(error, alias, &data->data, &data->size, digest);
}

// ---- small setters and getters ---------------------------------------------

int32_t Installer::setBaseDirectory(const char* text)
{
    if (text == nullptr) return 1;
    boundedStrCopy(settings.baseDirectory, text, PathSize);
    return 0;
}

int32_t Installer::getBaseDirectory(char* buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0) return 1;
    if (settings.baseDirectory[0] != 0) {
        boundedStrCopy(buffer, settings.baseDirectory, size);
        return 0;
    }
    char moduleDirectory[PathSize];
    if (!getProcessModuleDir(moduleDirectory, PathSize)) moduleDirectory[0] = 0;
    boundedStrCopy(buffer, moduleDirectory, size);
    return 0;
}

int32_t Installer::setInstallerState(int32_t state)
{
    settings.installerState = state;
    return 0;
}

void Installer::setErrorList(FixedStringList* list) noexcept
{
    if (list == errorList) {
        ownsErrorList = false;
        return;
    }
    if (ownsErrorList) delete errorList;
    errorList = list;
    ownsErrorList = false;
}

const char* Installer::getControlVariableName(int32_t slot) const noexcept
{
    if (slot < 0 || slot >= ControlVariableSlotCount) return "";
    return settings.controlVariableNames[slot];
}

void Installer::setControlVariable(int32_t slot, const char* value)
{
    const char* name = getControlVariableName(slot);
    if (name[0] != 0) variables.setValue(name, value);
}

// ---- the engine's defaults of the system operations ------------------------

int32_t Installer::uninstallIntegrated(InstallerUI*, const char*, const char*, bool)
{
    return -1;
}
bool Installer::openHelp()
{
    return false;
}
bool Installer::isApplicationRegistered(const char*, int32_t)
{
    return false;
}
int32_t Installer::findRegisteredApplications(RefStringArray*, const char*, const char*, int32_t)
{
    return 0;
}
bool Installer::uninstallApplication(const char*, int32_t, InstallerUI*, const char*)
{
    return true;
}

ErrorChain* Installer::registerApplication(ErrorChain* error)
{
    ErrorChain::reset(error);
    return error;
}

bool Installer::unregisterApplication(const char*)
{
    return true;
}

Installer::ProductRunsClaim Installer::claimProductRuns(const char*)
{
    return ProductRunsClaimed;
}
void Installer::releaseProductRuns()
{}

// modifyFile and undoModifyFile: actions/TextFileModification.cpp.

void Installer::onFileInstalled(const char*, const FileRecord*)
{}
bool Installer::getAppInstallLog(const char*, char*, int32_t)
{
    return false;
}

namespace {

struct FileCloser {
    FILE* file;
    ~FileCloser()
    {
        if (file != nullptr) fclose(file);
    }
};

// Copies the whole stream; false on a read or write error. The pieces are
// large and go past the streams' own buffers: the uninstall command copies
// the whole program image on its way.
bool copyStream(FILE* from, FILE* to)
{
    constexpr size_t PieceSize = 256 * 1024;
    std::unique_ptr<char[]> block(new (std::nothrow) char[PieceSize]);
    if (block == nullptr) return false;
    setvbuf(from, nullptr, _IONBF, 0);
    setvbuf(to, nullptr, _IONBF, 0);
    for (;;) {
        size_t n = fread(block.get(), 1, PieceSize, from);
        if (n > 0 && fwrite(block.get(), 1, n, to) != n) return false;
        if (n < PieceSize) return ferror(from) == 0;
    }
}

}  // namespace

bool Installer::copyFile(const char* source, const char* target)
{
    if (source == nullptr || target == nullptr) return false;
    FileCloser from{fopenUtf8(source, "rb")};
    if (from.file == nullptr) return false;
    FileCloser to{fopenUtf8(target, "wb")};
    if (to.file == nullptr) return false;
    bool copied = copyStream(from.file, to.file);
    FILE* written = to.file;
    to.file = nullptr;
    return fclose(written) == 0 && copied;
}

// ---- TempFileRewrite -------------------------------------------------------

TempFileRewrite::TempFileRewrite(Installer* installer, const char* path)
    : readStream(nullptr), writeStream(nullptr), path(path), copied(false), committed(false)
{
    tempPath[0] = 0;
    if (installer == nullptr || path == nullptr || !makeCopy(installer)) return;
    readStream = fopenUtf8(tempPath, "r");
    writeStream = fopenUtf8(path, "w");
}

bool TempFileRewrite::makeCopy(Installer* installer)
{
    char name[Installer::TempNameSize];
    if (installer->createTempFile(name, Installer::TempNameSize) != 0) return false;
    // A cut name would be another file: refuse it.
    if (strnlen(name, Installer::TempNameSize) >= static_cast<size_t>(Installer::TempNameSize) - 1) return false;
    boundedStrCopy(tempPath, name, Installer::TempNameSize);
    if (!installer->Installer::copyFile(path, tempPath)) {
        removeUtf8(tempPath);
        tempPath[0] = 0;
        return false;
    }
    copied = true;
    return true;
}

bool TempFileRewrite::commit()
{
    if (writeStream == nullptr) return false;
    bool complete = ferror(writeStream) == 0;
    FILE* stream = writeStream;
    writeStream = nullptr;
    if (fclose(stream) != 0) complete = false;
    committed = complete;
    return complete;
}

void TempFileRewrite::restore()
{
    // The copy is complete: putting it back in binary mode gives the
    // original bytes. Only a restored original lets the copy go.
    FileCloser from{fopenUtf8(tempPath, "rb")};
    FileCloser to{from.file != nullptr ? fopenUtf8(path, "wb") : nullptr};
    if (to.file == nullptr) return;
    bool restored = copyStream(from.file, to.file);
    FILE* written = to.file;
    to.file = nullptr;
    restored = fclose(written) == 0 && restored;
    // Windows deletes no file that is still open.
    fclose(from.file);
    from.file = nullptr;
    if (restored) removeUtf8(tempPath);
}

TempFileRewrite::~TempFileRewrite()
{
    closeFileAndNull(&readStream);
    bool failed = copied && !committed;
    closeFileAndNull(&writeStream);
    if (failed) {
        restore();
    } else if (copied) {
        removeUtf8(tempPath);
    }
    lines.release();
}
