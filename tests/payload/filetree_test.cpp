// FileTree elements: expanded into FN entries at packing time, in a stable
// order, with the errors and warnings a vendor needs; installer-pack packs
// the expanded script and the tree's files.
#include "tools/packer/FileTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/payload/PackTestSupport.h"
#include "tests/payload/PackerToolRun.h"

using namespace PackTest;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string scriptWith(const std::string& fileSetBody)
{
    return "<QuerlGroupInstallation>\n"
           "  <FileSet Name=\"Program\">\n" +
        fileSetBody +
        "\n"
        "  </FileSet>\n"
        "  <!-- <FileTree Source=\"nowhere\" Dest=\"x\"/> stays a comment -->\n"
        "</QuerlGroupInstallation>\n";
}

// A product tree: nested folders, the same names at several levels.
void writeTree(const ScratchFolder& scratch)
{
    // The contents are short on purpose to be counted by hand: the pack test expects the listed
    // sizes 14 for "plugins readme" and 11 for "docs readme". The readme.txt at three levels can
    // only be told apart by an alias that includes its folder.
    scratch.write("product/bin/app.exe", "app");
    scratch.write("product/bin/readme.txt", "bin readme");
    scratch.write("product/bin/plugins/a.dll", "plugin a");
    scratch.write("product/bin/plugins/readme.txt", "plugins readme");
    // The lower-case suffix matters: one test excludes "*.PDB" and expects this file to go, so
    // patterns have to match without regard to case.
    scratch.write("product/bin/app.pdb", "symbols");
    scratch.write("product/docs/readme.txt", "docs readme");
    // The ampersand has to be written as &amp; in the expanded script, both in the Alias and in
    // the element text, but stays a plain & in the entry's alias and path.
    scratch.write("product/docs/R&D notes.txt", "notes");
    scratch.write("product/docs/cache/old.tmp", "cached");
}

// Expands the body with the product folder as the base for every Source. A refusal with an empty
// error fails the test here; a refusal with a text does not, so the callers have to look at the
// error themselves. The error must be empty on entry, since a text left from an earlier call would
// satisfy this check.
FileTree::Expansion expand(const ScratchFolder& scratch, const std::string& body, std::string* error)
{
    FileTree::Expansion out;
    EXPECT_FALSE(!FileTree::expandScript(scriptWith(body), "install.xml", scratch.path("product"), &out, error) &&
                 error->empty());
    return out;
}

}  // namespace

