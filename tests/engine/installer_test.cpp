// The installer object: its own evaluator and variables, lookups out of
// range, init, ownership of the error list, the bounded setters, copyFile,
// the rewrite through a temporary copy, and the front-end interface's
// defaults and adapters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/Installer.h"
#include "engine/InstallerErrors.h"
#include "engine/InstallerUI.h"
#include "foundation/ConsoleOutput.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

TEST(InstallerObject, EachInstallerHasItsOwnEvaluatorAndVariables)
{
    // The front end reaches the installer's own evaluator and variables
    // through its interface, not the interface's null defaults.
    ScriptedPlatform installer;
    ScriptedPlatform other;
    InstallExchangeInfo* info = &installer;
    InstallExchangeInfo* otherInfo = &other;
    ASSERT_NE(info->getDiskSpaceEvaluator(), nullptr);
    ASSERT_NE(info->getVariableManager(), nullptr);
    EXPECT_NE(info->getDiskSpaceEvaluator(), otherInfo->getDiskSpaceEvaluator());
    EXPECT_NE(info->getVariableManager(), otherInfo->getVariableManager());
    // A value set through one installer's interface stays in that one.
    info->getVariableManager()->setValue("OWN_VALUE", "mine");
    char value[16] = "";
    EXPECT_EQ(installer.getVariableManager()->getVariable("OWN_VALUE", value, sizeof(value), nullptr), LookupStored);
    EXPECT_STREQ(value, "mine");
    EXPECT_EQ(otherInfo->getVariableManager()->getVariable("OWN_VALUE", value, sizeof(value), nullptr), LookupNotFound);
}

TEST(InstallerObject, LookupsOutsideTheirRangeGiveNothing)
{
    ScriptedPlatform installer;
    // -1 and the count lie just outside the range on either side. SlotShouldUninstall is a valid
    // slot that stays empty because no script has been read, and index 0 plays the same part for
    // the colours below.
    for (int32_t slot : {-1, int32_t(ControlVariableSlotCount), int32_t(SlotShouldUninstall)})
        EXPECT_STREQ(installer.getControlVariableName(slot), "") << slot;
    for (int32_t index : {-1, int32_t(ThemeColourCount), 0})
        EXPECT_EQ(installer.getThemeColour(index), UnsetColour) << index;
    EXPECT_EQ(installer.findEmbeddedInstallation(nullptr), -1);
    EXPECT_EQ(installer.findEmbeddedInstallation("absent"), -1);
}

