// Firewall exceptions: the system's firewall objects, the firewall operations
// with their messages, and Wini's four firewall operations.
#include <windows.h>

// The firewall's GUIDs are not in the import libraries: define them here.
#include <initguid.h>

#include <netfw.h>

#include <cstdio>
#include <cstring>

#include "foundation/FileSystem_win.h"
#include "foundation/PConsole.h"
#include "platform/windows/ComPtr.h"
#include "platform/windows/Wini.h"
#include "platform/windows/WiniFirewall.h"

namespace {

// Frees a BSTR at the end of the scope.
class Bstr {
public:
    // A null here means toBstr got null or couldn't convert or allocate; the users of this class
    // check get() for null before they pass it on. The destructor needs no such check, since
    // SysFreeString accepts null.
    explicit Bstr(const char* text) noexcept : value(toBstr(text)) {}
    ~Bstr() { SysFreeString(value); }
    // A copy would hold the same BSTR and free it a second time, so copying is disabled.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const noexcept { return value; }

private:
    BSTR value;
};

// Notes which call failed and hands back its HRESULT in one expression, so a method can leave with
// both. On success the step isn't written: callers set it to FirewallStep::None first and read it
// after a failure to choose their message.
HRESULT failAt(FirewallStep* failed, FirewallStep step, HRESULT result)
{
    *failed = step;
    return result;
}

// The firewall objects of the system.
class SystemFirewall : public FirewallBackend {
public:
    // FirewallOperations::release() closes the profile before it stops COM, so normally nothing is
    // left to release here. Releasing the interface after CoUninitialize would be too late.
    ~SystemFirewall() override { closeProfile(); }

    // Returns S_FALSE if the thread already has COM in this mode, which is a success and still
    // needs its own stopCom(). RPC_E_CHANGED_MODE means that the thread already runs COM in the
    // other mode; that call must not be paired with stopCom().
    HRESULT startCom() override { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); }
    void stopCom() override { CoUninitialize(); }

