// The firewall: the Firewall section's Port and Application exceptions, and
// the undo of the FIREWALL records they leave. The platform layer makes and
// removes the exceptions (Installer::firewallAddPort, firewallUndoPort,
// firewallAddApplication, firewallRemoveApplication; WiniFirewall.cpp).
//
// Record formats (one line each, TAB-separated):
//   FIREWALL  PORT, port, protocols as written, rule name (read as a rest)
//   FIREWALL  APP, application path (read as a rest)
#include <cstdio>
#include <cstring>

#include "engine/ActionLog.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/ScriptReading.h"
#include "engine/actions/ActionValues.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

namespace {

// The range message of runFirewallActions spells out 65535 as text, so a change here must be made
// there too.
constexpr int32_t MaxPort = 65535;

// Picks the text by the result: with the service off, the caller's line gives way to one fixed
// message. Each result other than FirewallDone also adds the text to the error list, if there is
// one.
void reportFirewall(Installer& installer, InstallerUI* ui, int32_t result, const char* line)
{
    // Without a front end the error list gets nothing either; the log lines and records of the
    // caller do not depend on this call.
    if (ui == nullptr) return;
    const char* text =
        result == FirewallServiceOff ? "Firewall: Service is NOT switched on and no exceptions can be added!" : line;
    ui->appendLogLine(text, false);
    if (result != FirewallDone && installer.getErrorList() != nullptr) installer.getErrorList()->add(text);
}

}  // namespace

// ---- do ------------------------------------------------------------------

int32_t Installer::runFirewallActions(PConsole* records, InstallerUI* ui)
{
    // Set by a bad port number, by a Protocol without a valid word and by FirewallError. The loop
    // goes on after each of these, so one bad exception does not hold back the ones after it.
    bool failed = false;
    // Only the first Firewall section is read. Without one, children stays empty and the method
    // returns 0.
    int32_t element = script.FindNext("Firewall", -1);
    IntArray children;
    if (element >= 0) script.GetChildren(element, &children);
    for (int32_t i = 0; i < children.count; ++i) {
        int32_t child = children[i];
        const PXMLNode* node = script.GetNode(child);
        // The element text names the exception, so a child without text is passed over without a
        // log line.
        if (!hasText(node) || !conditionHolds(variables, script.GetAttribute(child, "Condition"))) continue;
        if (strcmp(node->tag, "Port") == 0) {
            const char* portText = script.GetAttribute(child, "Port");
            // A missing Port attribute skips the child quietly, while one that is present but
            // malformed or out of range ("0", "70000") fails the section.
            if (portText == nullptr) continue;
            FirewallPortRecord port;
            int32_t number = 0;
            if (!parseIntStrict(portText, &number) || number < 1 || number > MaxPort) {
                logLine(log, "ERROR: (Firewall): The port \"%s\" is not a number from 1 to 65535 (%s)", portText,
                        node->text);
                failed = true;
                continue;
            }
            port.port = number;
            // A name that is too long is cut here. The record below is written from port.name, not
            // from node->text, so it holds the name that the platform was given.
            boundedStrCopy(port.name, node->text, FirewallPortRecord::NameSize);
            const char* protocolText = script.GetAttribute(child, "Protocol");
            port.protocols = 0;
            // No Protocol attribute means both protocols. protocolText is filled in as well,
            // because the record needs the words and not the bits.
            if (protocolText == nullptr) {
                port.protocols = FirewallTcp | FirewallUdp;
                protocolText = "TCP;UDP";
            } else {
                RefStringArray pieces;
                splitByChar(protocolText, ';', pieces, 0);
                // Words are matched with their letter case and their bits are joined: "TCP;udp"
                // logs one warning and goes on with TCP alone.
                for (int32_t k = 0; k < pieces.count; ++k) {
                    if (strcmp(pieces[k].c_str(), "TCP") == 0) {
                        port.protocols |= FirewallTcp;
                    } else if (strcmp(pieces[k].c_str(), "UDP") == 0) {
                        port.protocols |= FirewallUdp;
                    } else {
                        logLine(log, "WARNING: (Firewall): Unrecognized attribute token for protocol specification");
                    }
                }
            }
            // Reached when no word matched, as with Protocol="tcp": the warning above comes first,
            // then this error.
            if (port.protocols == 0) {
                logLine(log, "ERROR: (Firewall): No valid protocol for port %d (%s)", number, node->text);
                failed = true;
                continue;
            }
            int32_t result = firewallAddPort(port);
            char line[1024];
            snprintf(line, sizeof(line), "Firewall: %s port %ld", result == FirewallDone ? "Added" : "FAILED to add",
                     static_cast<long>(number));
            reportFirewall(*this, ui, result, line);
            // A record is written only for an exception that was added, so the undo has nothing to
            // remove for a failed one. FirewallServiceOff matches neither branch: no record, and
            // the section does not fail.
            if (result == FirewallDone) {
                char portField[16];
                snprintf(portField, sizeof(portField), "%ld", static_cast<long>(number));
                ActionLog::writeRecord(records, RecordFirewall,
                                       {ActionLog::PortWord, portField, protocolText, port.name});
            } else if (result == FirewallError) {
                logLine(log, "ERROR: Adding firewall port: %ld (%s)", static_cast<long>(number), port.name);
                failed = true;
            }
        } else if (strcmp(node->tag, "Application") == 0) {
            const char* targetText = script.GetAttribute(child, "Target");
            if (targetText == nullptr) continue;
            // The path is expanded and corrected before it is used, so the record holds the final
            // path and the undo needs no variables.
            RefString application = expanded(variables, targetText);
            correctPath(application);
            int32_t result = firewallAddApplication(application.textOrEmpty(), node->text);
            RefString line =
                concatToRefString(result == FirewallDone ? "Firewall: Added exception for application: "
                                                         : "Firewall: FAILED to add exception for application: ",
                                  application.textOrEmpty());
            reportFirewall(*this, ui, result, line.textOrEmpty());
            if (result == FirewallDone) {
                ActionLog::writeRecord(records, RecordFirewall, {ActionLog::AppWord, application.textOrEmpty()});
            } else if (result == FirewallError) {
                logLine(log, "ERROR: Adding firewall app: %s (%s)", application.textOrEmpty(), node->text);
                failed = true;
            }
        }
    }
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
    return failed ? -1 : 0;
}