TEST(InstallerObject, EmptyBaseDirectoryMeansTheProgramsOwnFolder)
{
    ScriptedPlatform installer;
    // No setBaseDirectory call comes first, so the base directory is still empty and the getter
    // falls back to the module's folder. A null buffer or a size of 0 gives 1, not a negative
    // code.
    char own[Installer::PathSize];
    ASSERT_TRUE(getProcessModuleDir(own, sizeof(own)));
    char buffer[Installer::PathSize];
    EXPECT_EQ(installer.getBaseDirectory(buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, own);
    EXPECT_EQ(installer.getBaseDirectory(nullptr, 10), 1);
    EXPECT_EQ(installer.getBaseDirectory(buffer, 0), 1);
}

TEST(InstallerObject, BaseDirectoryKeepsAtMost1559Characters)
{
    ScriptedPlatform installer;
    std::string longText(2000, 'd');
    EXPECT_EQ(installer.setBaseDirectory(longText.c_str()), 0);
    // The buffer is larger than the 2000 characters, so the cut to 1559 happens when the directory
    // is stored and not when it is read.
    char buffer[4000];
    EXPECT_EQ(installer.getBaseDirectory(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::string(buffer), longText.substr(0, 1559));
    // Null is refused with 1 and leaves the stored directory alone: the next read still finds the
    // old text, four characters and a terminator in five bytes.
    EXPECT_EQ(installer.setBaseDirectory(nullptr), 1);
    char small[5];
    installer.getBaseDirectory(small, sizeof(small));
    EXPECT_STREQ(small, "dddd");
}

TEST(InstallerObject, ErrorListOwnershipPassesToTheCaller)
{
    // Declared outside the block so that it outlives the installer, which uses the list but must
    // not delete it. The final count of 1 shows that setErrorList does not carry the old list's
    // lines over.
    FixedStringList mine;
    {
        ScriptedPlatform installer;
        installer.getErrorList()->add("own list line");
        installer.setErrorList(&mine);  // the installer's own list is deleted here, once
        EXPECT_EQ(installer.getErrorList(), &mine);
        installer.getErrorList()->add("caller's line");
        installer.setErrorList(&mine);  // the same list again: still the caller's
    }                                   // the caller's list survives the installer
    ASSERT_EQ(mine.count(), 1);
    EXPECT_STREQ(mine.text(0), "caller's line");
    mine.release();
}

TEST(InstallerObject, InitOnAFileWithoutPayloadWrapsTheReadersError)
{
    ScratchFolder folder;
    // The file is longer than the offset of 100, so init fails on the content found there, not on
    // a position past the end.
    std::string path = folder.write("plain.exe", std::string(4096, 'x'));
    ScriptedPlatform installer;
    ErrorChain error;
    installer.init(&error, path.c_str(), 100, InitMakeBackups);
    ASSERT_FALSE(error.isEmpty());
    EXPECT_EQ(error.code(), -1);
    // The newest link is init's own, and the error from below hangs under it as the cause. The
    // path and the offset are kept even though the opening failed.
    EXPECT_STREQ(error.head()->method, "Installer::init");
    EXPECT_STREQ(error.head()->message, "Failed to initialize decompression.");
    ASSERT_NE(error.head()->cause, nullptr);
    EXPECT_STREQ(installer.getPayloadPath(), path.c_str());
    EXPECT_EQ(installer.getPayloadOffset(), 100);
}

TEST(InstallerObject, InitInUninstallModeLeavesThePayloadReaderUntouched)
{
    ScriptedPlatform installer;
    ErrorChain error;
    // In this mode the path names an action log, so it is not stored as the payload path. The file
    // does not exist, which gives the error, but the uninstall flag is set all the same.
    installer.init(&error, "no-such-action.log", 0, InitUninstall);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(installer.isUninstallMode());
    EXPECT_STREQ(installer.getPayloadPath(), "");
    EXPECT_TRUE(installer.getPayload().getPath().isEmpty());
}

TEST(InstallerObject, CopyFileCopiesEveryByteAndFailsWithoutATarget)
{
    ScratchFolder folder;
    std::string bytes;
    // 7 has no factor in common with 256, so i * 7 runs through all 256 byte values in 256 steps;
    // 5000 bytes cover each at least 19 times.
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));  // CR, LF, ^Z included
    std::string source = folder.write("source.bin", bytes);
    ScriptedPlatform installer;
    std::string target = folder.path("copy.bin");
    EXPECT_TRUE(installer.copyFile(source.c_str(), target.c_str()));
    EXPECT_EQ(ScratchFolder::read(target), bytes);

    std::string unreachable = folder.path("missing-folder/copy.bin");
    EXPECT_FALSE(installer.copyFile(source.c_str(), unreachable.c_str()));
    EXPECT_FALSE(ScratchFolder::exists(unreachable));
    EXPECT_FALSE(installer.copyFile(folder.path("nothing.bin").c_str(), target.c_str()));
    EXPECT_FALSE(installer.copyFile(nullptr, target.c_str()));
}

TEST(TempFileRewriteTest, ACommittedRewriteReplacesTheFileAndDropsTheCopy)
{
    ScratchFolder folder;
    std::string path = folder.write("config.txt", "one\ntwo\n");
    ScriptedPlatform installer;
    std::string copy;
    {
        // The inner block ends this object's life: the files are checked after the destructor has
        // run, and the copy's name is saved first because the object is gone by then.
        TempFileRewrite rewrite(&installer, path.c_str());
        ASSERT_TRUE(rewrite.copied);
        ASSERT_NE(rewrite.readStream, nullptr);
        ASSERT_NE(rewrite.writeStream, nullptr);
        copy = rewrite.tempPath;
        char line[64];
        while (fgets(line, sizeof(line), rewrite.readStream) != nullptr) {
            fputs(line, rewrite.writeStream);
            if (std::string(line) == "one\n") fputs("inserted\n", rewrite.writeStream);
        }
        EXPECT_TRUE(rewrite.commit());
    }
    EXPECT_EQ(ScratchFolder::read(path).find("one"), 0u);
    EXPECT_NE(ScratchFolder::read(path).find("inserted"), std::string::npos);
    EXPECT_FALSE(ScratchFolder::exists(copy));
}

