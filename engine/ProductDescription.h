// The product description and the script's settings: what the script states
// once about the product (names, version, web addresses, the paths of the
// uninstall records, the abort texts, global settings, the splash screen),
// payload files by alias, file-set destinations and data out of another
// installed product's script. The state an installer keeps for them and the
// contract of its query functions (ProductDescription.cpp).
//
// Installer::getTitle: the expanded Title; else the full name with
// " - ver. " and the full version (when there is one); else "Unknown title"
// and -1.
// Installer::getFullVersion: Major.Minor, with ".Minest" when that has text;
// -1 without Major or Minor.
// Installer::getInstallLogFile, getInstallBackupFile, getUninstallCmd,
// getUninstallXmlFile: expanded paths: 0, 1 when the expansion failed, -1
// when missing.
// Installer::getAbortMessage: the expanded abort text for an installer
// state: AbortBusy for 5, AbortInstall for 1, Cancel otherwise (empty when
// absent); *skip = its Skip condition (1, 0 or -1), 0 without one.
// Installer::GetAliasData: unpacks a payload file: "installation/file" from
// that embedded installation when one has that alias, otherwise the whole
// alias from the own payload (the payload reader's errors). The caller
// releases the data.
// Installer::getFileSetDest: the expanded destination of the file-set entry
// with that alias: Dest, a backslash and the last component of the entry's
// text, separators corrected; -1 when there is none.
// Installer::getGlobalSetting: the global setting's text, or a null handle
// when it is missing or empty.
// Installer::getAppXMLData: an element of another installed product's
// script, read through that product's action log (cached per product).
#pragma once

#include <memory>

#include "foundation/PXML.h"

// What an installer keeps for its product queries.
struct ProductDescriptionState {
    // Other products' scripts (getAppXMLData); created on first use.
    std::unique_ptr<PXMLCache> otherScripts;
};
