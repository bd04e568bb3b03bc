// The file sets of a real payload's script: records, their order, the
// derived aliases and file names, sizes from the payload catalogue, the Log
// attribute, and the hand-over to the disk-space evaluator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/FileSets.h"
#include "engine/Installer.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

using namespace ArchiveBuilder;

namespace {

// Both the length of the noise ahead of the payload and the image size given to init, which have
// to agree for the payload to be found.
const int64_t ImageSize = 1024;

// A raw string, so each backslash in a Dest or entry text reaches the parser as a single one.
const char* const Script = R"(<QuerlGroupInstallation>
 <Installation>
  <DiskSpaceInfo><Track>INSTALLDIR</Track><Track></Track></DiskSpaceInfo>
  <FileSets>
   <FileSet Name="Core" Desc="Core files" Condition="'[CORE]' == '1'">
    <FN Dest="[INSTALLDIR]\bin">bin/a.txt</FN>
    <FN Dest="[INSTALLDIR]" Alias="custom" OkIfMissing="false" Log="Cleanup">b.txt</FN>
    <fn Dest="[INSTALLDIR]">ignored.txt</fn>
    <FN Dest="[INSTALLDIR]"></FN>
    <FN Dest="[TEMP_DIR]\[INSTALLDIR]" ExpandVarsInFile="" BackupExisting="1" Condition="'[X]' == '1'"
        Executable="1" StripExeExt="1" Log="Uninstall;Cleanup">C:\data\c.txt</FN>
   </FileSet>
   <FileSet Desc="a set without a name"><FN Dest="[INSTALLDIR]">lost.txt</FN></FileSet>
   <Group><FileSet Name="Docs"><FN>missing.txt</FN></FileSet></Group>
  </FileSets>
 </Installation>
</QuerlGroupInstallation>)";

// An installer whose uninstall mode a test can switch on.
class FileSetInstaller : public ScriptedPlatform {
public:
    // Adds the bit to those init has set. Call it after Loaded is built, which runs init, and
    // before parseFileSets, which decides by it whether to look up sizes.
    void setUninstallMode() { settings.initFlags |= InitUninstall; }
};

struct Loaded {
    FileSetInstaller installer;
    CapturingLog log;
    ScratchFolder folder;

    // Stores the files under their aliases, so the script's "bin/a.txt" is found as "bina.txt".
    // The sizes 5, 3 and 70000 differ, which shows whose size a record got, and the last does not
    // fit in 16 bits.
    explicit Loaded(const std::string& xml)
    {
        installer.setLog(&log, 4);
        std::vector<Entry> head = {fileEntry("install.xml", xml), fileEntry("bina.txt", "12345"),
                                   fileEntry("custom", "abc"), fileEntry("Cdatac.txt", std::string(70000, 'c'))};
        PayloadParts parts;
        parts.headBlob = plainBlob(head);
        // Taken from the list itself, so that adding an entry to head keeps the count right.
        parts.headCount = static_cast<uint32_t>(head.size());
        std::string path = folder.write("product.exe", noiseBytes(ImageSize, 5) + payload(parts));
        ErrorChain error;
        installer.init(&error, path.c_str(), ImageSize, InitMakeBackups);
        EXPECT_TRUE(error.isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    }
};

// Gives the aliases in record order, so a comparison checks the order as well as the names.
std::vector<std::string> aliases(const Installer& installer)
{
    std::vector<std::string> out;
    for (const FileRecord& file : installer.getFiles()) out.push_back(file.alias);
    return out;
}

}  // namespace

TEST(FileSets, LogAttributeGivesItsBits)
{
    struct Case {
        const char* text;
        uint8_t flags;
    };
    // Tokens are split at ";" and matched without regard to case, but blanks are not trimmed: in
    // "Uninstall; Cleanup" the second token is " Cleanup", which is not recognised, leaving
    // LogUninstall. None wins wherever it stands. No text means LogUninstall, whereas text without
    // a known token means LogNone. The 3 is both bits together.
    const Case cases[] = {
        {nullptr, LogUninstall},     {"", LogUninstall},
        {"Uninstall;Cleanup", 3},    {"Cleanup;None;Uninstall", LogNone},
        {"uninstall", LogUninstall}, {"Uninstall; Cleanup", LogUninstall},
        {"Sometimes", LogNone},      {";;cleanup;", LogCleanup},
        {"None", LogNone},           {"CLEANUP;UNINSTALL", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseLogFlags(c.text), c.flags) << (c.text != nullptr ? c.text : "<null>");
    }
}