    // Walks from the manager to the local policy to the current profile and keeps just the last;
    // the two ComPtrs drop the others on return. COM must be started, and a profile from an
    // earlier call must be closed first, because the pointer is overwritten.
    HRESULT openProfile(FirewallStep* failed) override
    {
        ComPtr<INetFwMgr> manager;
        HRESULT result =
            CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr, manager.outVoid());
        if (FAILED(result)) return failAt(failed, FirewallStep::Manager, result);
        ComPtr<INetFwPolicy> policy;
        result = manager->get_LocalPolicy(policy.out());
        if (FAILED(result)) return failAt(failed, FirewallStep::Policy, result);
        result = policy->get_CurrentProfile(&profile);
        if (FAILED(result)) {
            // A failed call must not leave a pointer behind that closeProfile() would release.
            profile = nullptr;
            return failAt(failed, FirewallStep::Profile, result);
        }
        return S_OK;
    }

    // Clearing the pointer makes a repeated call harmless, as when the destructor runs after
    // release().
    void closeProfile() override
    {
        if (profile != nullptr) profile->Release();
        profile = nullptr;
    }

    // Looks the entry up by its image path. A missing entry is a success with *found false;
    // *enabled is then left as it was, so the caller has to preset it.
    HRESULT findApplication(const char* path, bool* found, bool* enabled, FirewallStep* failed) override
    {
        *found = false;
        ComPtr<INetFwAuthorizedApplications> applications;
        HRESULT result = profile->get_AuthorizedApplications(applications.out());
        if (FAILED(result)) return failAt(failed, FirewallStep::Applications, result);
        Bstr image(path);
        ComPtr<INetFwAuthorizedApplication> application;
        // A failing Item() is read as "no such entry", whatever its HRESULT, and so is a path that
        // can't be turned into a BSTR. Neither reaches the caller as an error.
        if (image.get() == nullptr || FAILED(applications->Item(image.get(), application.out()))) return S_OK;
        *found = true;
        VARIANT_BOOL state = VARIANT_FALSE;
        result = application->get_Enabled(&state);
        if (FAILED(result)) return failAt(failed, FirewallStep::ApplicationEnabled, result);
        *enabled = state != VARIANT_FALSE;
        return S_OK;
    }

    // Builds a new entry, fills in path and name, and hands it to the collection last. A failure
    // before Add() therefore leaves the firewall's list unchanged.
    HRESULT addApplication(const char* path, const char* name, FirewallStep* failed) override
    {
        ComPtr<INetFwAuthorizedApplications> applications;
        HRESULT result = profile->get_AuthorizedApplications(applications.out());
        if (FAILED(result)) return failAt(failed, FirewallStep::Applications, result);
        ComPtr<INetFwAuthorizedApplication> application;
        result = CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_INetFwAuthorizedApplication, application.outVoid());
        if (FAILED(result)) return failAt(failed, FirewallStep::CreateApplication, result);
        Bstr image(path);
        // A missing BSTR is reported as E_OUTOFMEMORY under the step that needed it, so it takes
        // the same error path as a failed put call.
        result = image.get() == nullptr ? E_OUTOFMEMORY : application->put_ProcessImageFileName(image.get());
        if (FAILED(result)) return failAt(failed, FirewallStep::PutImageFileName, result);
        Bstr text(name);
        result = text.get() == nullptr ? E_OUTOFMEMORY : application->put_Name(text.get());
        if (FAILED(result)) return failAt(failed, FirewallStep::PutApplicationName, result);
        result = applications->Add(application.get());
        if (FAILED(result)) return failAt(failed, FirewallStep::AddApplication, result);
        return S_OK;
    }

    // The image path alone identifies the entry; the display name given when it was added plays no
    // part.
    HRESULT removeApplication(const char* path, FirewallStep* failed) override
    {
        ComPtr<INetFwAuthorizedApplications> applications;
        HRESULT result = profile->get_AuthorizedApplications(applications.out());
        if (FAILED(result)) return failAt(failed, FirewallStep::Applications, result);
        Bstr image(path);
        result = image.get() == nullptr ? E_OUTOFMEMORY : applications->Remove(image.get());
        if (FAILED(result)) return failAt(failed, FirewallStep::RemoveApplication, result);
        return S_OK;
    }

    // Works as findApplication() does, with port and protocol together as the key: TCP 80 and UDP
    // 80 are separate entries.
    HRESULT findPort(int32_t port, int32_t protocol, bool* found, bool* enabled, FirewallStep* failed) override
    {
        *found = false;
        ComPtr<INetFwOpenPorts> ports;
        HRESULT result = profile->get_GloballyOpenPorts(ports.out());
        if (FAILED(result)) return failAt(failed, FirewallStep::Ports, result);
        ComPtr<INetFwOpenPort> entry;
        // Here too a failing Item() counts as "not found" and returns S_OK, which lets
        // FirewallOperations::addPort() go on to create the entry.
        if (FAILED(ports->Item(port, static_cast<NET_FW_IP_PROTOCOL>(protocol), entry.out()))) return S_OK;
        *found = true;
        VARIANT_BOOL state = VARIANT_FALSE;
        result = entry->get_Enabled(&state);
        if (FAILED(result)) return failAt(failed, FirewallStep::PortEnabled, result);
        *enabled = state != VARIANT_FALSE;
        return S_OK;
    }

    // Same order as addApplication(): the entry is filled in completely and joins the collection
    // with the last call.
    HRESULT addPort(int32_t port, int32_t protocol, const char* name, FirewallStep* failed) override
    {
        ComPtr<INetFwOpenPorts> ports;
        HRESULT result = profile->get_GloballyOpenPorts(ports.out());
        if (FAILED(result)) return failAt(failed, FirewallStep::Ports, result);
        ComPtr<INetFwOpenPort> entry;
        result =
            CoCreateInstance(CLSID_NetFwOpenPort, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwOpenPort, entry.outVoid());
        if (FAILED(result)) return failAt(failed, FirewallStep::CreatePort, result);
        result = entry->put_Port(port);
        if (FAILED(result)) return failAt(failed, FirewallStep::PutPort, result);
        result = entry->put_Protocol(static_cast<NET_FW_IP_PROTOCOL>(protocol));
        if (FAILED(result)) return failAt(failed, FirewallStep::PutProtocol, result);
        Bstr text(name);
        result = text.get() == nullptr ? E_OUTOFMEMORY : entry->put_Name(text.get());
        if (FAILED(result)) return failAt(failed, FirewallStep::PutPortName, result);
        result = ports->Add(entry.get());
        if (FAILED(result)) return failAt(failed, FirewallStep::AddPort, result);
        return S_OK;
    }

    HRESULT removePort(int32_t port, int32_t protocol, FirewallStep* failed) override
    {
        ComPtr<INetFwOpenPorts> ports;
        HRESULT result = profile->get_GloballyOpenPorts(ports.out());
        if (FAILED(result)) return failAt(failed, FirewallStep::Ports, result);
        result = ports->Remove(port, static_cast<NET_FW_IP_PROTOCOL>(protocol));
        if (FAILED(result)) return failAt(failed, FirewallStep::RemovePort, result);
        return S_OK;
    }

