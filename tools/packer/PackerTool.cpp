/*
 * Implements the command line of the packer: run picks a command, and its arguments become a
 * PackRequest or, for list and verify, an installer's path and offset. Options from the command
 * line and from manifests both go through applyPackOption, which calls applyManifest and
 * embedInstallation and may so be entered again, with a depth that bounds the nesting. pack and
 * check then expand the FileTree elements before the script check, since the check needs the
 * resulting entries; pack writes only after that. The command functions return exit codes and
 * write to the two streams they are given.
 */
#include "tools/packer/PackerTool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "payload/InstallerChecksum.h"
#include "tools/packer/FileTree.h"
#include "tools/packer/ScriptCheck.h"

namespace PackerTool {

using namespace PayloadWriter;

namespace {

const char* const ProgramName = "installer-pack";
const char* const Version = "1.0";
// The command line is depth 0 and each manifest or embedded installation adds one. Something at
// depth 8 cannot open another, so a manifest that names itself ends with an error instead of
// endless recursion.
constexpr int MaxManifestDepth = 8;
// The same bound as the cap in PackPipeline::defaultJobs.
constexpr int MaxJobs = 256;

// "\r" is among the blanks so that manifests with Windows line ends read the same everywhere; a
// text of blanks alone gives an empty string.
std::string trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Both separators and drive letters are recognised on every system, so a path means the same
// wherever the packer runs. A drive without a separator, as in "C:x", counts as absolute too.
bool isAbsolute(const std::string& path)
{
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    return path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// An empty baseDir leaves the path relative to the current folder, which is how paths on the
// command line are read.
std::string resolve(const std::string& baseDir, const std::string& path)
{
    if (baseDir.empty() || isAbsolute(path)) return path;
    char last = baseDir.back();
    return (last == '/' || last == '\\') ? baseDir + path : baseDir + "/" + path;
}

// Keeps the final separator: "sets/a.txt" gives "sets/". A bare file name gives an empty string,
// which resolve takes as the current folder.
std::string dirPart(const std::string& path)
{
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

bool isRegularFile(const std::string& path)
{
    std::error_code failure;
    // The error_code form does not throw for a missing or unreadable path; it answers false, which
    // callers treat as "not a file".
    return std::filesystem::is_regular_file(std::filesystem::u8path(path), failure);
}

bool isDirectory(const std::string& path)
{
    std::error_code failure;
    return std::filesystem::is_directory(std::filesystem::u8path(path), failure);
}

// Splits at the first "=", so the right side may hold more of them. Without one, both outputs keep
// their values, which fileEntry relies on.
bool splitPair(const std::string& value, std::string* left, std::string* right)
{
    size_t at = value.find('=');
    if (at == std::string::npos) return false;
    *left = value.substr(0, at);
    *right = value.substr(at + 1);
    return true;
}

// FILE or FILE=ALIAS; a value that names an existing file as a whole is a
// file (so names holding "=" still work).
EntrySpec fileEntry(const std::string& baseDir, const std::string& value)
{
    std::string file = value, alias;
    // "a=b.txt" is taken whole when such a file exists, otherwise as file "a" with alias "b.txt".
    // Without "=" the alias stays empty.
    if (!isRegularFile(resolve(baseDir, value))) splitPair(value, &file, &alias);
    return EntrySpec::file(resolve(baseDir, file), alias);
}

bool parseInteger(const std::string& text, long long low, long long high, long long* out)
{
    // strtoll would skip leading blanks and accept a sign; asking for a digit first refuses " 5",
    // "+5" and "-5".
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])))) return false;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // errno reports a number too large for long long, and a character left at end refuses text
    // such as "12k". out is set only on success.
    if (errno != 0 || *end != 0 || value < low || value > high) return false;
    *out = value;
    return true;
}

// Splits at "," that is not written "\,".
std::vector<std::string> splitEntries(const std::string& text)
{
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        // "a\,b,c" gives "a,b" and "c". A backslash before any other character is kept as it
        // stands, so Windows paths need no doubling.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ',') {
            current.push_back(',');
            ++i;
        } else if (text[i] == ',') {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(text[i]);
        }
    }
    // The last part is added even when empty, so "a," gives "a" and an empty entry, which
    // parseEntryList refuses instead of ignoring.
    parts.push_back(current);
    return parts;
}