TEST(FileSets, AliasAndFileNameComeFromTheEntryText)
{
    struct Case {
        const char* text;
        const char* alias;
        const char* fileName;
    };
    // The alias loses every separator and the drive's colon; the file name is what follows the
    // last separator that counts. For "a/b/" the final slash does not count, so the name starts
    // after the first one and is "b/", while the alias drops both and is "ab".
    const Case cases[] = {
        {"bin/tool.exe", "bintool.exe", "tool.exe"},
        {"C:\\data\\a.txt", "Cdataa.txt", "a.txt"},
        {"plain.txt", "plain.txt", "plain.txt"},
        // A separator in the last place does not count as one.
        {"dir/", "dir", "dir/"},
        {"a/b/", "ab", "b/"},
        {"/", "", "/"},
    };
    for (const Case& c : cases) {
        char alias[FileRecord::AliasSize];
        char name[FileRecord::FileNameSize];
        aliasOfEntry(alias, sizeof(alias), c.text);
        fileNameOfEntry(name, sizeof(name), c.text);
        EXPECT_STREQ(alias, c.alias) << c.text;
        EXPECT_STREQ(name, c.fileName) << c.text;
    }
    // Both are cut to 258 characters.
    std::string longText = std::string(300, 'x') + "/" + std::string(300, 'y');
    char alias[FileRecord::AliasSize];
    char name[FileRecord::FileNameSize];
    aliasOfEntry(alias, sizeof(alias), longText.c_str());
    fileNameOfEntry(name, sizeof(name), longText.c_str());
    EXPECT_EQ(strlen(alias), 258u);
    // The name is split off before it is cut. Cutting first would leave 258 times "x" with no
    // separator in it, and the name would come out as those.
    EXPECT_EQ(std::string(name), std::string(258, 'y'));
}