private:
    // Owned reference, null while no profile is open. The find, add and remove methods use it
    // unchecked, so openProfile() must have succeeded; FirewallOperations ensures this with
    // requireInitialised().
    INetFwProfile* profile = nullptr;
};

// HRESULT is a long on Windows while the messages use %d, hence the cast. Failures print as
// negative numbers: 0x80070005 appears as -2147024891.
int code(HRESULT result)
{
    return static_cast<int>(result);
}

// The port of an undo record: decimal digits only, 1-65535; 0 otherwise.
int32_t recordPort(const ActionLog::RecordField& text)
{
    // Five digits at most keep the sum at or below 99999, so the loop can't overflow.
    if (text.isEmpty() || text.length > 5) return 0;
    int32_t port = 0;
    for (size_t i = 0; i < text.length; ++i) {
        if (text.text[i] < '0' || text.text[i] > '9') return 0;
        // "8080" builds up as 8, 80, 808, 8080. Leading zeros are accepted within the five digits:
        // "00080" gives 80.
        port = port * 10 + (text.text[i] - '0');
    }
    // Five digits can still exceed the range: "70000" passes the loop and becomes 0 here.
    return port >= 1 && port <= 65535 ? port : 0;
}

}  // namespace

FirewallBackend::~FirewallBackend() = default;

std::unique_ptr<FirewallBackend> createSystemFirewallBackend()
{
    return std::unique_ptr<FirewallBackend>(new SystemFirewall());
}

// The caller owns the result and frees it with SysFreeString, which Bstr does. Null comes back for
// a null text, a failed conversion or a failed allocation.
BSTR toBstr(const char* text)
{
    if (text == nullptr) return nullptr;
    // An empty text gives an empty BSTR rather than null, so callers that take null for a failure
    // still accept it.
    if (*text == '\0') return SysAllocString(L"");
    WidePath wide(text);
    return wide.get() != nullptr ? SysAllocString(wide.get()) : nullptr;
}

// ---- FirewallOperations ------------------------------------------------------

FirewallOperations::FirewallOperations(FirewallBackend* given) : backend(given)
{
    // A given backend stays the caller's property. Without one, ownBackend holds the system's and
    // backend just points to it.
    if (backend == nullptr) {
        ownBackend = createSystemFirewallBackend();
        backend = ownBackend.get();
        if (backend == nullptr) throw GenericError("Out of memory for the firewall operations");
    }
    init();
    // Set after init() has returned, as init() throws on failure; from here on
    // requireInitialised() lets the operations through.
    initialised = true;
}

void FirewallOperations::init()
{
    comResult = backend->startCom();
    // RPC_E_CHANGED_MODE is let through because COM is already running on this thread, though in
    // another mode. release() sees the failed comResult and leaves out stopCom(), so the earlier
    // initialisation stays intact.
    if (FAILED(comResult) && comResult != RPC_E_CHANGED_MODE) {
        // Saved first, since release() resets comResult to -1 and the message needs the real code.
        HRESULT result = comResult;
        release();
        throw NonFatalError("COM Interface initialization failed (Firewall service stopped/unaccessible)! Error(%d)",
                            code(result));
    }
    FirewallStep failed = FirewallStep::None;
    HRESULT result = backend->openProfile(&failed);
    if (SUCCEEDED(result)) {
        profileOpen = true;
        return;
    }
    // profileOpen is still false here, so release() would skip the profile. Both calls are needed
    // before the throw: an exception leaving the constructor means that the destructor of this
    // object won't run.
    backend->closeProfile();
    release();
    // Failing to create the manager is taken as a firewall service that is off, so it is a
    // NonFatalError, which runFirewallWork() turns into FirewallServiceOff. Policy and profile
    // failures are GenericErrors and end as FirewallError.
    if (failed == FirewallStep::Manager)
        throw NonFatalError("CoCreateInstance failed (Firewall service stopped/unaccessible)! Error(%d)", code(result));
    if (failed == FirewallStep::Policy) throw GenericError("Getting Local policy failed! Error(%d)", code(result));
    throw GenericError("Getting Current profile failed! Error(%d)", code(result));
}