bool parseEntryList(const std::string& text, std::vector<std::string>* entries, std::string* error)
{
    entries->clear();
    // A blank list is valid and gives no entries, as for the conditions of "=>auto";
    // parseOverrideRule itself refuses a rule without implied arguments.
    if (trim(text).empty()) return true;
    for (std::string entry : splitEntries(text)) {
        entry = trim(entry);
        // Up to two leading dashes are dropped, so "--quiet=1", "-quiet=1" and "quiet=1" become
        // the same entry.
        size_t dashes = 0;
        while (dashes < entry.size() && dashes < 2 && entry[dashes] == '-') ++dashes;
        entry = entry.substr(dashes);
        // After the dashes are gone something must stand before any "=": "--" and "=1" are both
        // refused.
        if (entry.empty() || entry[0] == '=') {
            *error = "an override entry is empty or has no option name";
            return false;
        }
        entries->push_back(entry);
    }
    return true;
}

// A new option that takes a value must be named here and handled in applyPackOption. Without its
// name here the command line calls it unknown, and an empty value is not refused.
bool needsValue(const std::string& name)
{
    static const char* const names[] = {"image", "script", "head",     "data",   "head-link", "link",   "chunk-size",
                                        "level", "embed",  "override", "digest", "manifest",  "output", "jobs"};
    return std::find_if(std::begin(names), std::end(names), [&](const char* n) { return name == n; }) !=
        std::end(names);
}

// The options without a value; parsePackArguments knows an option only if it is in this list or in
// needsValue's.
bool isFlag(const std::string& name)
{
    return name == "solid-head" || name == "solid-data" || name == "quiet" || name == "no-script-check";
}

void printPayload(std::ostream& out, const ListedPayload& payload, bool verify, const std::string& indent)
{
    out << indent << "payload at offset " << payload.offset << ": head blob " << (payload.headSolid ? "solid" : "plain")
        << ", data blob " << (payload.dataSolid ? "solid" : "plain") << ", " << payload.entries.size() << " entries, "
        << payload.installationAliases.size() << " embedded installations\n";
    out << indent << "# blob\talias\tsource\tsize\tstored\tmd5" << (verify ? "\tunpacked" : "") << "\n";
    for (const ListedEntry& e : payload.entries) {
        out << indent << e.blob << "\t" << e.alias << "\t" << (e.link ? "-> " : "") << e.sourceName << "\t"
            << e.contentSize << "\t" << e.storedSize << "\t" << hexDigest(e.md5);
        // "ok" needs both a matching digest and an unpacked entry. A matching digest without
        // unpacking shows as "empty", and a mismatch as "BAD" in either case.
        if (verify) out << "\t" << (e.digestMatches ? (e.unpacked ? "ok" : "empty") : "BAD");
        out << "\n";
    }
    for (size_t i = 0; i < payload.installations.size(); ++i) {
        out << indent << "installation \"" << payload.installationAliases[i] << "\" (" << payload.installationSizes[i]
            << " bytes)\n";
        // Embedded installations are printed by the same function, two blanks further in for each
        // level.
        printPayload(out, payload.installations[i], verify, indent + "  ");
    }
}

// Looks into embedded installations at any depth and stops at the first mismatch; a payload
// without entries counts as matching.
bool allDigestsMatch(const ListedPayload& payload)
{
    for (const ListedEntry& e : payload.entries)
        if (!e.digestMatches) return false;
    for (const ListedPayload& nested : payload.installations)
        if (!allDigestsMatch(nested)) return false;
    return true;
}

// Returns the exit code, so a caller reports and leaves in one statement. This is for a wrong
// command line; failure below is for a command that was understood but did not succeed.
int usageError(std::ostream& err, const std::string& message)
{
    err << ProgramName << ": " << message << "\n"
        << "Try '" << ProgramName << " --help' for more information.\n";
    return ExitUsage;
}

int failure(std::ostream& err, const std::string& message)
{
    err << ProgramName << ": error: " << message << "\n";
    return ExitFailure;
}

// Prints the script check's problems; its errors as warnings when they do
// not stop the command. Returns the number of errors.
size_t reportProblems(const std::vector<ScriptCheck::Problem>& problems, bool errorsAsWarnings, std::ostream& err)
{
    for (const ScriptCheck::Problem& p : problems)
        err << ProgramName << (p.error && !errorsAsWarnings ? ": error: " : ": warning: ") << p.text << "\n";
    // The count does not depend on errorsAsWarnings: a caller that shows errors as warnings still
    // gets their number and decides itself whether to stop.
    return ScriptCheck::errorCount(problems);
}

std::string errorsText(size_t errors)
{
    return std::to_string(errors) + (errors == 1 ? " error" : " errors");
}

