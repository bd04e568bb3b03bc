// Firewall exceptions: authorised applications and globally open ports of
// the firewall's current profile.
//
// FirewallOperations holds the logic and the messages; the COM calls go
// through a FirewallBackend, by default the system's firewall objects
// (INetFwMgr, its local policy and current profile). Tests give a backend of
// their own. FirewallOperations throws NonFatalError when the firewall
// cannot be reached (COM start-up, the manager) and GenericError for
// invalid input or a failed firewall call; Wini's operations catch both.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <cstdint>
#include <memory>

#include "engine/InstallerErrors.h"

// The call of a backend operation that failed.
enum class FirewallStep : int32_t {
    None = 0,
    Manager,             // creating the firewall manager
    Policy,              // its local policy
    Profile,             // the policy's current profile
    Applications,        // the profile's authorised applications
    ApplicationEnabled,  // an application's enabled state
    CreateApplication,   // a new authorised-application object
    PutImageFileName,
    PutApplicationName,
    AddApplication,
    RemoveApplication,
    Ports,        // the profile's globally open ports
    PortEnabled,  // a port's enabled state
    CreatePort,   // a new open-port object
    PutPort,
    PutProtocol,
    PutPortName,
    AddPort,
    RemovePort
};

// The firewall's calls. Each operation returns the result of the first call
// that failed (S_OK when none did) and names that call in *failed. Texts are
// UTF-8; protocols are the firewall's numbers (6, 17, 256).
class FirewallBackend {
public:
    virtual ~FirewallBackend();
    // COM for the thread (apartment-threaded, OLE1 DDE disabled), and its end.
    virtual HRESULT startCom() = 0;
    virtual void stopCom() = 0;
    // Creates the manager and keeps its policy's current profile.
    virtual HRESULT openProfile(FirewallStep* failed) = 0;
    virtual void closeProfile() = 0;
    // Looks the application up (*found); *enabled when it was found.
    virtual HRESULT findApplication(const char* path, bool* found, bool* enabled, FirewallStep* failed) = 0;
    // A new authorised application with that image file name and name.
    virtual HRESULT addApplication(const char* path, const char* name, FirewallStep* failed) = 0;
    virtual HRESULT removeApplication(const char* path, FirewallStep* failed) = 0;
    virtual HRESULT findPort(int32_t port, int32_t protocol, bool* found, bool* enabled, FirewallStep* failed) = 0;
    virtual HRESULT addPort(int32_t port, int32_t protocol, const char* name, FirewallStep* failed) = 0;
    virtual HRESULT removePort(int32_t port, int32_t protocol, FirewallStep* failed) = 0;
};

// The system's firewall; null when it cannot be allocated.
std::unique_ptr<FirewallBackend> createSystemFirewallBackend();

// The UTF-8 text as a new BSTR (SysFreeString); null for a null text or
// when it cannot be allocated.
BSTR toBstr(const char* text);

class FirewallOperations {
public:
    static constexpr int32_t ProtocolTcp = 6;    // NET_FW_IP_PROTOCOL_TCP
    static constexpr int32_t ProtocolUdp = 17;   // NET_FW_IP_PROTOCOL_UDP
    static constexpr int32_t ProtocolAny = 256;  // NET_FW_IP_PROTOCOL_ANY

    // Starts COM and fetches the current profile through the backend (null:
    // the system's; not owned). Throws as init does.
    explicit FirewallOperations(FirewallBackend* backend);
    ~FirewallOperations() { release(); }
    FirewallOperations(const FirewallOperations&) = delete;
    FirewallOperations& operator=(const FirewallOperations&) = delete;

    // Releases the profile and ends COM when this object started it (once).
    void release() noexcept;

    bool appIsEnabled(const char* path);
    // Nothing when the application is authorised and enabled already.
    void addApplication(const char* path, const char* name);
    void removeApplication(const char* path);
    // Nothing when the port is open and enabled already for that protocol.
    void addPort(int32_t port, uint8_t protocolBits, const char* name);
    void removePort(int32_t port, uint8_t protocolBits);
    // Both bits (low byte 3): ProtocolAny; bit 0: TCP; bit 1: UDP; else
    // throws "Invalid firewall protocol or none specified!".
    static int32_t checkProtocol(uint8_t protocolBits);

private:
    void init();
    void requireInitialised() const;

    bool initialised = false;
    HRESULT comResult = E_FAIL;  // -1 once COM was ended
    bool profileOpen = false;
    FirewallBackend* backend = nullptr;
    std::unique_ptr<FirewallBackend> ownBackend;
};