TEST(TempFileRewriteTest, AnUncommittedRewriteGivesTheOriginalBack)
{
    ScratchFolder folder;
    // Windows text mode would change the CR LF pairs and stop reading at 0x1a, so giving the
    // original back has to work on raw bytes. The space after \x1a matters too: a hex escape takes
    // in every hex digit that follows, such as the a of "and".
    const std::string original = "keep\r\nthese\r\nbytes\x1a and what follows";
    std::string path = folder.write("data.ini", original);
    ScriptedPlatform installer;
    std::string copy;
    {
        // Leaving the block without commit() is what marks the rewrite as failed. The destructor
        // then restores the file and removes the copy, so an early return needs no clean-up of its
        // own.
        TempFileRewrite rewrite(&installer, path.c_str());
        ASSERT_NE(rewrite.writeStream, nullptr);
        copy = rewrite.tempPath;
        fputs("half a ne", rewrite.writeStream);  // the rewrite fails here
    }
    EXPECT_EQ(ScratchFolder::read(path), original);
    EXPECT_FALSE(ScratchFolder::exists(copy));
}

TEST(TempFileRewriteTest, WithoutATemporaryNameTheFileIsLeftAlone)
{
    ScratchFolder folder;
    std::string path = folder.write("data.txt", "untouched");
    ScriptedPlatform installer;
    installer.tempFilesFail = true;
    {
        TempFileRewrite rewrite(&installer, path.c_str());
        // With no copy to go back to, neither stream is opened, the original stays as it was, and
        // commit() refuses.
        EXPECT_FALSE(rewrite.copied);
        EXPECT_EQ(rewrite.readStream, nullptr);
        EXPECT_EQ(rewrite.writeStream, nullptr);
        EXPECT_FALSE(rewrite.commit());
    }
    EXPECT_EQ(ScratchFolder::read(path), "untouched");

    installer.tempFilesFail = false;
    // Temporary names work again, so here it is the absent source that fails the rewrite. No empty
    // file may appear in its place.
    TempFileRewrite missing(&installer, folder.path("absent.txt").c_str());
    EXPECT_FALSE(missing.copied);
    EXPECT_EQ(missing.writeStream, nullptr);
    EXPECT_FALSE(ScratchFolder::exists(folder.path("absent.txt")));
}

