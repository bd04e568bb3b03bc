// Installations carried inside this installer's payload: an installer
// object of their own for each InstallationBinary element, their variables
// reachable from the host as ALIAS/NAME, and the run of one of them.
#include "engine/Installer.h"

#include <cstring>
#include <string>

#include "engine/InstallerUI.h"
#include "foundation/PConsole.h"
#include "payload/PayloadFormat.h"

namespace {

// Sets up the installers nested in the host's payload and runs, fails, reverts and frees them.
// Initialisation walks the script's elements and checks each nested archive's bounds before an
// installer is created from its record; the common part then loads that archive, runs its script
// steps and hands the finished object to the host's list. Running looks an installer up in that
// list by alias, so initialisation must come first. A failed run goes through one shared failure
// path that marks host and nested installer, and the revert later goes by the nested installers'
// own state. The list owns its installers until they are released.
const char* const InitMethod = "Installer::initEmbeddedInstallations";
const char* const CommonMethod = "Installer::commonInitEmbeddedInstaller";
const char* const InstallMethod = "Installer::installEmbedded";
const char* const ArchiveMethod = "Installer::checkEmbeddedArchive";

bool hasText(const char* text)
{
    return text != nullptr && text[0] != 0;
}

// Whether [start, start + length) lies within [0, size).
bool fitsWithin(int64_t start, int64_t length, int64_t size)
{
    // Compares length with size - start rather than adding start and length, because the sum of
    // two large values read from a file could overflow. With size 100, start 90 and length 20, 20
    // <= 10 fails. An empty range at the very end (start 100, length 0) passes.
    return start >= 0 && length >= 0 && start <= size && length <= size - start;
}

// The embedded archive is read from the host's file at its offset, with
// the sizes of its own header; those sizes must keep every part it loads
// (head blob, data blob, its own installations table) inside the bytes
// that its table record gives it, or the reader would take the host's
// other data (or the next installation) for its own.
ErrorChain* checkEmbeddedArchive(ErrorChain* error, const char* alias, const uint8_t* data, int64_t size)
{
    ErrorChain::reset(error);
    // Every refusal carries the same method and code; only the part's name differs, so the message
    // tells which bound was broken.
    auto refuse = [&](const char* part) {
        return ErrorChain::make(error, ArchiveMethod, DecompressOutOfRange,
                                "The %s of embedded installation \"%s\" does not lie within its %lld bytes", part,
                                alias, static_cast<long long>(size));
    };
    PayloadHeader header;
    if (data == nullptr || !fitsWithin(0, static_cast<int64_t>(sizeof header), size)) return refuse("header");
    // Copied out instead of read through a cast pointer, since the archive can start at any byte
    // of the host's data and need not be aligned for the structure.
    memcpy(&header, data, sizeof header);
    const int64_t blobs = static_cast<int64_t>(sizeof header);
    const int64_t head = header.headStoredSize;
    const bool sized = (header.flags & PayloadFlagHeadBlob) != 0;
    // The stored head size counts only when the flag says that a head blob size is present;
    // without the flag the value is not checked here.
    if (sized && head > 0 && !fitsWithin(blobs, head, size)) return refuse("head blob");
    // Without the stored sizes the data blob would run to the end of the
    // host's file.
    const int64_t dataStored = header.dataStoredSize;
    // The data blob follows the head blob directly, so its start is the header size plus the head
    // size. The order of the tests matters: by the time the sum is formed, head is known to be
    // non-negative and to fit, so the sum stays within size. A negative head, which the test above
    // lets by, is refused here.
    if (dataStored > 0 && (!sized || head < 0 || !fitsWithin(blobs + head, dataStored, size)))
        return refuse("data blob");
    const int64_t tableOffset = header.installationsOffset;
    if (tableOffset > 0) {
        InstallationsTableHeader table;
        if (!fitsWithin(tableOffset, static_cast<int64_t>(sizeof table), size)) return refuse("installations table");
        memcpy(&table, data + tableOffset, sizeof table);
        // Cannot go below zero, because the table header was just found to fit. The bytes left
        // after it bound the records: with size 1000, the table at 900 and a 16-byte header, for
        // example, room is 84.
        const uint64_t room = static_cast<uint64_t>(size - tableOffset - static_cast<int64_t>(sizeof table));
        // The table's size matters only when it has records; an empty table is accepted whatever
        // size it states.
        if (table.recordCount != 0 && table.tableSize > room) return refuse("installations table");
    }
    return error;
}

}  // namespace