// Reads the pack options of a command line into request. Returns -1 when
// the command goes on, else its exit code (--help, a usage error, a bad
// option).
int parsePackArguments(const std::vector<std::string>& args, PackRequest* request, std::ostream& out, std::ostream& err)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string name, value;
        bool hasValue = false;
        // The two short forms become their long names here and then follow the same path. "-o"
        // takes the next argument as its value; "-oFILE" is refused as unexpected.
        if (arg == "-o" || arg == "-q") {
            name = arg == "-o" ? "output" : "quiet";
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            name = arg.substr(2);
            // The first "=" ends the name: "--data=a.txt=b" has the value "a.txt=b", which
            // fileEntry looks at further.
            size_t equals = name.find('=');
            if (equals != std::string::npos) {
                value = name.substr(equals + 1);
                name = name.substr(0, equals);
                hasValue = true;
            }
        } else {
            return usageError(err, "unexpected argument '" + arg + "'");
        }
        // Help takes effect where it is met, so a wrong option before it is reported first and
        // arguments after it are not read.
        if (name == "help") {
            out << usageText();
            return ExitSuccess;
        }
        if (!needsValue(name) && !isFlag(name)) return usageError(err, "unknown option '" + arg + "'");
        if (isFlag(name) && hasValue) return usageError(err, "option '--" + name + "' takes no value");
        if (needsValue(name) && !hasValue) {
            if (i + 1 >= args.size()) return usageError(err, "option '--" + name + "' needs a value");
            // The next argument is taken as it is, even when it starts with "-".
            value = args[++i];
            hasValue = true;
        }
        std::string error;
        // The empty folder makes paths relative to the current one; true and 0 mark the top level.
        // An option with a bad value ends with ExitFailure, whereas an unknown option or a missing
        // value ends with ExitUsage.
        if (!applyPackOption(name, value, hasValue, std::string(), true, 0, request, &error))
            return failure(err, error);
    }
    return -1;
}

// The script check of what a request packs: 0 when it may be packed, else
// the exit code (its messages are written).
int checkRequest(const PackRequest& request, std::ostream& err)
{
    ScriptCheck::Payload payload;
    std::string error;
    // A script that cannot be read, or none: the writer says so, after
    // what it reads before.
    if (!ScriptCheck::fromSpec(request.spec.payload, &payload, &error) || !payload.hasScript) return 0;
    // With noScriptCheck the check still runs and its errors are shown as warnings; only the
    // refusal below is dropped.
    const size_t found = reportProblems(ScriptCheck::check(payload), request.noScriptCheck, err);
    if (found > 0 && !request.noScriptCheck)
        return failure(err,
                       "the script check found " + errorsText(found) +
                           "; nothing written (correct them, or pack with --no-script-check)");
    return 0;
}

int runPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    PackRequest request;
    int parsed = parsePackArguments(args, &request, out, err);
    // Exit codes are zero or more, so -1 is free to mean that the command goes on; help comes back
    // here as ExitSuccess.
    if (parsed >= 0) return parsed;
    if (request.spec.imagePath.empty()) return usageError(err, "no program image given (--image)");
    if (request.output.empty()) return usageError(err, "no output file given (-o)");
    std::string expandError;
    // Must come before checkRequest: the expansion replaces the script and adds the files to the
    // data blob, and the check compares exactly these two. Its warnings are printed before its
    // failure, so they are not lost.
    const bool expanded = FileTree::expandPayload(&request.spec.payload, &request.warnings, &expandError);
    for (const std::string& w : request.warnings) err << ProgramName << ": warning: " << w << "\n";
    request.warnings.clear();
    if (!expanded) return failure(err, expandError);
    // Comes before packInstaller, so a script with errors stops the command before the output is
    // touched.
    if (int checked = checkRequest(request, err)) return checked;

    PackResult result;
    std::string error;
    bool ok = packInstaller(request.spec, request.output, &result, &error);
    // The writer's warnings are printed on failure too, as they may help to explain it.
    for (const std::string& w : result.warnings) err << ProgramName << ": warning: " << w << "\n";
    if (!ok) return failure(err, error);
    if (!request.quiet) {
        size_t head = 0, data = 0;
        // Counts whatever is not in the head blob as data, since a payload has these two blobs.
        for (const EntryRecord& e : result.summary.entries) (e.blob == "head" ? head : data)++;
        out << "wrote " << request.output << ": " << result.installerSize << " bytes, payload at offset "
            << result.payloadOffset << ", " << head << " head and " << data << " data entries, "
            << result.summary.installationAliases.size() << " embedded installations, "
            << (request.spec.digest == DigestKind::Signed ? "v2sum" : "MD5SUM") << " digest; checked\n";
    }
    return ExitSuccess;
}