TEST(InstallerObject, EngineDefaultsOfTheSystemOperations)
{
    // A subclass that overrides only what the engine leaves abstract.
    struct Bare : ScriptedPlatform {
        int32_t callDefaultUninstallIntegrated() { return Installer::uninstallIntegrated(nullptr, "a", nullptr, true); }
    } installer;
    EXPECT_EQ(installer.callDefaultUninstallIntegrated(), -1);
    // The Installer:: prefix turns virtual dispatch off, so the engine's own default answers and
    // not an override in ScriptedPlatform. The queries default to false or 0, while uninstalling
    // and unregistering default to true and registering reports no error.
    EXPECT_FALSE(installer.Installer::openHelp());
    EXPECT_FALSE(installer.Installer::isApplicationRegistered("x", 0));
    EXPECT_EQ(installer.Installer::findRegisteredApplications(nullptr, nullptr, "p", 0), 0);
    EXPECT_TRUE(installer.Installer::uninstallApplication("x", 0, nullptr, nullptr));
    EXPECT_TRUE(installer.Installer::unregisterApplication("x"));
    char buffer[8] = "x";
    EXPECT_FALSE(installer.Installer::getAppInstallLog("x", buffer, sizeof(buffer)));
    ErrorChain error;
    EXPECT_TRUE(installer.Installer::registerApplication(&error)->isEmpty());
    // The text-file modification is not part of this build: it reports an error.
    EXPECT_FALSE(installer.Installer::modifyFile("t", "m", 1, buffer, sizeof(buffer), nullptr));

    InstallExchangeInfo* info = &installer;
    AliasData data;
    ErrorChain aliasError;
    // The same prefix, now for the interface's defaults: this GetAliasData reports an error in
    // every case that reaches it here, whereas the installer's own version looks the alias up.
    EXPECT_FALSE(info->InstallExchangeInfo::GetAliasData(&aliasError, "a", &data)->isEmpty());
    EXPECT_STREQ(aliasError.head()->message, "Not implemented");
    EXPECT_EQ(info->InstallExchangeInfo::getTaskCount(0), -1);
    DialogColours colours = info->InstallExchangeInfo::getDialogColours(0, 0);
    EXPECT_EQ(colours.background, UnsetColour);
    EXPECT_EQ(colours.foreground, UnsetColour);

    // A new installer: backups on, an empty error list of its own, no theme.
    EXPECT_EQ(installer.getInitFlags(), uint8_t(InitMakeBackups));
    ASSERT_NE(installer.getErrorList(), nullptr);
    EXPECT_EQ(installer.getErrorList()->count(), 0);
    EXPECT_FALSE(installer.hasCustomColours());
    // Both edges of the table, inside and outside: without a theme a valid index gives UnsetColour
    // just like an invalid one.
    for (int32_t index : {-1, 0, ThemeColourCount - 1, ThemeColourCount})
        EXPECT_EQ(installer.getThemeColour(index), UnsetColour) << index;
}

TEST(InstallerErrors, TextIsCutAt4095CharactersAndCopiedWhole)
{
    // A text that is too long is cut, not refused. With its terminator the kept part takes 4096
    // bytes.
    std::string longText(5000, 'e');
    InstallerError error("%s", longText.c_str());
    EXPECT_EQ(std::string(error.what()), longText.substr(0, 4095));
    NonFatalError warning("disk %d", 3);
    GenericError copy(warning);
    EXPECT_STREQ(copy.what(), "disk 3");
}

// A front end that keeps every default of the interface.
struct MinimalUI : RecordingUI {
    // The name goes back to the interface's default, "Unknown", while log lines still go to
    // RecordingUI so that the sink's output can be checked.
    const char* getName() override { return InstallerUI::getName(); }
    int32_t appendLogLine(const char* text, bool flush) override { return RecordingUI::appendLogLine(text, flush); }
};

TEST(InstallerUIDefaults, DefaultsAndAdaptersBehaveAsDocumented)
{
    MinimalUI ui;
    // The InstallerUI:: prefix bypasses overrides, so the defaults themselves answer: -1 for
    // progress and an empty chain for the exit confirmation.
    EXPECT_EQ(ui.InstallerUI::beginProgress(), -1);
    EXPECT_EQ(ui.InstallerUI::endProgress(), -1);
    EXPECT_STREQ(ui.getName(), "Unknown");
    ErrorChain error;
    EXPECT_TRUE(ui.InstallerUI::setExitConfirmationDialog(&error)->isEmpty());
    EXPECT_TRUE(ui.InstallerUI::returnFromExitConfirmation(&error)->isEmpty());

    FrontEndLogSink sink(&ui);
    sink.appendLogLine(nullptr, true);  // only flushes: no line
    sink.appendLogLine("one line", false);
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"one line"});
    FrontEndMessageSink messages(&ui);
    // The null second argument reaches the front end as null; the sink puts no text in its place.
    messages.showMessage("usage", nullptr, 0, 0);
    EXPECT_EQ(ui.callsOf("showMessage"), std::vector<std::string>{"showMessage(usage, <null>, 0, 0)"});

    FrontEndLogSink nowhere(nullptr);
    nowhere.appendLogLine("dropped", true);  // no front end: nothing, no crash
}

}  // namespace