TEST(FileSets, ScriptFileSetsBecomeRecordsInTheirOrder)
{
    Loaded loaded(Script);
    Installer& installer = loaded.installer;
    // Run ahead of the file sets, so the evaluator already watches INSTALLDIR when the files are
    // handed to it.
    ASSERT_EQ(installer.runScriptStep(Installer::StepDiskSpaceInfo, nullptr), 0);
    ASSERT_EQ(installer.runScriptStep(Installer::StepFileSets, nullptr), 0);
    EXPECT_TRUE(loaded.log.has("Getting information about the disk space evaluation"));
    EXPECT_TRUE(loaded.log.has("Getting file sets"));

    // The set without a name is passed over with its files; sets at any depth count.
    const GrowableArray<FileSetRecord>& sets = installer.getFileSets();
    ASSERT_EQ(sets.count, 2);
    EXPECT_STREQ(sets[0].name, "Core");
    EXPECT_STREQ(sets[0].description, "Core files");
    EXPECT_STREQ(sets[0].condition, "'[CORE]' == '1'");
    // "Docs" sits inside a Group element, one level deeper than "Core".
    EXPECT_STREQ(sets[1].name, "Docs");
    EXPECT_STREQ(sets[1].condition, "");

    // Last entry first; "fn" and an entry without text are no files.
    EXPECT_EQ(aliases(installer), (std::vector<std::string>{"Cdatac.txt", "custom", "bina.txt", "missing.txt"}));
    const GrowableArray<FileRecord>& files = installer.getFiles();
    // The last FN of "Core". Only the entries within a set are reversed; the sets themselves keep
    // the script's order, so the file of "Docs" comes last.
    const FileRecord& c = files[0];
    EXPECT_EQ(c.fileSet, 0);
    EXPECT_STREQ(c.fileName, "c.txt");
    EXPECT_STREQ(c.destination, "[TEMP_DIR]\\[INSTALLDIR]");
    EXPECT_STREQ(c.condition, "'[X]' == '1'");
    EXPECT_EQ(c.size, 70000);
    // ExpandVarsInFile is there with an empty value, and being there is enough.
    EXPECT_TRUE(c.expandContent);
    EXPECT_TRUE(c.backupExisting);
    EXPECT_FALSE(c.okIfMissing);
    EXPECT_EQ(c.logFlags, LogUninstall | LogCleanup);

    const FileRecord& b = files[1];
    EXPECT_STREQ(b.fileName, "b.txt");
    // The Alias attribute replaces the alias derived from the text, so the size is that of the
    // payload's "custom" entry ("abc"). The file name still comes from the text.
    EXPECT_EQ(b.size, 3);
    EXPECT_TRUE(b.okIfMissing);  // presence decides, "false" or not
    EXPECT_FALSE(b.expandContent);
    // InitMakeBackups was passed to init, but by itself it marks no file: this entry has no
    // BackupExisting attribute.
    EXPECT_FALSE(b.backupExisting);
    // A Log attribute replaces the default rather than adding to it, so the uninstall bit is
    // absent here.
    EXPECT_EQ(b.logFlags, LogCleanup);

    const FileRecord& a = files[2];
    EXPECT_STREQ(a.fileName, "a.txt");
    EXPECT_STREQ(a.destination, "[INSTALLDIR]\\bin");
    EXPECT_EQ(a.size, 5);
    EXPECT_EQ(a.logFlags, LogUninstall);

    // An alias the payload does not hold is logged and kept with size 0.
    const FileRecord& missing = files[3];
    // An index into getFileSets(), where the nameless set has no place: "Docs" is the third set in
    // the script but has index 1.
    EXPECT_EQ(missing.fileSet, 1);
    EXPECT_STREQ(missing.destination, "");
    EXPECT_EQ(missing.size, 0);
    EXPECT_TRUE(loaded.log.has("ERROR: Could not find info for file: "));
    EXPECT_TRUE(loaded.log.has("missing.txt"));

    // The evaluator tracks the two files whose destination starts with the
    // watched variable, not the one that starts with [TEMP_DIR].
    DiskSpaceEvaluator* diskSpace = installer.getDiskSpaceEvaluator();
    EXPECT_EQ(diskSpace->trackedFileCount(), 2);
    EXPECT_TRUE(diskSpace->isTracked("INSTALLDIR"));
    // CORE decides whether the tracked files' set applies, so a change of it matters to the sum. X
    // appears only in the condition of the file under [TEMP_DIR], which is not tracked.
    EXPECT_TRUE(diskSpace->isTracked("CORE"));
    EXPECT_FALSE(diskSpace->isTracked("X"));
    EXPECT_EQ(diskSpace->requiredBytes("INSTALLDIR"), 0);  // CORE is not "1"
    installer.getVariableManager()->setValue("CORE", "1");
    // The value is stored first and the evaluator told of it afterwards, so it can work out the
    // condition with the new value.
    diskSpace->updateVariable(nullptr, "CORE", "1");
    // 5 bytes of bina.txt and 3 of custom. The 70000 bytes of Cdatac.txt stay out, as its
    // destination starts with another variable.
    EXPECT_EQ(diskSpace->requiredBytes("INSTALLDIR"), 8);
}

TEST(FileSets, TheLongestPathUnderAFolderVariableIsRelativeToIt)
{
    Loaded loaded(Script);
    Installer& installer = loaded.installer;
    ASSERT_EQ(installer.runScriptStep(Installer::StepFileSets, nullptr), 0);
    char buffer[Installer::PathSize];
    // bin\a.txt is the longest under [INSTALLDIR] (the variable's name is
    // matched without regard to case); [TEMP_DIR]\[INSTALLDIR] is not under it.
    EXPECT_EQ(installer.getLongestPathUnder("INSTALLDIR", buffer, sizeof(buffer)), 9);
    // Three characters, the separator and "a.txt" make 9, against 5 for "b.txt". CORE is not set
    // in this test, so the set's condition does not keep its files from being measured.
    EXPECT_STREQ(buffer, "bin\\a.txt");
    EXPECT_EQ(installer.getLongestPathUnder("installdir", buffer, sizeof(buffer)), 9);
    // The rest of the destination is measured unexpanded: "[INSTALLDIR]" is 12 characters, the
    // separator 1 and "c.txt" 5, which gives 18.
    EXPECT_EQ(installer.getLongestPathUnder("TEMP_DIR", buffer, sizeof(buffer)), 18);
    EXPECT_STREQ(buffer, "[INSTALLDIR]\\c.txt");
    EXPECT_EQ(installer.getLongestPathUnder("OTHER", buffer, sizeof(buffer)), 0);
    // The buffer is emptied when nothing matches, so the path of the call before does not linger
    // in it.
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(installer.getLongestPathUnder(nullptr, buffer, sizeof(buffer)), 0);
    // A small buffer gets the path cut; the length is still the whole one.
    char small[4];
    // A result not below the buffer's size tells the caller that the path was cut: here 9 against
    // 4, which leaves room for "bin" and the terminator.
    EXPECT_EQ(installer.getLongestPathUnder("INSTALLDIR", small, sizeof(small)), 9);
    EXPECT_STREQ(small, "bin");
}

