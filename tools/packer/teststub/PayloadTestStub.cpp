// A minimal installer program for testing the packer end to end. Like the
// installer it carries the payload offset marker and the command-line
// override block; packed, it opens its own payload through the marker,
// verifies its checksum, lists its aliases and unpacks install.xml and the
// entries named with -extract into the folder named with -out.
//
//   payload-teststub -out=FOLDER [-extract=ALIAS]... [installer options]
//
// Output lines: "payload offset P", "checksum ok", "alias BLOB ALIAS" per
// entry, "installation ALIAS" per embedded installation, "unpacked ALIAS"
// per file written, and "options gui=G quiet=Q auto=A child=C" after the
// installer's own option parsing (command line and override block).
// Exit codes: 0 done, 2 no payload attached, 3 checksum mismatch, 4 the
// payload cannot be read or unpacked, 5 bad arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/CommandLineParamList.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/ErrorChain.h"
#include "payload/CommandLineArguments.h"
#include "payload/DecompressManager.h"
#include "payload/InstallerChecksum.h"
#include "payload/PayloadLocation.h"

namespace {

int fail(int code, const char* what, const ErrorChain* error)
{
    std::printf("error: %s%s%s\n", what, error ? ": " : "", error ? ErrorChain::toString(error).textOrEmpty() : "");
    std::fflush(stdout);
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<RefString> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    CommandLineParamList params;
    if (params.parse(arguments.data(), int32_t(arguments.size())) != 0)
        return fail(5, "the command line cannot be parsed", nullptr);

    CommandLineArguments options;
    ErrorChain error;
    if (!options.initArguments(&error, params, nullptr)->isEmpty()) return fail(5, "invalid arguments", &error);
    options.resolveFrontEnd();

    char folder[CommandLineArguments::PathSize] = {0};
    std::vector<std::string> extract;
    for (int32_t i = 0; i < params.count(); ++i) {
        const CommandLineParam& p = *params.at(i);
        if (p.isNamed("out"))
            p.getValueIfNamed("out", folder, int32_t(sizeof(folder)));
        else if (p.isNamed("extract") && p.value)
            extract.push_back(p.value);
    }

    if (!hasAttachedPayload()) return fail(2, "no payload is attached", nullptr);
    const int64_t offset = payloadOffsetFromMarker();
    std::printf("payload offset %lld\n", static_cast<long long>(offset));

    char self[CommandLineArguments::PathSize];
    if (!getProcessModulePath(self, int32_t(sizeof(self)), 0))
        return fail(4, "the program's own path is not known", nullptr);
    if (!verifyInstallerChecksum(self))
        return fail(3, "The checksum of the installation does not match. This could indicate a broken download.",
                    nullptr);
    std::printf("checksum ok\n");

    DecompressManager manager;
    if (!manager.init(&error, self, offset, DecompressManager::PartHead)->isEmpty() ||
        !manager.init(&error, nullptr, -1, DecompressManager::PartData | DecompressManager::PartInstallations)
             ->isEmpty())
        return fail(4, "the payload cannot be read", &error);
    for (const PayloadEntry& e : manager.headTable().entries) std::printf("alias head %s\n", e.header.alias);
    for (const PayloadEntry& e : manager.dataTable().entries) std::printf("alias data %s\n", e.header.alias);
    for (const InstallationRecord& r : manager.installationRecords()) std::printf("installation %s\n", r.record.alias);

    if (folder[0]) {
        extract.insert(extract.begin(), "install.xml");
        for (const std::string& alias : extract) {
            if (!manager.decompressFileToFolder(&error, alias.c_str(), folder, nullptr)->isEmpty())
                return fail(4, alias.c_str(), &error);
            std::printf("unpacked %s\n", alias.c_str());
        }
    }
    std::printf("options gui=%d quiet=%d auto=%d child=%d\n", options.gui, options.quiet, options.autoMode,
                options.child);
    std::fflush(stdout);
    return 0;
}