// Stops at the first element that fails and does not undo the elements handled before it. The
// checks run from cheap to costly: the element's own attributes first, then the payload, then the
// archive's bytes.
ErrorChain* Installer::initEmbeddedInstallations(ErrorChain* error)
{
    ErrorChain::reset(error);
    for (int32_t node = script.FindNext("InstallationBinary", -1); node >= 0;
         node = script.FindNext("InstallationBinary", node)) {
        const PXMLNode* element = script.GetNode(node);
        if (element == nullptr || !hasText(element->text))
            return ErrorChain::make(
                error, InitMethod, -1,
                "A tag \"InstallationBinary\" has unspecified file name of the installation binary");
        const char* alias = script.GetAttribute(node, "Alias");
        if (!hasText(alias))
            return ErrorChain::make(error, InitMethod, -1,
                                    "A tag \"InstallationBinary\" has unspecified alias of installation");
        // Without the attribute the nested installation takes the host's privilege level. With it
        // the condition decides, and a result of 0 or below means not elevated, so a machine-wide
        // host can still carry an unelevated installation. The opposite case is refused below.
        bool elevated = settings.machineWide;
        const char* withElevated = script.GetAttribute(node, "WithElevatedPrivileges");
        if (hasText(withElevated)) elevated = variables.evalCondition(withElevated) > 0;
        if (elevated && !settings.machineWide)
            return ErrorChain::make(error, InitMethod, -1,
                                    "An embedded installation could not be with elevated privileges if the host "
                                    "installer is without privileges");
        // The payload is loaded when the first element needs it; later elements find the bit set
        // and skip this. A script with no such element does not load it here.
        if ((payload.loadedParts() & DecompressManager::LoadedInstallations) == 0) {
            ErrorChain cause;
            if (!loadPayloadData(&cause)->isEmpty())
                return ErrorChain::wrap(error, &cause, InitMethod, -1,
                                        "Error occurred during extraction of information about embedded installation");
        }
        if (!payload.hasInstallation(alias))
            return ErrorChain::make(
                error, InitMethod, -1,
                "Embedded installation with alias \"%s\" does not exist in the provided binary image file", alias);
        InstallationRecord record;
        int64_t size = 0;
        const uint8_t* data = nullptr;
        ErrorChain cause;
        if (!payload.extractInstallationFile(&cause, alias, &size, &data, &record)->isEmpty())
            return ErrorChain::wrap(error, &cause, InitMethod, -1,
                                    "Error occurred during extraction of information about embedded installation");
        // Must come before createEmbeddedInstaller, so that no installer is built on a header
        // whose sizes reach outside the record's bytes.
        if (!checkEmbeddedArchive(&cause, alias, data, size)->isEmpty())
            return ErrorChain::wrap(error, &cause, InitMethod, -1,
                                    "Error occurred during extraction of information about embedded installation");
        if (!createEmbeddedInstaller(&cause, record, elevated)->isEmpty())
            return ErrorChain::wrap(error, &cause, InitMethod, -1,
                                    "Error occurred during initialization of embedded installation \"%s\"", alias);
    }
    return error;
}

