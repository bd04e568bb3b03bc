// FileTree: a whole folder of product files in one line of the script.
//
// In a FileSet the packer reads an element that the installer never sees:
//
//   <FileTree Source="payload/bin" Dest="[INSTALLDIR]\bin" Exclude="*.pdb;cache"/>
//
// and replaces it, before the script is checked and packed, by one FN entry
// per file under Source (recursively), so the stored install.xml, which the
// installer and its uninstaller read, holds only FN entries:
//
//   <FN Dest="[INSTALLDIR]\bin\sub" Alias="payload/bin/sub/tool.dll">tool.dll</FN>
//
//  - Source: a folder relative to the script's folder ("/" or "\\").
//  - Dest: the folder of the tree's top; each file goes to Dest followed by
//    its subfolder under Source.
//  - Alias: the file's path relative to the script's folder (Source, "/",
//    its path under the tree), so the aliases of different trees never
//    collide; the file is packed into the data blob under that alias.
//  - ExpandVarsInFile, BackupExisting, OkIfMissing, Log and Condition are
//    copied to every FN as written (a tree whose files need the variables
//    expanded, a folder of settings files, is a tree of its own).
//  - Exclude: wildcards ("*", "?"; without regard to ASCII case) separated
//    by ";": a pattern holding "/" is matched against the path under the
//    tree, any other against the name of each file and folder; what matches
//    is not packed (an excluded folder is not read).
//
// The entries follow the byte order of their paths under the tree, so the
// installer is the same on every system, and they stand on the line of the
// FileTree element, so every later line of the script keeps its number (and
// the script check's messages name the lines as the vendor wrote them).
// A folder that holds no file to pack is a warning (an FN installs files,
// never folders). A link, a device or other special file, a name that is
// not UTF-8 or that Windows cannot hold, two names that differ only in
// case, an alias longer than the installer reads, an attribute that is not
// one of the above, a FileTree outside a FileSet or without Source or Dest
// are errors.
#pragma once

#include <string>
#include <vector>

#include "tools/packer/PayloadWriter.h"

namespace FileTree {

// What the FileTree elements of one script become.
struct Expansion {
    std::string script;                             // the script with FN entries in their place
    std::vector<PayloadWriter::EntrySpec> entries;  // the files, in the order of the entries
    std::vector<std::string> warnings;
    size_t trees = 0;  // FileTree elements replaced
};

// Expands the script's text; scriptName names it in messages, baseDir is
// the folder Source is relative to (empty: the current folder). False with
// a message ("NAME:LINE: FileTree "SOURCE": ...").
bool expandScript(const std::string& script, const std::string& scriptName, const std::string& baseDir, Expansion* out,
                  std::string* error);

// Expands the FileTree elements of the payload's script, and of its
// embedded installations' scripts: the script entry is replaced by the
// expanded text (kept under its path for messages) and the files are added
// to the data blob. A script without FileTree, or one that cannot be read
// (the writer reports it), is left as it is. An alias
// that the data blob already holds for another file is an error.
bool expandPayload(PayloadWriter::PayloadSpec* payload, std::vector<std::string>* warnings, std::string* error);

}  // namespace FileTree