// check: the script check without packing.
int runCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    PackRequest request;
    int parsed = parsePackArguments(args, &request, out, err);
    if (parsed >= 0) return parsed;
    bool hasScript = false;
    // Looks for the entry's alias and not for the option that made it, so a script given through a
    // manifest counts as well. No image or output is asked for, as nothing is written.
    for (const EntrySpec& e : request.spec.payload.head.entries) hasScript = hasScript || e.alias == ScriptAlias;
    if (!hasScript) return usageError(err, "no installation script given (--script)");
    std::string error;
    const bool expanded = FileTree::expandPayload(&request.spec.payload, &request.warnings, &error);
    for (const std::string& w : request.warnings) err << ProgramName << ": warning: " << w << "\n";
    if (!expanded) return failure(err, error);
    ScriptCheck::Payload payload;
    // Unlike pack, which leaves an unreadable script to the writer, this command has no later step
    // that would report it, so it fails here.
    if (!ScriptCheck::fromSpec(request.spec.payload, &payload, &error)) return failure(err, error);
    const std::vector<ScriptCheck::Problem> problems = ScriptCheck::check(payload);
    // Errors are shown as errors here whatever the request says, because finding them is the
    // purpose of the command.
    const size_t errors = reportProblems(problems, false, err);
    out << payload.scriptName << ": checked against " << payload.entries.size() << " payload entries and "
        << payload.installations.size() << " embedded installations: " << errorsText(errors) << ", "
        << problems.size() - errors << (problems.size() - errors == 1 ? " warning" : " warnings") << "\n";
    // Warnings alone leave the exit code at success, so a build can stop on errors only.
    return errors > 0 ? ExitFailure : ExitSuccess;
}

int runInspect(bool verify, const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string path;
    // Negative means that no offset was given; 0 cannot serve for that, being an offset the user
    // may ask for.
    long long offset = -1;
    bool noScriptCheck = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            out << usageText();
            return ExitSuccess;
        }
        if (arg == "--no-script-check") {
            noScriptCheck = true;
            continue;
        }
        if (arg == "--offset" || arg.compare(0, 9, "--offset=") == 0) {
            std::string value;
            if (arg == "--offset") {
                if (i + 1 >= args.size()) return usageError(err, "option '--offset' needs a value");
                value = args[++i];
            } else {
                value = arg.substr(9);
            }
            // The upper bound is 2 GiB less one byte. The digit test in parseInteger also refuses
            // negative values, which would otherwise look like "not given".
            if (!parseInteger(value, 0, 0x7fffffffLL, &offset))
                return usageError(err, "invalid offset '" + value + "'");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError(err, "unknown option '" + arg + "'");
        } else if (path.empty()) {
            path = arg;
        } else {
            return usageError(err, "more than one installer given");
        }
    }
    if (path.empty()) return usageError(err, "no installer given");

    std::string error;
    int64_t size = fileSize(path, &error);
    if (size < 0) return failure(err, error);
    int64_t payloadOffset = offset;
    // The marker is read only when no offset was given, so --offset also works on an installer
    // whose marker cannot be used.
    if (payloadOffset < 0 && !findPayloadOffset(path, &payloadOffset, &error)) return failure(err, error);

    std::string kind;
    int64_t markerAt = -1;
    if (!findTrailer(path, &kind, &markerAt, &error)) return failure(err, error);
    // The result is kept and not acted on yet: the listing of a damaged installer is still
    // printed, and the command fails after it.
    bool digestOk = verifyInstallerChecksum(path.c_str());
    out << "installer " << path << " (" << size << " bytes)\n";
    if (kind.empty())
        out << "digest: none found\n";
    else
        out << "digest: " << kind << " at offset " << markerAt << ": " << (digestOk ? "ok" : "MISMATCH") << "\n";

    const char* const damaged = "the installer's digest does not match: the file is damaged or was changed";
    ListedPayload payload;
    if (!readPayload(path, payloadOffset, verify, &payload, &error)) {
        // The mismatch is reported first because it probably explains why the payload could not be
        // read; the reader's own message follows, and the exit code is the same.
        if (!digestOk) failure(err, damaged);
        return failure(err, error);
    }
    printPayload(out, payload, verify, "");
    if (!digestOk) return failure(err, damaged);
    // Asked only for verify, the command that unpacks the entries. It comes after the listing, so
    // the lines marked "BAD" show which entries are meant.
    if (verify && !allDigestsMatch(payload)) return failure(err, "some entries do not unpack to their digest");
    ScriptCheck::Payload checked;
    // The script check runs last, on a file whose digest matched, so its messages are about the
    // script and not about damaged bytes.
    if (!ScriptCheck::fromInstaller(path, payload, &checked, &error)) return failure(err, error);
    const size_t errors = reportProblems(ScriptCheck::check(checked), noScriptCheck, err);
    if (errors > 0 && !noScriptCheck)
        return failure(err,
                       "the installer's script check found " + errorsText(errors) +
                           ": it cannot install what its script names");
    return ExitSuccess;
}

}  // namespace