// ---- undo ----------------------------------------------------------------

bool Installer::undoFirewallActions(const char* record, InstallerUI* ui)
{
    if (record == nullptr) return false;
    RefString text;
    // The read stops at MaxLineLength, so a longer record is cut before it is split.
    text.assignN(record, strnlen(record, ActionLog::MaxLineLength));
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(text.textOrEmpty());
    const char* rest = split.rest;
    int32_t result;
    const char* what;
    // For "APP", a tab and "C:\Tools\a.exe", rest is the path alone. A PORT record hands over
    // port, protocols and name together, still separated by tabs.
    if (split.first.startsWith(ActionLog::AppWord)) {
        result = firewallRemoveApplication(rest);
        what = "application";
    } else if (split.first.startsWith(ActionLog::PortWord)) {
        result = firewallUndoPort(rest);
        what = "port";
    } else {
        return false;
    }
    if (ui != nullptr) {
        // The extra 64 bytes hold the words around rest: at their longest, "FAILED to remove
        // application from firewall: " takes 44 characters and the closing NUL.
        char line[ActionLog::LineBufferSize + 64];
        if (result == FirewallServiceOff) {
            snprintf(line, sizeof(line), "Firewall: Service is NOT switched on and no exceptions can be removed!");
        } else {
            snprintf(line, sizeof(line), "%s %s from firewall: %s",
                     result == FirewallError ? "FAILED to remove" : "Removed", what, rest);
        }
        ui->appendLogLine(line, false);
    }
    // A service that is switched off counts as undone here, so undoFirewallStep logs no error for
    // it; an unknown kind has already returned false above.
    return result != FirewallError;
}

bool Installer::undoFirewallRecord(const char* text, InstallerUI* ui)
{
    return undoFirewallActions(text, ui);
}

Installer::UndoResult Installer::undoFirewallStep(const UndoStep& step, InstallerUI* ui)
{
    // step.rest must begin with the APP or PORT word, since undoFirewallActions chooses the
    // removal by its first field.
    if (undoFirewallRecord(step.rest, ui)) return Undone;
    logLine(log, "ERROR: Uninstall: Failed to undo a FirwallAction (%s)!", step.rest);
    return UndoFailed;
}