// Initialises the installer in holder and, on success, moves it to this installation's list. On
// every failure *holder still points to it, so it stays with the caller; a null *holder after the
// call means that the list owns it.
ErrorChain* Installer::commonInitEmbeddedInstaller(ErrorChain* error, Installer** holder,
                                                   const InstallationRecord& installation)
{
    ErrorChain::reset(error);
    Installer* embedded = holder != nullptr ? *holder : nullptr;
    if (embedded == nullptr) return ErrorChain::make(error, CommonMethod, -1, "No installer to initialise");
    const char* alias = installation.record.alias;
    embedded->embeddedRuns.ownAlias = alias;
    // The variables get the alias and the log before any script step runs, since the later steps
    // fill and read them.
    if (!embedded->variables.init(error, alias, embedded, log)->isEmpty()) return error;
    embedded->setLog(log, logVerbosity);
    embedded->setUiKind(settings.uiKind);
    // What fails in it is named in this installation's error summary.
    embedded->setErrorList(errorList);

    // The embedded archive lies inside this one's installations data, behind
    // the table's header; the table's records were checked against the data
    // when it was read.
    const int64_t offset = settings.payloadOffset + payload.getHeader().installationsOffset +
        static_cast<int64_t>(sizeof(InstallationsTableHeader)) + installation.payloadOffset;
    if (!embedded->init(error, settings.payloadPath, offset, 0)->isEmpty()) return error;
    if (!embedded->loadPayloadData(error)->isEmpty()) return error;

    logLine(log, "%s: Start initializing installer", alias);
    logLine(log, "%s: Getting product description", alias);
    if (embedded->runScriptStep(StepProductDescription, nullptr) != 0)
        return ErrorChain::make(error, CommonMethod, -1, "Problem with getting product description");
    logLine(log, "%s: Getting file sets", alias);
    if (embedded->runScriptStep(StepFileSets, nullptr) != 0)
        return ErrorChain::make(error, CommonMethod, -1, "Problem with getting file infos");
    logLine(log, "%s: Getting control variables names", alias);
    // Missing control variable names give only a warning; the initialisation goes on.
    if (!embedded->parseControlVariables())
        logLine(log, "WARNING: %s: There are no control variable names provided in the installation xml!", alias);
    embedded->parseExcludeVariables();
    logLine(log, "%s: Initializing default values", alias);
    if (embedded->initVariables() != 0)
        return ErrorChain::make(
            error, CommonMethod, -1,
            "Problem with parsing XML Default values (This may indicate wrong configuration file format)");
    logLine(log, "%s: End initializing embedded installer", alias);
    // A separate chain keeps this failure out of error: it is logged, and the installation is
    // still added to the list and reported as initialised.
    ErrorChain added;
    if (!variables.addEmbeddedVariableManager(&added, &embedded->variables)->isEmpty()) {
        const ErrorChainLink* link = added.head();
        logLine(log, "%s", link != nullptr && link->message[0] != 0 ? link->message : "<unknown>");
    }
    // Ownership changes with the append. The holder is cleared only after it has succeeded;
    // otherwise the caller and releaseEmbeddedInstallers could both delete the same object.
    if (!embeddedRuns.installers.append(embedded)) return ErrorChain::make(error, CommonMethod, -1, "Out of memory");
    *holder = nullptr;
    return error;
}

// Runs install, registration, post-install and removal of the revert data in that order, stopping
// at the first failure. The revert data goes last because a failure in any earlier step may still
// need it.
ErrorChain* Installer::installEmbedded(ErrorChain* error, const char* alias, InstallerUI* ui)
{
    ErrorChain::reset(error);
    // A null alias is turned into -1 here, because findEmbeddedInstallation would read null as a
    // search for an installer without an alias.
    const int32_t index = alias != nullptr ? findEmbeddedInstallation(alias) : -1;
    if (index < 0) {
        ErrorChain::make(error, InstallMethod, -1, "Could not find embedded installer with alias \"%s\"",
                         alias != nullptr ? alias : "");
        return failEmbeddedInstallation(error, nullptr, false, ui);
    }
    Installer* embedded = embeddedRuns.installers[index];
    if (embedded->install(ui) != 0) {
        ErrorChain::make(error, InstallMethod, -1, "Problem with installing \"%s\"", alias);
        return failEmbeddedInstallation(error, embedded, false, ui);
    }
    ErrorChain cause;
    if (!embedded->registerApplication(&cause)->isEmpty()) {
        ErrorChain::wrap(error, &cause, InstallMethod, -1, "Could not register application \"%s\"", alias);
        // Passes false because the registration did not succeed; only the post-install failure
        // below passes true and so has a registration to take back.
        return failEmbeddedInstallation(error, embedded, false, ui);
    }
    if (embedded->runEmbeddedPostInstall(ui) != 0) {
        ErrorChain::make(error, InstallMethod, -1, "Problem with post install step of installation \"%s\"", alias);
        return failEmbeddedInstallation(error, embedded, true, ui);
    }
    // This failure is returned directly, without failEmbeddedInstallation: it adds no line to the
    // error list and does not mark this installation as failed.
    if (embedded->deleteRevertData() != 0)
        return ErrorChain::make(error, InstallMethod, -1, "Problem with finishing installation \"%s\"", alias);
    return error;
}