// Undoes init() in reverse: the profile goes before COM stops, because its interface must not
// outlive COM.
void FirewallOperations::release() noexcept
{
    if (backend == nullptr) return;
    if (profileOpen) backend->closeProfile();
    profileOpen = false;
    initialised = false;
    // S_FALSE passes this test too and needs its stopCom(); a failed start, RPC_E_CHANGED_MODE
    // included, must not get one.
    if (SUCCEEDED(comResult)) backend->stopCom();
    // -1 is a failed HRESULT, so a second release() doesn't stop COM again.
    comResult = -1;
}

// Stops operations on an object whose release() has run, when the backend no longer has a profile
// to work on.
void FirewallOperations::requireInitialised() const
{
    if (!initialised) throw GenericError("Firewall Operations is not properly initialized!");
}

bool FirewallOperations::appIsEnabled(const char* path)
{
    requireInitialised();
    if (path == nullptr) throw GenericError("Invalid input arguments - FirewallOperations::appIsEnabled()");
    bool found = false;
    bool enabled = false;
    FirewallStep failed = FirewallStep::None;
    HRESULT result = backend->findApplication(path, &found, &enabled, &failed);
    if (FAILED(result)) {
        if (failed == FirewallStep::Applications)
            throw GenericError("Getting Authorized Applications failed! Error(%d)", code(result));
        throw GenericError("Getting Application Enabled call failed! Error(%d)", code(result));
    }
    // A missing entry and a disabled one both give false; the caller can't tell them apart.
    return found && enabled;
}

void FirewallOperations::addApplication(const char* path, const char* name)
{
    requireInitialised();
    if (path == nullptr || name == nullptr)
        throw GenericError("Invalid input arguments - FirewallOperations::addApplication()");
    // An enabled entry is left as it is, old name included, and the call counts as done. A missing
    // or disabled one goes on to the add.
    if (appIsEnabled(path)) return;
    FirewallStep failed = FirewallStep::None;
    HRESULT result = backend->addApplication(path, name, &failed);
    if (SUCCEEDED(result)) return;
    switch (failed) {
    case FirewallStep::Applications:
        throw GenericError("Getting Authorized Applications failed! Error(%d)", code(result));
    case FirewallStep::CreateApplication:
        throw GenericError("CoCreateInstance failed for adding new application! Error(%d)", code(result));
    case FirewallStep::PutImageFileName:
        throw GenericError("Putting process image file name failed! Error(%d)", code(result));
    case FirewallStep::PutApplicationName:
        throw GenericError("Putting application name failed! Error(%d)", code(result));
    // Reached for FirewallStep::AddApplication, the final call into the collection.
    default:
        throw GenericError("Adding the application %s failed!", name);
    }
}

void FirewallOperations::removeApplication(const char* path)
{
    requireInitialised();
    if (path == nullptr) throw GenericError("Invalid input arguments - FirewallOperations::removeApplication()");
    FirewallStep failed = FirewallStep::None;
    HRESULT result = backend->removeApplication(path, &failed);
    if (SUCCEEDED(result)) return;
    if (failed == FirewallStep::Applications) throw GenericError("Getting Authorized Applications failed!");
    throw GenericError("Removing application %s", path);
}