// Written by hand and not derived from the option tables, so an option, default or limit that
// changes in applyPackOption or its helpers must be changed here as well.
std::string usageText()
{
    return std::string("Usage: installer-pack pack --image PROGRAM --script INSTALL_XML [options] -o INSTALLER\n"
                       "       installer-pack pack --manifest FILE [options] -o INSTALLER\n"
                       "       installer-pack check --script INSTALL_XML [--manifest FILE | --data ...]\n"
                       "       installer-pack list INSTALLER [--offset N] [--no-script-check]\n"
                       "       installer-pack verify INSTALLER [--offset N] [--no-script-check]\n"
                       "       installer-pack --help | --version\n"
                       "\n"
                       "pack writes the installation script and the product files as a payload behind\n"
                       "the installer program, fills its command-line override block, sets its payload\n"
                       "offset marker and appends the integrity digest, then checks the result with the\n"
                       "installer's own reader. list opens an installer with that reader, verifies its\n"
                       "digest and lists its entries; verify also unpacks every entry and checks it.\n"
                       "\n"
                       "Before it writes, pack reads the script as the installer will and checks it\n"
                       "against the payload: every FN entry's alias (its Alias attribute, else its text\n"
                       "without \"/\", \":\" and \"\\\") is packed unless it says OkIfMissing, and it has\n"
                       "a Dest; every CreateFile alias, the splash image (in the head blob), the files\n"
                       "of the dialogs' controls and the embedded installations are where the\n"
                       "installer looks for them; an UninstallCmd comes with an UninstallXmlFile that an\n"
                       "FN entry installs; no packed alias is out of every lookup's reach. Each problem\n"
                       "is one line naming the entry, the script's line and what to change; it is an\n"
                       "error (exit 1, nothing written), except an entry nothing refers to (a\n"
                       "warning). check runs the same check without packing; list and verify run it\n"
                       "on the installer's own script.\n"
                       "It also checks the script's own words: an element or attribute that the\n"
                       "installer does not read is a warning naming the closest one it reads; a value\n"
                       "outside its set (a registry Place, a field Type, a dialog's Special, ...), a\n"
                       "command an action section does not know and a condition that does not parse\n"
                       "are errors. docs/script-reference.md describes every element and attribute.\n"
                       "\n"
                       "A folder tree goes in with one line in a FileSet of the script,\n"
                       "  <FileTree Source=\"bin\" Dest=\"[INSTALLDIR]\\bin\" Exclude=\"*.pdb;cache\"/>\n"
                       "which pack and check replace by one FN entry per file under Source (relative\n"
                       "to the script's folder), in path order: Dest followed by the file's subfolder,\n"
                       "Alias its path (\"bin/sub/tool.dll\"), BackupExisting, OkIfMissing, Log and\n"
                       "Condition as the FileTree gives them; the file is packed into the data blob.\n"
                       "The installer stores and reads only the FN entries.\n"
                       "\n"
                       "Pack options:\n"
                       "  --image FILE          the installer program as linked (not packed, not signed)\n"
                       "  --script FILE         the installation script, stored as install.xml in the\n"
                       "                        head blob\n"
                       "  --head FILE[=ALIAS]   a file for the head blob, which is read at start-up\n"
                       "                        (e.g. the splash image)\n"
                       "  --data FILE[=ALIAS]   a product file for the data blob\n"
                       "                        The alias defaults to the file's name; the installer\n"
                       "                        writes the file under its name (the last component).\n"
                       "                        A folder is packed with a FileTree element (above).\n"
                       "  --head-link ALIAS=TARGET, --link ALIAS=TARGET\n"
                       "                        ALIAS serves the content of TARGET of the same blob\n"
                       "                        (head, or data)\n"
                       "  --solid-head, --solid-data\n"
                       "                        store the blob solid: the contents raw, cut into\n"
                       "                        independent zlib chunks (empty files cannot be solid)\n"
                       "  --chunk-size BYTES    unpacked bytes per solid chunk (default 33554432)\n"
                       "  --level N             zlib compression level 0 to 9 (default 6)\n"
                       "  --embed ALIAS=PATH    an embedded installation; PATH is a manifest of its own\n"
                       "                        payload, or a folder whose install.xml goes into the\n"
                       "                        head blob and whose other files go into the data blob\n"
                       "  --override RULE       CONDITIONS=>IMPLIED: when one of the conditions is on\n"
                       "                        the command line (or there are none), the implied\n"
                       "                        arguments are added to it. Lists are separated by \",\"\n"
                       "                        (\"\\,\" for a comma in a value); entries are NAME or\n"
                       "                        NAME=VALUE without the leading \"-\", e.g.\n"
                       "                        \"child,gui=0=>quiet=1\" or \"=>auto\". An implied debug\n"
                       "                        has no effect. Up to 32 rules.\n"
                       "  --jobs N              compress on N threads (default: one per core); the\n"
                       "                        installer's bytes are the same for every N\n"
                       "  --digest md5|v2       md5: MD5SUM over the whole file (default); v2: v2sum\n"
                       "                        from offset 5000 on, for installers signed afterwards\n"
                       "  --manifest FILE       read pack options from FILE, one per line as\n"
                       "                        \"OPTION VALUE\" without the leading \"--\"; \"#\" starts a\n"
                       "                        comment line; paths are relative to the manifest\n"
                       "  -o, --output FILE     the installer to write\n"
                       "  -q, --quiet           print nothing on success\n"
                       "  --no-script-check     report the script check's errors as warnings and pack\n"
                       "                        anyway (also for list and verify)\n"
                       "\n"
                       "list and verify options:\n"
                       "  --offset N            the payload offset (default: from the offset marker)\n"
                       "\n"
                       "Exit status: 0 success, 1 failure, 2 wrong usage.\n");
}

