// The installation script out of a real payload, the steps of the
// initialisation pass, and what the script states about the product.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Installer.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

using namespace ArchiveBuilder;

namespace {

// packedFile writes exactly this many noise bytes first, and init gets the same number as the
// payload's offset, so the two must stay equal.
const int64_t ImageSize = 2048;  // the payload starts behind a fake program image

// The script is read from the source tree. Several tests assert values out of it, such as the four
// dialogs, version 4.2.17 and the ProgressBarVersion of "two", so an edit to install.xml has to be
// matched by their expectations.
std::string fixtureScript()
{
    return ScratchFolder::read(std::string(TEST_SOURCE_DIR) + "/engine/data/install.xml");
}

// A payload file whose head blob holds the given entries.
std::string packedFile(const ScratchFolder& folder, const std::vector<Entry>& head)
{
    PayloadParts parts;
    parts.headBlob = plainBlob(head);
    parts.headCount = static_cast<uint32_t>(head.size());
    return folder.write("product.exe", noiseBytes(ImageSize, 3) + payload(parts));
}

// Bundles an installer with the log and the error chain that its calls report into. The installer
// is given the address of the log member, so an object of this type must stay where it was built.
// The loops over cases build a new one per round, which keeps a parsed script or a variable from
// leaking into the next case.
struct LoadedInstaller {
    ScriptedPlatform installer;
    CapturingLog log;
    ErrorChain error;

    LoadedInstaller() { installer.setLog(&log, 4); }