void FirewallOperations::addPort(int32_t port, uint8_t protocolBits, const char* name)
{
    requireInitialised();
    if (name == nullptr) throw GenericError("Invalid input arguments - FirewallOperations::addPort()");
    int32_t protocol = checkProtocol(protocolBits);
    bool found = false;
    bool enabled = false;
    FirewallStep failed = FirewallStep::None;
    HRESULT result = backend->findPort(port, protocol, &found, &enabled, &failed);
    if (FAILED(result)) {
        if (failed == FirewallStep::Ports)
            throw GenericError("Getting Globally opened ports failed! Error(%d)", code(result));
        throw GenericError("Retrieving enabled status for port failed! Error(%d)", code(result));
    }
    // An open port keeps its existing entry and name, so adding it again succeeds without a
    // change.
    if (found && enabled) return;
    // failed is still None at this point, because findPort() succeeded; the switch below sees just
    // the step set by this call.
    result = backend->addPort(port, protocol, name, &failed);
    if (SUCCEEDED(result)) return;
    switch (failed) {
    case FirewallStep::Ports:
        throw GenericError("Getting globally open ports failed! Error(%d)", code(result));
    case FirewallStep::CreatePort:
        throw GenericError("CoCreateInstance failed for creating new port! Error(%d)", code(result));
    case FirewallStep::PutPort:
        throw GenericError("Putting port failed for port %d! Error(%d)", port, code(result));
    case FirewallStep::PutProtocol:
        throw GenericError("Putting protocol failed for port %ld! Error(%d)", static_cast<long>(port), code(result));
    case FirewallStep::PutPortName:
        throw GenericError("Putting name to port rule failed! Error(%d)", code(result));
    default:
        throw GenericError("Adding the port %d failed! Error(%d)", port, code(result));
    }
}

void FirewallOperations::removePort(int32_t port, uint8_t protocolBits)
{
    requireInitialised();
    int32_t protocol = checkProtocol(protocolBits);
    FirewallStep failed = FirewallStep::None;
    HRESULT result = backend->removePort(port, protocol, &failed);
    if (SUCCEEDED(result)) return;
    if (failed == FirewallStep::Ports)
        throw GenericError("Getting globally open ports failed! Error(%d)", code(result));
    throw GenericError("Removing port %ld! Error (%d)", static_cast<long>(port), code(result));
}

// Maps the flag bits to the protocol number that the backend casts to NET_FW_IP_PROTOCOL. Both
// flags together give ProtocolAny; Wini's port operations pass one flag per call and so don't use
// that case.
int32_t FirewallOperations::checkProtocol(uint8_t protocolBits)
{
    if ((protocolBits & 0xFF) == (FirewallTcp | FirewallUdp)) return ProtocolAny;
    if ((protocolBits & FirewallTcp) != 0) return ProtocolTcp;
    if ((protocolBits & FirewallUdp) != 0) return ProtocolUdp;
    throw GenericError("Invalid firewall protocol or none specified!");
}

// ---- Wini's firewall operations ------------------------------------------------

namespace {

// Runs the work on a FirewallOperations object: the result starts as
// FirewallError and the work sets FirewallDone after each firewall call that
// succeeded; what is thrown is logged with the prefix.
template <typename Work>
int32_t runFirewallWork(PConsole* log, FirewallBackend* backend, const char* kind, Work work)
{
    int32_t result = FirewallError;
    try {
        // The constructor starts COM and opens the profile, so a firewall that can't be reached
        // throws here, before any work is done.
        FirewallOperations firewall(backend);
        work(firewall, &result);
        firewall.release();
    } catch (const NonFatalError& problem) {
        // init() throws this type when COM or the firewall manager can't be had; callers get a
        // result of its own for that, logged as a warning.
        result = FirewallServiceOff;
        logLine(log, "WARNING: (%s) %s", kind, problem.what());
    } catch (const GenericError& problem) {
        // The result stays as the work left it. If a TCP port was added and the UDP one then
        // throws, the error is logged and FirewallDone is returned.
        logLine(log, "ERROR: (%s) %s", kind, problem.what());
    }
    return result;
}

const char* const AppKind = "Firewall App";
const char* const PortKind = "Firewall Port";

}  // namespace

int32_t Wini::firewallAddApplication(const char* path, const char* name)
{
    if (path == nullptr || name == nullptr) return FirewallError;
    // Capturing by reference is fine because the work runs before this call returns.
    return runFirewallWork(getLog(), firewallBackend, AppKind, [&](FirewallOperations& firewall, int32_t* result) {
        firewall.addApplication(path, name);
        *result = FirewallDone;
    });
}

int32_t Wini::firewallRemoveApplication(const char* path)
{
    if (path == nullptr) return FirewallError;
    return runFirewallWork(getLog(), firewallBackend, AppKind, [&](FirewallOperations& firewall, int32_t* result) {
        firewall.removeApplication(path);
        *result = FirewallDone;
    });
}

