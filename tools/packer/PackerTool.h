// PackerTool: the command line of installer-pack, which builds installers
// with PayloadWriter and inspects existing ones with the installer's reader.
//
//   installer-pack pack --image PROGRAM --script install.xml [options] -o OUT
//   installer-pack pack --manifest FILE [options] -o OUT
//   installer-pack check --script install.xml [--manifest FILE | --data ...]
//   installer-pack list INSTALLER [--offset N]
//   installer-pack verify INSTALLER [--offset N]
//
// pack and check read the script as the installer will and check it
// against the payload (ScriptCheck.h); pack writes nothing when that finds
// an error (unless --no-script-check), and list and verify run the same
// check on the installer's own script.
// The usage text (--help) lists every option. Exit codes: 0 success,
// 1 failure, 2 wrong usage; errors go to the error stream.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/packer/PayloadWriter.h"

namespace PackerTool {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// The tool with its arguments (UTF-8, without the program name); what it
// prints goes to out, errors to err. Returns the exit code.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The --help text.
std::string usageText();

// One override rule as written on the command line or in a manifest:
// "CONDITIONS=>IMPLIED", each list separated by "," (a "\," is a comma
// inside an entry), entries "name" or "name=value" (blanks around an entry
// and leading "-" of a name are dropped); no conditions: the rule always
// applies.
bool parseOverrideRule(const std::string& text, PayloadWriter::OverrideRule* rule, std::string* error);

// What a pack command line or manifest describes.
struct PackRequest {
    PayloadWriter::PackSpec spec;
    std::string output;
    bool quiet = false;
    // The script check's errors are reported as warnings and do not stop.
    bool noScriptCheck = false;
    std::vector<std::string> warnings;
};

// Applies one pack option (name without "--", value possibly empty) to the
// request. Relative paths are taken relative to baseDir (empty: as given).
// topLevel: false for the manifest of an embedded installation, which
// takes only the payload options.
bool applyPackOption(const std::string& name, const std::string& value, bool hasValue, const std::string& baseDir,
                     bool topLevel, int depth, PackRequest* request, std::string* error);

// Reads a manifest: one option per line, "name value" (name without
// "--"), "#" starts a comment line, blank lines are skipped.
bool applyManifest(const std::string& path, bool topLevel, int depth, PackRequest* request, std::string* error);

// The payload of an embedded installation from a folder: install.xml into
// the head blob, every other file directly in the folder into the data
// blob under its file name (in name order; subfolders are not packed).
bool payloadFromFolder(const std::string& folder, PayloadWriter::PayloadSpec* spec, std::vector<std::string>* warnings,
                       std::string* error);

}  // namespace PackerTool