    // Opens the payload and parses its install.xml.
    ErrorChain& init(const std::string& path)
    {
        installer.init(&error, path.c_str(), ImageSize, InitMakeBackups);
        return error;
    }
    // The script from text, as init would leave it.
    void parse(const std::string& xml)
    {
        // A fatal assertion inside a helper returns from the helper alone: after a failed parse
        // the calling test is marked as failed but goes on running.
        ASSERT_TRUE(installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
    }
    // Works for the getters that fill a buffer and return a status, since they share one
    // signature. Without a result pointer the status is dropped. The text is returned as a
    // std::string, so it stays valid after the local buffer is gone.
    std::string text(int32_t (Installer::*getter)(char*, int32_t), int32_t* result = nullptr)
    {
        char buffer[2048];
        int32_t r = (installer.*getter)(buffer, sizeof(buffer));
        if (result != nullptr) *result = r;
        return buffer;
    }
};

TEST(InstallationScript, InitOpensThePayloadAndParsesInstallXml)
{
    ScratchFolder folder;
    std::string path = packedFile(folder, {fileEntry("install.xml", fixtureScript()), fileEntry("splash.png", "PNG!")});
    LoadedInstaller loaded;
    ASSERT_TRUE(loaded.init(path).isEmpty()) << ErrorChain::toString(&loaded.error).textOrEmpty();
    EXPECT_GT(loaded.installer.getScript().GetCount(), 50);
    EXPECT_TRUE(loaded.log.has("Decompressing installation file"));
    EXPECT_TRUE(loaded.log.has("Parsing installation file"));
    EXPECT_EQ(loaded.text(&Installer::getFullName), "Harbour Survey");

    // Parsed once: a second call keeps the document.
    int32_t nodes = loaded.installer.getScript().GetCount();
    EXPECT_TRUE(loaded.installer.unpackAndParseXML(&loaded.error)->isEmpty());
    EXPECT_EQ(loaded.installer.getScript().GetCount(), nodes);

    // The splash image comes out of the head blob, for a graphical front end only.
    RecordingUI console(0);
    loaded.installer.showSplashScreen(&console);
    EXPECT_TRUE(console.calls().empty());
    RecordingUI graphical(1);
    loaded.installer.showSplashScreen(&graphical);
    // The four bytes "PNG!" are no real image, so the size of 400 by 240 cannot have been read
    // from them. The data reaches the front end as it was packed.
    EXPECT_EQ(graphical.callsOf("showSplashScreen"), std::vector<std::string>{"showSplashScreen(400, 240)"});
    EXPECT_EQ(graphical.splashBytes, "PNG!");
}

// Each case goes through two entry points: init, which must report an error and leave no nodes
// behind, and then loadInstallationScript on the same installer, which must meet the failure
// again, return a negative code and log it.
TEST(InstallationScript, BrokenScriptsFailTheParseStepWithANegativeCode)
{
    struct Case {
        const char* name;
        std::vector<Entry> head;
        const char* message;  // of the newest link
    };
    // "two roots" is the subtle case: <a/> and <b/> are each well formed, and the document is
    // refused because XML allows a single root element.
    const std::vector<Case> cases = {
        {"no install.xml", {fileEntry("readme.txt", "hello")}, nullptr},
        {"empty install.xml", {fileEntry("install.xml", "")}, nullptr},
        {"not XML", {fileEntry("install.xml", "this is <not xml")}, "Failed parsing the installation file!"},
        {"two roots", {fileEntry("install.xml", "<a/><b/>")}, "Failed parsing the installation file!"},
        {"unclosed",
         {fileEntry("install.xml", "<QuerlGroupInstallation><ProductDesc>")},
         "Failed parsing the installation file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::string path = packedFile(folder, c.head);
        LoadedInstaller loaded;
        // init opens the archive's head only and then parses.
        ErrorChain& error = loaded.init(path);
        ASSERT_FALSE(error.isEmpty());
        if (c.message != nullptr) {
            EXPECT_STREQ(error.head()->message, c.message);
        }
        EXPECT_EQ(loaded.installer.getScript().GetCount(), 0);

        RecordingUI ui;
        int32_t result = loaded.installer.loadInstallationScript(&ui);
        EXPECT_LT(result, 0);
        EXPECT_TRUE(loaded.log.has("ERROR: Failed parsing the XML installation file: "));
    }
}

// Both inputs test size: the deep one could exhaust the stack of a reader that recursed without a
// limit, the huge one could overrun a reader or getter with fixed buffers.
TEST(InstallationScript, DeeplyNestedOrHugeScriptsDoNotCrashTheReader)
{
    std::string deep;
    // The tags are not closed, so this text is invalid at any depth; what counts is that the
    // reader returns an error instead of crashing.
    for (int i = 0; i < 20000; ++i) deep += "<d>";
    std::string huge = "<QuerlGroupInstallation><ProductDesc><Fullname Extra=\"" + std::string(1 << 20, 'a') + "\">" +
        std::string(300000, 'n') + "</Fullname></ProductDesc></QuerlGroupInstallation>";
    const struct {
        const char* what;
        const std::string& xml;
        bool parses;
        std::string name;  // what getFullName gives in a 200-byte buffer
    } cases[] = {
        {"20000 levels", deep, false, ""},
        {"a megabyte attribute and a long name", huge, true, std::string(199, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        LoadedInstaller loaded;
        EXPECT_EQ(loaded.init(packedFile(folder, {fileEntry("install.xml", c.xml)})).isEmpty(), c.parses)
            << ErrorChain::toString(&loaded.error).textOrEmpty();
        char name[200];
        // Filled with x so that the failed case proves something: with no document, the getter
        // still has to write an empty, terminated string. In the huge case the 300000 characters
        // are cut to 199, which leaves the last of the 200 bytes for the terminator.
        std::memset(name, 'x', sizeof(name));
        loaded.installer.getFullName(name, sizeof(name));  // cut to the buffer
        EXPECT_EQ(std::string(name), c.name);
    }
}

TEST(InstallationScript, StepsOfThePassOnARealisticScript)
{
    LoadedInstaller loaded;
    // No payload is opened here. StepParse still returns 0, because the document is already loaded
    // and is kept.
    loaded.parse(fixtureScript());
    loaded.installer.setUiKind(UiKindGraphical);
    RecordingUI ui(1);
    Installer& installer = loaded.installer;
    // Run one at a time, so that a failure names its step; loadInstallationScript gives one result
    // for the whole pass. StepPreviousInstallations is left out and run by itself below.
    for (Installer::ScriptStep step :
         {Installer::StepParse, Installer::StepLogVariables, Installer::StepProductDescription,
          Installer::StepDiskSpaceInfo, Installer::StepFileSets, Installer::StepColourThemes,
          Installer::StepUiConfiguration, Installer::StepDialogs, Installer::StepControlVariables,
          Installer::StepExcludedVariables, Installer::StepApplyColourTheme}) {
        EXPECT_EQ(installer.runScriptStep(step, &ui), 0) << "step " << step;
    }
    EXPECT_EQ(installer.getDialogCount(), 4);
    EXPECT_STREQ(installer.getControlVariableName(SlotShouldUninstall), "SHOULD_UNINSTALL");
    // A slot that has no name gives an empty string, not null.
    EXPECT_STREQ(installer.getControlVariableName(SlotLegacyInstallation), "");
    EXPECT_TRUE(installer.hasCustomColours());
    EXPECT_EQ(installer.getUiConfiguration()->frameless, 1);
    // A malformed integer costs a warning, not the pass: every step above returned 0.
    EXPECT_TRUE(loaded.log.has("WARNING: Failed parsing value of ProgressBarVersion (integer expected, got: two)"));
    for (const char* message : {"Getting product description", "Getting GUI colour theme info", "Getting UI dialogs",
                                "Getting control variables names", "Initializing GUI colour theme"}) {
        EXPECT_TRUE(loaded.log.has(message)) << message;
    }
    // PreviousInstallationCheck is "0": the previous-installation step does not run.
    EXPECT_EQ(installer.runScriptStep(Installer::StepPreviousInstallations, &ui), 0);
    // A step that ran could return 0 as well, so the missing platform call is what proves that it
    // was skipped.
    EXPECT_TRUE(loaded.installer.callsOf("countPublisherApplications").empty());

    // The whole pass, on a fresh installer.
    LoadedInstaller whole;
    whole.parse(fixtureScript());
    whole.installer.setUiKind(UiKindGraphical);
    EXPECT_EQ(whole.installer.loadInstallationScript(&ui), 0);
    EXPECT_EQ(whole.installer.getDialogCount(), 4);
    EXPECT_TRUE(whole.log.has("Initializing default values"));
    char value[Installer::PathSize];
    whole.installer.getVariableManager()->getValue("SHORTCUT_DIR", value, sizeof(value));
    EXPECT_STREQ(value, "C:\\Program Files\\Harbour Survey\\links");
}

TEST(InstallationScript, PassStopsAtTheFirstFailingStep)
{
    LoadedInstaller noProduct;
    // Dialogs is present so that the log check means something: a pass that went on after the
    // missing ProductDesc would reach the dialogs and log "Getting UI dialogs".
    noProduct.parse("<QuerlGroupInstallation><Dialogs/></QuerlGroupInstallation>");
    RecordingUI ui;
    EXPECT_EQ(noProduct.installer.loadInstallationScript(&ui), -1);
    EXPECT_TRUE(noProduct.log.has("Getting product description"));
    EXPECT_FALSE(noProduct.log.has("Getting UI dialogs"));

    LoadedInstaller noControls;
    noControls.parse("<QuerlGroupInstallation><ProductDesc/><Dialogs><Welcome/></Dialogs></QuerlGroupInstallation>");
    // Run as single steps: a script without control variable names costs a warning and the step
    // still returns 0, unlike a missing ProductDesc, which stops the pass.
    EXPECT_EQ(noControls.installer.runScriptStep(Installer::StepDialogs, &ui), 0);
    EXPECT_EQ(noControls.installer.runScriptStep(Installer::StepControlVariables, &ui), 0);
    EXPECT_TRUE(noControls.log.has("WARNING: There are no control variable names provided in the installation xml!"));

    // The file sets are read; the pass still stops at the missing dialogs.
    LoadedInstaller withFiles;
    withFiles.parse("<QuerlGroupInstallation><ProductDesc/><FileSet Name=\"a\"/></QuerlGroupInstallation>");
    EXPECT_EQ(withFiles.installer.runScriptStep(Installer::StepFileSets, &ui), 0);
    EXPECT_EQ(withFiles.installer.getFileSets().count, 1);
    EXPECT_LT(withFiles.installer.loadInstallationScript(&ui), 0);

    LoadedInstaller previous;
    // This script has no PreviousInstallationCheck of "0", so the detection step does run.
    // InstallationsCount names the variable that receives the number found, here COUNT.
    previous.parse("<QuerlGroupInstallation><ProductDesc/><InstallerControlVariables>"
                   "<InstallationsCount>COUNT</InstallationsCount></InstallerControlVariables>"
                   "</QuerlGroupInstallation>");
    previous.installer.results["countPublisherApplications"] = 3;
    // Has to come before the detection step: it takes the name COUNT from the script, and
    // detection then stores the scripted 3 under that name, which is read back as the text "3".
    previous.installer.runScriptStep(Installer::StepControlVariables, &ui);
    // Detection only logs what it cannot find out (here: the product's name).
    EXPECT_EQ(previous.installer.runScriptStep(Installer::StepPreviousInstallations, &ui), 0);
    EXPECT_TRUE(previous.log.has("QuerlGroup installations found: 3"));
    char count[8];
    previous.installer.getVariableManager()->getValue("COUNT", count, sizeof(count));
    EXPECT_STREQ(count, "3");
}

TEST(ProductDescription, GettersReadTheScriptWithOrWithoutDesc)
{
    LoadedInstaller loaded;
    loaded.parse(fixtureScript());
    // No pass has run, so the variables used in the script's texts are set by hand. PRODUCT turns
    // the title into "Harbour Setup", and INSTALLDIR leads to "C:\Apps\Harbour\install.log".
    loaded.installer.getVariableManager()->setValue("PRODUCT", "Harbour");
    loaded.installer.getVariableManager()->setValue("INSTALLDIR", "C:\\Apps\\Harbour");
    int32_t r = 0;
    EXPECT_EQ(loaded.text(&Installer::getTitle, &r), "Harbour Setup");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(loaded.text(&Installer::getFullVersion), "4.2.17");
    EXPECT_EQ(loaded.text(&Installer::getMajorVersion), "4");
    EXPECT_EQ(loaded.text(&Installer::getWebsite), "https://example.invalid/harbour");
    EXPECT_EQ(loaded.text(&Installer::getSupportEmail), "support@example.invalid");
    EXPECT_EQ(loaded.text(&Installer::getInstallHelpUrl), "https://example.invalid/harbour/help");
    EXPECT_EQ(loaded.text(&Installer::getInstallLogFile), "C:\\Apps\\Harbour\\install.log");
    EXPECT_EQ(loaded.text(&Installer::getUninstallCmd), "C:\\Apps\\Harbour\\uninstall.exe");

    // Starts at a value that is neither 0 nor 1, so the 0 for StateBusy and the 1 for
    // StateSpecialOperation must both have been written by the call.
    int32_t skip = -5;
    EXPECT_STREQ(loaded.installer.getAbortMessage(StateBusy, &skip).textOrEmpty(),
                 "Please wait until Harbour finishes this step.");
    EXPECT_EQ(skip, 0);
    EXPECT_STREQ(loaded.installer.getAbortMessage(StateSpecialOperation, &skip).textOrEmpty(),
                 "The installation cannot be stopped now.");
    EXPECT_EQ(skip, 1);
    EXPECT_STREQ(loaded.installer.getAbortMessage(StateIdle, &skip).textOrEmpty(),
                 "Do you want to cancel the installation of Harbour?");

    // Where there is no setting to return, c_str() is null, and an empty name is treated the same
    // way. Callers have to test for null or go through textOrEmpty().
    EXPECT_TRUE(loaded.installer.getGlobalSetting("CreateConfigFile").c_str() == nullptr);
    EXPECT_STREQ(loaded.installer.getGlobalSetting("PreviousInstallationCheck").textOrEmpty(), "0");
    EXPECT_TRUE(loaded.installer.getGlobalSetting("").c_str() == nullptr);
}

TEST(ProductDescription, TitleAndVersionFallBacks)
{
    struct Case {
        const char* productDesc;
        const char* title;
        int32_t result;
        const char* version;
    };
    // A Title element is enough by itself. Without one, Fullname and the version are joined, so
    // Tool, 3 and 1 give "Tool - ver. 3.1". With neither a Title nor a Fullname the text is
    // "Unknown title" and the result -1. An empty MinestVersion adds nothing, not even a dot, and
    // a reference to an unset variable stays in the text as written.
    const std::vector<Case> cases = {
        // Without MinorVersion there is no version: the title is the name alone.
        {"<Fullname>Tool</Fullname><MajorVersion>3</MajorVersion>", "Tool", 0, ""},
        {"<Fullname>Tool</Fullname><MajorVersion>3</MajorVersion><MinorVersion>1</MinorVersion>", "Tool - ver. 3.1", 0,
         "3.1"},
        {"<Fullname>Tool</Fullname><MajorVersion>3</MajorVersion><MinorVersion>1</MinorVersion>"
         "<MinestVersion></MinestVersion>",
         "Tool - ver. 3.1", 0, "3.1"},
        {"<MajorVersion>3</MajorVersion>", "Unknown title", -1, ""},
        {"<Title>[UNSET_VARIABLE] Setup</Title>", "[UNSET_VARIABLE] Setup", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productDesc);
        // ProductDesc may stand directly under the root or inside a Desc element; every case must
        // read the same in both layouts.
        for (bool wrapped : {false, true}) {
            std::string desc = std::string("<ProductDesc>") + c.productDesc + "</ProductDesc>";
            if (wrapped) desc = "<Desc>" + desc + "</Desc>";
            LoadedInstaller loaded;
            loaded.parse("<QuerlGroupInstallation>" + desc + "</QuerlGroupInstallation>");
            // 99 is neither of the expected results, 0 and -1, so a getter that left r alone would
            // be caught.
            int32_t r = 99;
            EXPECT_EQ(loaded.text(&Installer::getTitle, &r), c.title);
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(loaded.text(&Installer::getFullVersion), c.version);
        }
    }
}

TEST(ProductDescription, FileSetDestinationAndAliases)
{
    LoadedInstaller loaded;
    // The search covers more than the first file set: "docs" has no matching alias, so it has to
    // go on to "main". There the later "tool", which differs in case alone, must not win over
    // "Tool".
    loaded.parse("<QuerlGroupInstallation><ProductDesc/>"
                 "<FileSet Name=\"docs\"><FN Alias=\"other\" Dest=\"x\">a.txt</FN></FileSet>"
                 "<FileSet Name=\"main\"><FN Alias=\"Tool\" Dest=\"[DIR]/\">bin/sub\\tool.exe</FN>"
                 "<FN Alias=\"tool\" Dest=\"wrong\">no.exe</FN><FN Alias=\"nodest\">n.exe</FN></FileSet>"
                 "</QuerlGroupInstallation>");
    loaded.installer.getVariableManager()->setValue("DIR", "C:\\Program Files\\Harbour");
    char buffer[Installer::PathSize];
    EXPECT_EQ(loaded.installer.getFileSetDest("Tool", buffer, sizeof(buffer)), 0);
    // The folder part of the source, bin/sub\, is dropped although it mixes both separators, [DIR]
    // is replaced, and the slash that ends Dest becomes a backslash before "tool.exe" is added.
    EXPECT_STREQ(buffer, "C:\\Program Files\\Harbour\\tool.exe");
    EXPECT_EQ(loaded.installer.getFileSetDest("nodest", buffer, sizeof(buffer)), -1);
    EXPECT_EQ(loaded.installer.getFileSetDest("missing", buffer, sizeof(buffer)), -1);
    EXPECT_EQ(loaded.installer.getFileSetDest(nullptr, buffer, sizeof(buffer)), -1);
    // Eight bytes hold the seven characters C:\Prog and the terminator. The cut path still returns
    // 0, so the result does not tell a caller that the buffer was too short.
    char small[8];
    EXPECT_EQ(loaded.installer.getFileSetDest("Tool", small, sizeof(small)), 0);
    EXPECT_STREQ(small, "C:\\Prog");
}

TEST(ProductDescription, AliasDataFromTheOwnPayload)
{
    ScratchFolder folder;
    std::string path = packedFile(folder,
                                  {fileEntry("install.xml",
                                             "<QuerlGroupInstallation><ProductDesc/>"
                                             "</QuerlGroupInstallation>"),
                                   fileEntry("tools/readme", "read me"), fileEntry("nosuch/readme", "whole alias")});
    LoadedInstaller loaded;
    ASSERT_TRUE(loaded.init(path).isEmpty());
    AliasData data;
    ErrorChain error;
    // "nosuch" names no embedded installation: the whole alias is looked up.
    ASSERT_TRUE(loaded.installer.GetAliasData(&error, "nosuch/readme", &data)->isEmpty());
    EXPECT_EQ(std::string(data.data, static_cast<size_t>(data.size)), "whole alias");
    EXPECT_FALSE(loaded.installer.GetAliasData(&error, "absent", &data)->isEmpty());

    RecordingUI graphical(1);
    loaded.installer.showSplashScreen(&graphical);  // no SplashScreen element: nothing
    EXPECT_TRUE(graphical.calls().empty());
}

TEST(ProductDescription, SplashScreenWarnings)
{
    ScratchFolder folder;
    const std::string script =
        "<QuerlGroupInstallation><ProductDesc/><Installation><SplashScreen width=\"0\" height=\"10\">"
        "splash.png</SplashScreen></Installation></QuerlGroupInstallation>";
    LoadedInstaller sized;
    ASSERT_TRUE(
        sized.init(packedFile(folder, {fileEntry("install.xml", script), fileEntry("splash.png", "P")})).isEmpty());
    RecordingUI ui(1);
    sized.installer.showSplashScreen(&ui);
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_TRUE(sized.log.has("WARNING: SplashScreen dimensions are invalid or not specified."));

    ScratchFolder other;
    LoadedInstaller missing;
    // The width is still 0 in this script, yet the log names the missing image: the bad size does
    // not keep the data from being looked up.
    ASSERT_TRUE(missing.init(packedFile(other, {fileEntry("install.xml", script)})).isEmpty());
    missing.installer.showSplashScreen(&ui);
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_TRUE(missing.log.has("WARNING: SplashScreen specified but splash image data was not found or is empty: "
                                "alias=splash.png, size=0"));
}

TEST(ProductDescription, AnotherProductsScriptIsReadThroughItsActionLogAndCached)
{
    ScratchFolder folder;
    std::string kept = folder.write("kept/install.xml",
                                    "<QuerlGroupInstallation><ProductDesc><Fullname>Older Tool</Fullname>"
                                    "</ProductDesc></QuerlGroupInstallation>");
    // The first line of the action log is the path of the product's kept install.xml. The blank,
    // tab and line end after it must be stripped for the file to be found, and the second line is
    // not part of the path.
    std::string actionLog = folder.write("install.log", kept + " \t\r\nsecond line\r\n");
    ScriptedPlatform installer;
    installer.appInstallLogs["Older Tool"] = actionLog;
    RefString text("stale");
    ErrorChain error;
    // The path asks for a Desc element that the kept script does not have. The lookup accepts both
    // layouts, so Fullname is still found.
    ASSERT_TRUE(
        installer.getAppXMLData(&error, "Older Tool", "QuerlGroupInstallation/Desc/ProductDesc/Fullname", &text)
            ->isEmpty())
        << ErrorChain::toString(&error).textOrEmpty();
    EXPECT_STREQ(text.textOrEmpty(), "Older Tool");

    // Cached: the product's files are not needed again.
    std::filesystem::remove(std::filesystem::u8path(actionLog));
    ASSERT_TRUE(
        installer.getAppXMLData(&error, "Older Tool", "QuerlGroupInstallation/ProductDesc/Fullname", &text)->isEmpty());
    EXPECT_STREQ(text.textOrEmpty(), "Older Tool");
    // One call after two lookups: the second was answered without asking the platform for the log
    // again.
    EXPECT_EQ(installer.callsOf("getAppInstallLog").size(), 1u);
    EXPECT_FALSE(installer.getAppXMLData(&error, "Older Tool", "ProductDesc/Nothing", &text)->isEmpty());
    EXPECT_STREQ(error.head()->message,
                 "Could not find the requested data in the installation XML file (ProductDesc/Nothing)");

    // No registration: an empty success.
    EXPECT_TRUE(installer.getAppXMLData(&error, "Unknown", "ProductDesc/Fullname", &text)->isEmpty());
    EXPECT_TRUE(text.isEmpty());

    // A registration whose action log is gone.
    installer.appInstallLogs["Gone"] = folder.path("gone.log");
    EXPECT_FALSE(installer.getAppXMLData(&error, "Gone", "ProductDesc/Fullname", &text)->isEmpty());
    // The start of the message is enough here, because the path in it changes with the scratch
    // folder.
    EXPECT_NE(std::string(error.head()->message).find("Failed opening "), std::string::npos);
}

}  // namespace