int32_t Wini::firewallAddPort(const FirewallPortRecord& request)
{
    // Bits other than the two protocols are dropped, so a request with nothing but unknown bits is
    // refused below.
    uint8_t bits = request.protocols & (FirewallTcp | FirewallUdp);
    if (bits == 0) {
        logLine(getLog(), "ERROR: (%s) %s", PortKind, "Invalid firewall protocol or none specified!");
        return FirewallError;
    }
    // The count stops at NameSize - 1, so a name without a terminator in that range is cut there
    // instead of being read further.
    const int nameLength = static_cast<int>(strnlen(request.name, FirewallPortRecord::NameSize - 1));
    bool both = bits == (FirewallTcp | FirewallUdp);
    // The rule names: the name with " TCP" or " UDP" for both protocols.
    char tcpName[FirewallPortRecord::NameSize + 4];
    // Room for the longest case: NameSize - 1 characters of name, 4 for the suffix and 1 for the
    // terminator make exactly NameSize + 4.
    char udpName[FirewallPortRecord::NameSize + 4];
    snprintf(tcpName, sizeof tcpName, "%.*s%s", nameLength, request.name, both ? " TCP" : "");
    snprintf(udpName, sizeof udpName, "%.*s%s", nameLength, request.name, both ? " UDP" : "");
    return runFirewallWork(getLog(), firewallBackend, PortKind, [&](FirewallOperations& firewall, int32_t* result) {
        // Both protocols mean two separate entries: "Game" becomes "Game TCP" and "Game UDP". With
        // one protocol the name stays plain.
        if ((bits & FirewallTcp) != 0) {
            firewall.addPort(request.port, FirewallTcp, tcpName);
            *result = FirewallDone;
        }
        if ((bits & FirewallUdp) != 0) {
            firewall.addPort(request.port, FirewallUdp, udpName);
            *result = FirewallDone;
        }
    });
}

int32_t Wini::firewallUndoPort(const char* record)
{
    if (record == nullptr) return FirewallError;
    // port TAB protocols TAB name, the name taken whole.
    const char* rest = record;
    const ActionLog::RecordField portText = ActionLog::takeField(&rest);
    // Read before the next takeField() moves rest on; it tells whether anything followed the port.
    const bool hasRest = *rest != 0;
    const ActionLog::RecordField protocols = ActionLog::takeField(&rest);
    const char* name = rest;
    int32_t port = recordPort(portText);
    // The name must be present for the record to count as complete, but it isn't used further:
    // removal goes by port and protocol.
    if (!hasRest || *name == '\0' || port == 0) {
        logLine(getLog(), "ERROR: (%s) Invalid firewall port action log entry: \"%s\"", PortKind, record);
        return FirewallError;
    }
    uint8_t bits = 0;
    const char* const protocolsEnd = protocols.text + protocols.length;
    // Splits the protocols at ';'. For "TCP;UDP" start is at 0, then 4, then 8, which lies past
    // the end at 7 and stops the loop. The <= admits one last empty token, as after "TCP;", which
    // is ignored.
    for (const char* start = protocols.text; start <= protocolsEnd;) {
        const char* end = static_cast<const char*>(memchr(start, ';', static_cast<size_t>(protocolsEnd - start)));
        if (end == nullptr) end = protocolsEnd;
        const ActionLog::RecordField token{start, static_cast<size_t>(end - start)};
        // An unknown token draws a warning that quotes the whole field, and the loop goes on, so
        // the valid protocols beside it are still removed.
        if (token.is("TCP"))
            bits |= FirewallTcp;
        else if (token.is("UDP"))
            bits |= FirewallUdp;
        else if (!token.isEmpty())
            logLine(getLog(), "WARNING: Malformed action log entry for firewall port: \"%.*s\"",
                    static_cast<int>(protocols.length), protocols.text);
        start = end + 1;
    }
    // If no protocol was recognised, the work removes nothing and the result stays FirewallError,
    // or FirewallServiceOff if the firewall can't be reached.
    return runFirewallWork(getLog(), firewallBackend, PortKind, [&](FirewallOperations& firewall, int32_t* result) {
        if ((bits & FirewallTcp) != 0) {
            firewall.removePort(port, FirewallTcp);
            *result = FirewallDone;
        }
        if ((bits & FirewallUdp) != 0) {
            firewall.removePort(port, FirewallUdp);
            *result = FirewallDone;
        }
    });
}
