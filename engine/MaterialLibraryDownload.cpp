#include "engine/Installer.h"

// Placeholder until the downloader is loaded: no download, nothing to stop.
int32_t Installer::downloadMaterialLibrary(InstallerUI*) { return -1; }

void Installer::abortMaterialLibraryDownload() {}

void Installer::refreshDirectoryFields() {}