TEST(FileTree, ExpandsEveryFileInPathOrderWithItsFolderAndAliasOnTheElementsLine)
{
    ScratchFolder scratch("filetree");
    writeTree(scratch);
    std::string error;
    // The two elements differ in form as well as in attributes. The first ends its Dest in a
    // backslash and closes itself; the second writes its Source as "./docs/", quotes its Dest with
    // apostrophes and has a separate end tag. All of that has to disappear in the result: the
    // aliases start with "bin/" and "docs/", and neither Dest ends in a backslash.
    FileTree::Expansion e = expand(scratch,
                                   "    <FileTree Source=\"bin\" Dest=\"[INSTALLDIR]\\bin\\\" BackupExisting=\"1\" "
                                   "Exclude=\"*.PDB\" Condition=\"[EDITION] &gt; 0\"/>\n"
                                   "    <FileTree Source=\"./docs/\" Dest='[INSTALLDIR]\\docs' OkIfMissing=\"1\" "
                                   "Log=\"None\" ExpandVarsInFile=\"1\" Exclude=\"cache\"></FileTree>",
                                   &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(e.trees, 2u);
    // The folder docs/cache loses its only file to the Exclude, yet no warning is due: a folder
    // that was excluded by name is not reported as one without files.
    EXPECT_TRUE(e.warnings.empty());
    // All entries of a tree stand on the one line the element had, so the lines after it keep
    // their numbers. Files and folders are sorted together: "bin/plugins/a.dll" comes between
    // "bin/app.exe" and "bin/readme.txt". The Condition keeps its &gt; escaped, neither decoded
    // nor escaped twice.
    const std::string binLine =
        "    <FN Dest=\"[INSTALLDIR]\\bin\" Alias=\"bin/app.exe\" BackupExisting=\"1\" Condition=\"[EDITION] &gt; "
        "0\">app.exe</FN>"
        "<FN Dest=\"[INSTALLDIR]\\bin\\plugins\" Alias=\"bin/plugins/a.dll\" BackupExisting=\"1\" "
        "Condition=\"[EDITION] &gt; 0\">a.dll</FN>"
        "<FN Dest=\"[INSTALLDIR]\\bin\\plugins\" Alias=\"bin/plugins/readme.txt\" BackupExisting=\"1\" "
        "Condition=\"[EDITION] &gt; 0\">readme.txt</FN>"
        "<FN Dest=\"[INSTALLDIR]\\bin\" Alias=\"bin/readme.txt\" BackupExisting=\"1\" Condition=\"[EDITION] &gt; "
        "0\">readme.txt</FN>\n";
    // The attributes come out in a fixed order, not the element's: ExpandVarsInFile stands before
    // OkIfMissing and Log here, though the element names it last of the three.
    const std::string docsLine =
        "    <FN Dest=\"[INSTALLDIR]\\docs\" Alias=\"docs/R&amp;D notes.txt\" ExpandVarsInFile=\"1\" OkIfMissing=\"1\" "
        "Log=\"None\">R&amp;D notes.txt</FN>"
        "<FN Dest=\"[INSTALLDIR]\\docs\" Alias=\"docs/readme.txt\" ExpandVarsInFile=\"1\" OkIfMissing=\"1\" "
        "Log=\"None\">readme.txt</FN>";
    // Comparing the whole script also proves that the text around the elements, including the
    // commented-out FileTree, is passed on unchanged.
    EXPECT_EQ(e.script,
              "<QuerlGroupInstallation>\n  <FileSet Name=\"Program\">\n" + binLine + docsLine +
                  "\n  </FileSet>\n"
                  "  <!-- <FileTree Source=\"nowhere\" Dest=\"x\"/> stays a comment -->\n"
                  "</QuerlGroupInstallation>\n");
    std::vector<std::string> aliases, paths;
    for (const PayloadWriter::EntrySpec& entry : e.entries) {
        aliases.push_back(entry.alias);
        // Cutting off the product folder leaves the part below it, which does not depend on where
        // the scratch folder lies. Aliases and paths are in the same order as the FN entries.
        paths.push_back(entry.path.substr(scratch.path("product").size()));
    }
    EXPECT_EQ(aliases,
              (std::vector<std::string>{"bin/app.exe", "bin/plugins/a.dll", "bin/plugins/readme.txt", "bin/readme.txt",
                                        "docs/R&D notes.txt", "docs/readme.txt"}));
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/bin/app.exe", "/bin/plugins/a.dll", "/bin/plugins/readme.txt",
                                        "/bin/readme.txt", "/docs/R&D notes.txt", "/docs/readme.txt"}));
}

TEST(FileTree, ExcludesByNameOrPathAndWarnsOfFoldersWithoutFiles)
{
    ScratchFolder scratch("filetree-warn");
    writeTree(scratch);
    // Two nested folders without files, but only "bin/empty" is expected in the warnings: the
    // topmost folder speaks for those below it.
    std::filesystem::create_directories(std::filesystem::u8path(scratch.path("product/bin/empty/deeper")));
    std::filesystem::create_directories(std::filesystem::u8path(scratch.path("product/nothing")));
    std::string error;
    FileTree::Expansion e = expand(scratch,
                                   "<FileTree Source=\"bin\" Dest=\"[D]\" Exclude=\" plugins/*.dll ; app.* \"/>"
                                   "<FileTree Source=\"nothing\" Dest=\"[D]\"/>",
                                   &error);
    ASSERT_TRUE(error.empty()) << error;
    std::vector<std::string> aliases;
    for (const PayloadWriter::EntrySpec& entry : e.entries) aliases.push_back(entry.alias);
    EXPECT_EQ(aliases, (std::vector<std::string>{"bin/plugins/readme.txt", "bin/readme.txt"}));
    // A tree without a single file is a warning, not an error, and the warnings follow the order
    // of the elements. bin/plugins lost a file to the Exclude but still holds one, so it is not
    // named.
    EXPECT_EQ(e.warnings,
              (std::vector<std::string>{
                  "install.xml:3: FileTree \"bin\": folder \"bin/empty\" holds no file, so nothing of it is installed "
                  "(an FN entry installs files only)",
                  "install.xml:3: FileTree \"nothing\": folder \"nothing\" holds no file, so nothing of it is "
                  "installed (an FN entry installs files only)"}));
}