bool parseOverrideRule(const std::string& text, OverrideRule* rule, std::string* error)
{
    // The first "=>" divides the rule. "child,gui=0=>quiet=1" gives the conditions "child" and
    // "gui=0" and the implied argument "quiet=1"; the "=" of "gui=0" does not disturb this, as no
    // ">" follows it.
    size_t arrow = text.find("=>");
    if (arrow == std::string::npos) {
        *error = "override rule '" + text + "' has no \"=>\" between its conditions and its implied arguments";
        return false;
    }
    // Filled apart from the caller's rule, which is assigned only once both sides are accepted.
    OverrideRule parsed;
    if (!parseEntryList(text.substr(0, arrow), &parsed.conditions, error) ||
        !parseEntryList(text.substr(arrow + 2), &parsed.implications, error)) {
        *error = "override rule '" + text + "': " + *error;
        return false;
    }
    if (parsed.implications.empty()) {
        *error = "override rule '" + text + "' implies no argument";
        return false;
    }
    *rule = parsed;
    return true;
}

// Adds to spec without clearing it and does not descend into subfolders: what is not a regular
// file is left out with a warning. warnings may be null, and then nothing is said about such
// names.
bool payloadFromFolder(const std::string& folder, PayloadSpec* spec, std::vector<std::string>* warnings,
                       std::string* error)
{
    std::error_code failure;
    std::vector<std::string> names;
    std::filesystem::directory_iterator it(std::filesystem::u8path(folder), failure), end;
    if (failure) {
        *error = folder + ": " + failure.message();
        return false;
    }
    for (; it != end; it.increment(failure)) {
        if (failure) {
            *error = folder + ": " + failure.message();
            return false;
        }
        std::string name = it->path().filename().u8string();
        if (it->is_regular_file(failure))
            names.push_back(name);
        else if (warnings)
            warnings->push_back(folder + ": " + name + " is not a file and is not packed");
    }
    // The order in which a folder is read is not defined, so the names are sorted to give the same
    // entries in the same order on every system.
    std::sort(names.begin(), names.end());
    // A folder without a script is refused before any entry is added to spec.
    if (std::find(names.begin(), names.end(), ScriptAlias) == names.end()) {
        *error = folder + ": no " + ScriptAlias + " in the folder";
        return false;
    }
    for (const std::string& name : names) {
        std::string path = resolve(folder, name);
        if (name == ScriptAlias)
            spec->head.entries.push_back(EntrySpec::file(path, ScriptAlias));
        else
            spec->data.entries.push_back(EntrySpec::file(path, name));
    }
    return true;
}