TEST(FileSets, ReadingAgainAppendsAndUninstallModeLooksUpNoSizes)
{
    Loaded loaded(Script);
    Installer& installer = loaded.installer;
    ASSERT_EQ(installer.parseFileSets(), 0);
    ASSERT_EQ(installer.parseFileSets(), 0);
    ASSERT_EQ(installer.getFileSets().count, 4);
    ASSERT_EQ(installer.getFiles().count, 8);
    // Set indexes go on from the sets already present: the second reading's "Core" is set 2 and
    // its "Docs" is set 3, so its files do not point back at the first reading's sets.
    EXPECT_EQ(installer.getFiles()[4].fileSet, 2);
    EXPECT_EQ(installer.getFiles()[7].fileSet, 3);

    Loaded uninstalling(Script);
    uninstalling.installer.setUninstallMode();
    ASSERT_EQ(uninstalling.installer.parseFileSets(), 0);
    ASSERT_EQ(uninstalling.installer.getFiles().count, 4);
    // Holds even for the three files that the payload does store, since nothing is looked up.
    for (const FileRecord& file : uninstalling.installer.getFiles()) EXPECT_EQ(file.size, 0) << file.alias;
    EXPECT_FALSE(uninstalling.log.has("Could not find info"));
}

TEST(FileSets, TheRecordsOfEverySetAreMadeInOneBlockOfTheirNumber)
{
    // Three sets of 200 entries: room for exactly 600 records, made once
    // (more than the 256 an installer starts with).
    std::string xml = "<QuerlGroupInstallation><Installation><FileSets>";
    for (int set = 0; set < 3; ++set) {
        xml += "<FileSet Name=\"Set" + std::to_string(set) + "\">";
        for (int entry = 0; entry < 200; ++entry)
            xml += "<FN Dest=\"[INSTALLDIR]\">f" + std::to_string(set) + "_" + std::to_string(entry) + ".txt</FN>";
        xml += "</FileSet>";
    }
    xml += "</FileSets></Installation></QuerlGroupInstallation>";
    Loaded loaded(xml);
    // None of the 600 names is in the payload; without this mode each would be looked up for its
    // size.
    loaded.installer.setUninstallMode();
    ASSERT_EQ(loaded.installer.parseFileSets(), 0);
    const GrowableArray<FileRecord>& files = loaded.installer.getFiles();
    ASSERT_EQ(files.count, 600);
    // Equal to the count, so the entries of all the sets were counted before the block was made; a
    // block for each set or growth in steps would not be bound to end at 600.
    EXPECT_EQ(files.capacity, 600);
    // The last entry of the first set leads, and the first entry of the last set ends the list.
    EXPECT_STREQ(files[0].alias, "f0_199.txt");
    EXPECT_STREQ(files[599].alias, "f2_0.txt");
}

TEST(FileSets, LongTextsAreCutToTheirFields)
{
    std::string name(300, 'n');
    std::string condition(600, 'c');
    std::string dest(2000, 'd');
    // Each text is longer than its field. The set stands directly under the root, without
    // Installation or FileSets around it, and is found all the same.
    std::string xml = "<QuerlGroupInstallation><FileSet Name=\"" + name + "\" Desc=\"" + std::string(1500, 'e') +
        "\" Condition=\"" + condition + "\"><FN Dest=\"" + dest + "\" Condition=\"" + condition + "\" Alias=\"" +
        std::string(400, 'a') + "\">x</FN></FileSet></QuerlGroupInstallation>";
    Loaded loaded(xml);
    ASSERT_EQ(loaded.installer.parseFileSets(), 0);
    ASSERT_EQ(loaded.installer.getFiles().count, 1);
    const FileSetRecord& set = loaded.installer.getFileSets()[0];
    // Overlong text is shortened and the record kept, not refused: 300 characters become 198 here,
    // and the other fields follow with their own limits.
    EXPECT_EQ(strlen(set.name), 198u);
    EXPECT_EQ(strlen(set.description), 1022u);
    EXPECT_EQ(strlen(set.condition), 510u);
    const FileRecord& file = loaded.installer.getFiles()[0];
    EXPECT_EQ(strlen(file.destination), 1558u);
    EXPECT_EQ(strlen(file.alias), 258u);
    EXPECT_EQ(strlen(file.condition), 510u);
}