TEST(FileTree, RefusesWhatItCannotInstallAndSaysWhy)
{
    ScratchFolder scratch("filetree-errors");
    writeTree(scratch);
    struct Case {
        const char* body;
        const char* message;
    };
    // Each message is looked for as a part of the error, so an entry may give only the telling
    // piece. Without a Source there is no name to quote, hence the plain "FileTree:" in the second
    // case. The last body never closes its tag, which leaves just the line to report.
    const Case cases[] = {
        {"<FileTree Source=\"bin\"/>", "install.xml:3: FileTree \"bin\": a FileTree needs a Source"},
        {"<FileTree Dest=\"[D]\"/>", "install.xml:3: FileTree: a FileTree needs a Source"},
        {"<FileTree Source=\"bin\" Dest=\"[D]\" Alias=\"x\"/>",
         "FileTree \"bin\": Alias is not an attribute of FileTree (it takes Source, Dest, Exclude, ExpandVarsInFile, "
         "BackupExisting, OkIfMissing, Log and Condition)"},
        {"<FileTree Source=\"/opt/product\" Dest=\"[D]\"/>", "Source must be a folder relative to the script's folder"},
        {"<FileTree Source=\"C:\\product\" Dest=\"[D]\"/>", "Source must be a folder relative"},
        {"<FileTree Source=\"missing\" Dest=\"[D]\"/>", "missing is not a folder"},
        {"<FileTree Source=\"bin/app.exe\" Dest=\"[D]\"/>", "app.exe is not a folder"},
        {"<FileTree Source=\"bin\" Dest=\"[D]\">bin</FileTree>", "a FileTree element holds nothing"},
        {"<FileTree Source=\"bin\" Dest=\"[D]\"", "install.xml:3: the FileTree element is not well-formed"},
    };
    for (const Case& c : cases) {
        std::string error;
        FileTree::Expansion e = expand(scratch, c.body, &error);
        EXPECT_TRUE(contains(error, c.message)) << c.body << "\n" << error;
    }

    // Outside a FileSet.
    FileTree::Expansion e;
    std::string error;
    // Called directly because scriptWith puts its body into a FileSet. The element is on the
    // second line of this script, and here the complete message is compared.
    EXPECT_FALSE(FileTree::expandScript("<Root>\n<Dialogs><FileTree Source=\"bin\" Dest=\"[D]\"/></Dialogs></Root>",
                                        "s.xml", scratch.path("product"), &e, &error));
    EXPECT_EQ(error, "s.xml:2: FileTree \"bin\": a FileTree belongs in a FileSet");

    // A name Windows cannot hold, and two names that differ only in case
    // (where the file system keeps both).
    scratch.write("product/odd/what?.txt", "x");
    // Cleared before each further call: the error still holds the previous refusal, and the checks
    // below would take it for the new one.
    error.clear();
    expand(scratch, "<FileTree Source=\"odd\" Dest=\"[D]\"/>", &error);
    // Where the file system cannot hold a "?" in a name, the file does not exist and the tree has
    // nothing to refuse, so the expansion must then succeed.
    if (!std::filesystem::exists(std::filesystem::u8path(scratch.path("product/odd/what?.txt")))) {
        EXPECT_TRUE(error.empty()) << error;
    } else {
        EXPECT_TRUE(contains(error, "\"what?.txt\" holds \"?\", which Windows does not allow in a name")) << error;
    }
    scratch.write("product/cases/Readme.txt", "x");
    scratch.write("product/cases/readme.txt", "y");
    error.clear();
    expand(scratch, "<FileTree Source=\"cases\" Dest=\"[D]\"/>", &error);
    // On a file system that ignores case the second write replaces the first file and the folder
    // has one entry, which is no conflict. The refusal is only expected when both files are really
    // there.
    if (std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(scratch.path("product/cases"))),
                      std::filesystem::directory_iterator()) == 2) {
        EXPECT_TRUE(contains(error, "\"Readme.txt\" and \"readme.txt\" differ only in case")) << error;
    }
}