// --embed ALIAS=MANIFEST or ALIAS=FOLDER: the nested payload, its warnings
// passed on.
static bool embedInstallation(const std::string& value, const std::string& baseDir, int depth, PackRequest* request,
                              std::string* error)
{
    std::string alias, path;
    // "=" must have text on both sides. The first one divides, so the path may hold "=" but the
    // alias cannot.
    if (!splitPair(value, &alias, &path) || alias.empty() || path.empty()) {
        *error = "'--embed " + value + "': write ALIAS=MANIFEST or ALIAS=FOLDER";
        return false;
    }
    // Tested for folders as well as manifests, before the path is looked at.
    if (depth >= MaxManifestDepth) {
        *error = "embedded installations nested too deep";
        return false;
    }
    path = resolve(baseDir, path);
    PackRequest nested;
    // The nested payload starts with the level known at this moment. "level 9" before an embed
    // line applies to it, after the line it does not; a nested manifest may still set its own.
    nested.spec.payload.compressionLevel = request->spec.payload.compressionLevel;
    if (isDirectory(path)) {
        // A folder's warnings go straight to the outer request, while those of a manifest gather
        // in nested and are passed on below.
        if (!payloadFromFolder(path, &nested.spec.payload, &request->warnings, error)) return false;
    } else if (!applyManifest(path, false, depth + 1, &nested, error)) {
        return false;
    }
    request->warnings.insert(request->warnings.end(), nested.warnings.begin(), nested.warnings.end());
    EmbeddedSpec embedded;
    embedded.alias = alias;
    // Only the payload of the nested request is kept. It is held by a shared pointer, so copies of
    // the EmbeddedSpec refer to the same nested payload.
    embedded.payload = std::make_shared<PayloadSpec>(nested.spec.payload);
    request->spec.payload.installations.push_back(embedded);
    return true;
}

// Takes the short option values and also the digest names that the pack summary prints, in exactly
// this case; other spellings are errors.
static bool parseDigest(const std::string& value, DigestKind* digest, std::string* error)
{
    if (value == "md5" || value == "MD5SUM")
        *digest = DigestKind::Full;
    else if (value == "v2" || value == "v2sum")
        *digest = DigestKind::Signed;
    else {
        *error = "invalid digest '" + value + "' (md5 or v2)";
        return false;
    }
    return true;
}

// The one place where an option changes a request. Files, links, embedded installations and rules
// are appended in the order given, while single values such as level or output are replaced, so
// the last one wins. baseDir is the folder that relative paths start from. On failure error is
// set, and options applied before remain in request.
bool applyPackOption(const std::string& name, const std::string& value, bool hasValue, const std::string& baseDir,
                     bool topLevel, int depth, PackRequest* request, std::string* error)
{
    PayloadSpec& payload = request->spec.payload;
    // For options that concern the whole installer and not one payload. Inside an embedded
    // installation they are refused, not ignored.
    auto topOnly = [&]() {
        if (!topLevel) *error = "'" + name + "' cannot be given for an embedded installation";
        return topLevel;
    };
    // A manifest line such as "quiet yes" arrives here with a value and is refused;
    // parsePackArguments has already refused this on the command line.
    auto flag = [&](bool* field) {
        if (hasValue) {
            *error = "option '--" + name + "' takes no value";
            return false;
        }
        *field = true;
        return true;
    };
    // Needed although parsePackArguments tests for values: manifest lines do not pass through it,
    // and "--level=" on the command line arrives with an empty value.
    if (needsValue(name) && (!hasValue || value.empty())) {
        *error = "option '--" + name + "' needs a value";
        return false;
    }

    if (name == "image") {
        if (!topOnly()) return false;
        request->spec.imagePath = resolve(baseDir, value);
    } else if (name == "output") {
        if (!topOnly()) return false;
        request->output = resolve(baseDir, value);
    } else if (name == "script") {
        // The script is an ordinary head entry under a fixed alias, which is how runCheck finds it
        // again.
        payload.head.entries.push_back(EntrySpec::file(resolve(baseDir, value), ScriptAlias));
    } else if (name == "head" || name == "data") {
        EntrySpec entry = fileEntry(baseDir, value);
        // Tested after the alias is split off, so "folder=name" is recognised too; the message
        // then points to the way a folder is packed.
        if (isDirectory(entry.path)) {
            *error = "'--" + name + " " + value + "': " + entry.path + " is a folder; to pack a folder with its " +
                "subfolders, write <FileTree Source=\"" + value + "\" Dest=\"[INSTALLDIR]\"/> in a FileSet of the " +
                "script (Source is relative to the script's folder)";
            return false;
        }
        (name == "head" ? payload.head : payload.data).entries.push_back(entry);
    } else if (name == "head-link" || name == "link") {
        std::string alias, target;
        if (!splitPair(value, &alias, &target) || alias.empty() || target.empty()) {
            *error = "'--" + name + " " + value + "': write ALIAS=TARGET";
            return false;
        }
        (name == "head-link" ? payload.head : payload.data).entries.push_back(EntrySpec::link(alias, target));
    } else if (name == "solid-head") {
        return flag(&payload.head.solid);
    } else if (name == "solid-data") {
        return flag(&payload.data.solid);
    } else if (name == "quiet") {
        return flag(&request->quiet);
    } else if (name == "no-script-check") {
        if (!topOnly()) return false;
        return flag(&request->noScriptCheck);
    } else if (name == "chunk-size") {
        long long size = 0;
        // The upper bound is the largest number that 32 bits hold. The size applies to both blobs,
        // and also when it is given before solid-head or solid-data.
        if (!parseInteger(value, 4096, 0xffffffffLL, &size)) {
            *error = "invalid chunk size '" + value + "' (4096 to 4294967295 bytes)";
            return false;
        }
        payload.head.chunkSize = payload.data.chunkSize = size;
    } else if (name == "level") {
        long long level = 0;
        if (!parseInteger(value, 0, 9, &level)) {
            *error = "invalid compression level '" + value + "' (0 to 9)";
            return false;
        }
        payload.compressionLevel = int(level);
    } else if (name == "jobs") {
        if (!topOnly()) return false;
        long long jobs = 0;
        if (!parseInteger(value, 1, MaxJobs, &jobs)) {
            *error = "invalid number of jobs '" + value + "' (1 to " + std::to_string(MaxJobs) + ")";
            return false;
        }
        request->spec.jobs = int(jobs);
    } else if (name == "embed") {
        return embedInstallation(value, baseDir, depth, request, error);
    } else if (name == "override") {
        if (!topOnly()) return false;
        OverrideRule rule;
        if (!parseOverrideRule(value, &rule, error)) return false;
        request->spec.overrides.push_back(rule);
    } else if (name == "digest") {
        if (!topOnly()) return false;
        return parseDigest(value, &request->spec.digest, error);
    } else if (name == "manifest") {
        if (depth >= MaxManifestDepth) {
            *error = "manifests nested too deep";
            return false;
        }
        // The included manifest works on the same request, so its options act as if they stood in
        // this place. topLevel is passed on unchanged: a manifest included by an embedded one
        // cannot set the image either.
        return applyManifest(resolve(baseDir, value), topLevel, depth + 1, request, error);
    } else {
        *error = "unknown option '--" + name + "'";
        return false;
    }
    return true;
}