// Returns the chain it was given unchanged on every path, also when errors are ignored, so the
// caller still sees the failure. A null embedded means that no installer matched the alias: the
// host is still marked as failed, but there is no nested outcome to record.
ErrorChain* Installer::failEmbeddedInstallation(ErrorChain* error, Installer* embedded, bool registered,
                                                InstallerUI* ui)
{
    // The newest message, then each cause's: the whole reason on one line.
    std::string line = "FAILED embedded installation: ";
    // Links with an empty message are skipped. A chain of "Could not register application" caused
    // by "Access denied" gives "FAILED embedded installation: Could not register application:
    // Access denied".
    for (const ErrorChainLink* link = error->head(); link != nullptr; link = link->cause) {
        if (link->message[0] == 0) continue;
        if (link != error->head()) line += ": ";
        line += link->message;
    }
    if (errorList != nullptr) errorList->add(line.c_str());
    // -ignoreErrors: the failed work counts as done, as for this
    // installation's own.
    if (ui != nullptr && ui->getIgnoreErrors()) return error;
    // This installation counts as failed: it is not registered, and its
    // revert undoes the embedded installation's run first, then its own.
    countEmbeddedFailure();
    embeddedRuns.failed = true;
    if (embedded == nullptr) return error;
    embedded->recordInstallationOutcome(true);
    // A product whose post-install step failed loses its registration now.
    if (registered) {
        char name[1024];
        name[0] = 0;
        // Without the full name the removal is not tried. Either failure is only logged, so the
        // chain keeps the reason for the failed installation itself.
        if (embedded->getFullName(name, int32_t(sizeof name)) != 0 || !embedded->unregisterApplication(name))
            logLine(log, "ERROR: The registration of the embedded installation \"%s\" could not be removed",
                    embedded->embeddedRuns.ownAlias.textOrEmpty());
    }
    return error;
}

bool Installer::embeddedInstallationUnreverted() const noexcept
{
    for (int32_t i = 0; i < embeddedRuns.installers.count; ++i) {
        if (embeddedRuns.installers[i]->failedInstallationUnreverted()) return true;
    }
    return false;
}

// Reverts only the installers that still report an unreverted failure and passes over the others.
int32_t Installer::revertFailedEmbeddedInstallations(InstallerUI* ui)
{
    int32_t result = 0;
    // Newest first: they ran after this installation's own copy.
    for (int32_t i = embeddedRuns.installers.count - 1; i >= 0; --i) {
        Installer* embedded = embeddedRuns.installers[i];
        if (!embedded->failedInstallationUnreverted()) continue;
        logLine(log, "Reverting the failed embedded installation \"%s\"",
                embedded->embeddedRuns.ownAlias.textOrEmpty());
        // Combined with OR so that one failed revert neither stops the remaining ones nor is
        // hidden by a later success. Codes can mix (1 and 2 give 3), so only zero or non-zero has
        // a meaning.
        result |= embedded->revertInstallation(ui);
    }
    return result;
}

int32_t Installer::runEmbeddedPostInstall(InstallerUI* ui)
{
    return postInstall(ui);
}

// Returns the first match in list order, compared with letter case, or -1. A null alias finds the
// first installer whose own alias is empty; an empty text finds none, because installers without
// an alias are left out of the comparison.
int32_t Installer::findEmbeddedInstallation(const char* alias) const noexcept
{
    for (int32_t i = 0; i < embeddedRuns.installers.count; ++i) {
        const RefString& own = embeddedRuns.installers[i]->embeddedRuns.ownAlias;
        if (alias == nullptr ? own.isEmpty() : (!own.isEmpty() && strcmp(own.textOrEmpty(), alias) == 0)) return i;
    }
    return -1;
}

// The list holds plain pointers, so each installer is deleted before the array itself is released.
// Pointers taken from the list, and the address of an installer's variables, are invalid
// afterwards.
void Installer::releaseEmbeddedInstallers() noexcept
{
    for (int32_t i = 0; i < embeddedRuns.installers.count; ++i) delete embeddedRuns.installers[i];
    embeddedRuns.installers.release();
}