TEST(FileTree, RefusesLinks)
{
    ScratchFolder scratch("filetree-links");
    writeTree(scratch);
    std::error_code failure;
    // The link leads to an ordinary file that could be packed itself, so a walk that followed
    // links would accept it. Creating links can need a privilege, as on Windows; the error code
    // turns that into a skipped test instead of an exception.
    std::filesystem::create_symlink(std::filesystem::u8path(scratch.path("product/docs/readme.txt")),
                                    std::filesystem::u8path(scratch.path("product/bin/plugins/link.txt")), failure);
    if (failure) GTEST_SKIP() << "no symbolic links here: " << failure.message();
    std::string error;
    expand(scratch, "<FileTree Source=\"bin\" Dest=\"[D]\"/>", &error);
    // The file is named by its path below Source, "plugins/link.txt", without the leading "bin/".
    EXPECT_TRUE(contains(error,
                         "install.xml:3: FileTree \"bin\": \"plugins/link.txt\" is a link; a FileTree packs "
                         "files and folders only"))
        << error;
}

TEST(FileTree, PackerPacksTheExpandedScriptTheSameForEveryNumberOfJobs)
{
    ScratchFolder scratch("filetree-pack");
    writeTree(scratch);
    const std::string image = scratch.write("stub.exe", fakeImage().bytes);
    // The script lies in the product folder because Source is relative to the script's folder. Its
    // second file set refers to a file that is not packed, which gives the script check something
    // to complain about after both trees.
    const std::string script = scratch.write("product/install.xml",
                                             "<QuerlGroupInstallation>\n"
                                             "  <FileSet Name=\"Program\">\n"
                                             "    <FileTree Source=\"docs\" Dest=\"[D]\\docs\" Exclude=\"cache\"/>\n"
                                             "    <FileTree Source=\"bin\" Dest=\"[D]\"/>\n"
                                             "  </FileSet>\n"
                                             "  <FileSet Name=\"Copy\">\n"
                                             "    <FN Dest=\"[D]\" Alias=\"missing-file\">x.txt</FN>\n"
                                             "  </FileSet>\n"
                                             "</QuerlGroupInstallation>\n");
    // The check names the vendor's own lines: the trees keep them.
    ToolRun r = runPackerTool({"check", "--script", script});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, script + ":7: FN \"x.txt\" (file set \"Copy\")")) << r.err;

    const std::string one = scratch.path("one.exe"), four = scratch.path("four.exe");
    for (const std::string& jobs : {std::string("1"), std::string("4")}) {
        // The script check is switched off because of the missing file, which would otherwise be
        // an error.
        r = runPackerTool({"pack", "--image", image, "--script", script, "--jobs", jobs, "--no-script-check", "-o",
                           jobs == "1" ? one : four});
        ASSERT_EQ(r.code, 0) << r.err;
        // The head entry is install.xml. The data entries are two files from docs, with cache
        // excluded, and five from bin, where app.pdb is not excluded this time.
        EXPECT_TRUE(contains(r.out, "1 head and 7 data entries")) << r.out;
    }
    // The number of jobs must not show in the packed file, neither in the order of the entries nor
    // in any byte.
    EXPECT_EQ(readAll(one), readAll(four));
    r = runPackerTool({"list", one, "--no-script-check"});
    EXPECT_TRUE(contains(r.out, "data\tbin/plugins/readme.txt\treadme.txt\t14\t")) << r.out;
    EXPECT_TRUE(contains(r.out, "data\tdocs/readme.txt\treadme.txt\t11\t")) << r.out;

    // --data on a folder names FileTree.
    r = runPackerTool({"pack", "--image", image, "--script", script, "--data", scratch.path("product/bin"), "-o",
                       scratch.path("x.exe")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "is a folder; to pack a folder with its subfolders, write <FileTree Source=")) << r.err;

    // A tree file whose alias another packed file has.
    r = runPackerTool({"pack", "--image", image, "--script", script, "--data",
                       scratch.path("product/bin/app.exe") + "=docs/readme.txt", "--no-script-check", "-o",
                       scratch.path("x.exe")});
    // The part after "=" gives app.exe the alias docs/readme.txt, which the docs tree already
    // uses. An alias has to be unique, so packing stops instead of letting one file hide the
    // other.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "the FileTree file \"docs/readme.txt\" has the alias of another packed file")) << r.err;
}