bool applyManifest(const std::string& path, bool topLevel, int depth, PackRequest* request, std::string* error)
{
    Bytes bytes;
    if (!readFile(path, &bytes, error)) return false;
    std::string text(bytes.begin(), bytes.end());
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Paths in a manifest start from its own folder, so it can be used from any current folder; a
    // manifest it includes has its own base in turn.
    const std::string baseDir = dirPart(path);
    while (std::getline(lines, line)) {
        ++number;
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // Only the first blank divides name and value: "embed tools=my files/tools.txt" keeps the
        // blank in the path, and no quoting is needed. "level=9" has no blank, so the whole text
        // is taken as a name and is unknown.
        size_t gap = line.find_first_of(" \t");
        std::string name = line.substr(0, gap);
        std::string value = gap == std::string::npos ? std::string() : trim(line.substr(gap));
        // Leading dashes are accepted, so a line may be copied from a command line as it is.
        if (name.compare(0, 2, "--") == 0) name = name.substr(2);
        // Each manifest puts its name and line in front of the message, so an error in an included
        // one reads "outer:3: inner:5: ...". Reading stops at the first error.
        if (!applyPackOption(name, value, !value.empty(), baseDir, topLevel, depth, request, error)) {
            *error = path + ":" + std::to_string(number) + ": " + *error;
            return false;
        }
    }
    return true;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // args starts with the command, without the program's own name. Calling without any command is
    // wrong usage, not a request for help.
    if (args.empty()) return usageError(err, "no command given");
    const std::string& command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        out << usageText();
        return ExitSuccess;
    }
    if (command == "--version") {
        out << ProgramName << " " << Version << "\n";
        return ExitSuccess;
    }
    if (command == "pack") return runPack(rest, out, err);
    if (command == "check") return runCheck(rest, out, err);
    // The two commands share one function: verify differs by unpacking the entries, by the
    // additional column and by the digest test of each entry.
    if (command == "list" || command == "verify") return runInspect(command == "verify", rest, out, err);
    return usageError(err, "unknown command '" + command + "'");
}

}  // namespace PackerTool
