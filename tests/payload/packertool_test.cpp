/*
 * Runs the packer's command line and compares the exit status, both output streams and the files
 * it leaves behind. Each test but the last starts its commands through run(), which hands the
 * arguments to runPackerTool and gets back a ToolRun with the code and the text of both streams.
 * The packing tests build their inputs in a ScratchFolder, pack an installer and feed that same
 * file to later list or verify commands, so those checks depend on the earlier pack having
 * succeeded. The last test goes past the command line and calls the override rule parser directly.
 */
#include "tools/packer/PackerTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "payload/CommandLineOverride.h"
#include "payload/DecompressManager.h"
#include "tests/payload/PackTestSupport.h"
#include "tests/payload/PackerToolRun.h"

using namespace PackTest;

namespace {

ToolRun run(const std::vector<std::string>& args)
{
    return runPackerTool(args);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(PackerTool, UsageAndExitCodes)
{
    // One command line and what it must give. The text need only occur somewhere in the chosen
    // stream, so a row can pin a short phrase or a whole message with its line ends.
    struct Case {
        std::vector<std::string> args;
        int code;
        bool onOut;  // else on the error stream
        const char* text;
    };
    // Status 2 stands for a command line that cannot be understood, 1 for a command that was
    // understood but failed. The line between them is finer than "bad value": "--level 12" gives
    // 1, while "--offset -1" gives 2, so a new option needs its own row here.
    const Case cases[] = {
        {{"--help"}, 0, true, "Usage: installer-pack pack --image PROGRAM"},
        {{"pack", "--help"}, 0, true, "Exit status: 0 success, 1 failure, 2 wrong usage."},
        {{"--version"}, 0, true, "installer-pack "},
        {{}, 2, false, "no command given\nTry 'installer-pack --help' for more information.\n"},
        {{"unpack"}, 2, false, "unknown command 'unpack'"},
        {{"pack", "--script", "a.xml", "-o", "x"}, 2, false, "no program image given (--image)"},
        {{"pack", "--image", "a.exe"}, 2, false, "no output file given (-o)"},
        {{"pack", "--image"}, 2, false, "option '--image' needs a value"},
        {{"pack", "--frobnicate"}, 2, false, "unknown option '--frobnicate'"},
        {{"pack", "--solid-data=1"}, 2, false, "option '--solid-data' takes no value"},
        {{"pack", "stray"}, 2, false, "unexpected argument 'stray'"},
        {{"pack", "--level", "12"}, 1, false, "invalid compression level '12' (0 to 9)"},
        {{"pack", "--jobs", "0"}, 1, false, "invalid number of jobs '0' (1 to 256)"},
        {{"pack", "--digest", "sha"}, 1, false, "invalid digest 'sha' (md5 or v2)"},
        {{"pack", "--override", "auto"}, 1, false, "has no \"=>\""},
        {{"pack", "--image", "no-such.exe", "--script", "x", "-o", "out.exe"},
         1,
         false,
         "error: no-such.exe: no such file"},
        {{"list"}, 2, false, "no installer given"},
        {{"list", "a", "b"}, 2, false, "more than one installer given"},
        {{"verify", "x", "--offset", "-1"}, 2, false, "invalid offset '-1'"},
        {{"list", "no-such.exe"}, 1, false, "no-such.exe: no such file"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        // Two arguments are enough to tell most rows apart in a failure message. The empty row is
        // tested first because c.args[0] does not exist there, and the inner choice needs its
        // parentheses since + binds tighter than ?:.
        std::string label = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(c.code, r.code) << label << "\n" << r.err;
        EXPECT_TRUE(contains(c.onOut ? r.out : r.err, c.text)) << label << ": " << r.out << r.err;
        // In these rows a failing command prints nothing on the output stream. That is no rule for
        // every failure: listing a damaged installer, further down, returns 1 and still prints its
        // listing.
        if (c.code != 0) {
            EXPECT_TRUE(r.out.empty()) << label;
        }
    }
}

TEST(PackerTool, PacksFromTheCommandLineAndListsAndVerifies)
{
    ScratchFolder scratch("packertool");
    std::string image = scratch.write("stub.exe", fakeImage().bytes);
    std::string script = scratch.write("install.xml", "<QuerlGroupInstallation/>");
    std::string product = scratch.write("files/product.dll", randomBytes(20000, 5));
    // The "=" is part of the file name. Since --data also takes PATH=ALIAS, the tool has to see
    // that this argument is one existing path and not a path "read" with an alias.
    std::string readme = scratch.write("files/read=me.txt", textBytes(3000));
    std::string out = scratch.path("setup.exe");

    // The script names none of the files (the script check's warnings and
    // errors are left out: this is about the payload).
    ToolRun r = run({"pack", "--image", image, "--script", script, "--data", product + "=bin\\product.dll", "--data",
                     readme, "--link", "alias.dll=bin\\product.dll", "--solid-data", "--override",
                     "child,gui=0=>quiet=1,debug=2", "--digest=v2", "--no-script-check", "-o", out});
    // Stops the test on failure, because the commands below all work on the file written here.
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(contains(r.out, "wrote " + out + ": ")) << r.out;
    // The script is the one head entry. The three data entries are product.dll, read=me.txt and
    // the link alias.dll, which makes the 4 entries that list reports below.
    EXPECT_TRUE(contains(r.out, "1 head and 3 data entries, 0 embedded installations, v2sum digest; checked"));
    // A rule that implies an argument without effect is a warning only: the exit status above is
    // still 0. Rules are numbered from 1.
    EXPECT_TRUE(contains(r.err, "warning: override rule 1: an implied \"debug\" has no effect")) << r.err;

    r = run({"list", out, "--no-script-check"});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(contains(r.out, "digest: v2sum at offset ")) << r.out;
    EXPECT_TRUE(contains(r.out, ": ok\n"));
    EXPECT_TRUE(contains(r.out, "head blob plain, data blob solid, 4 entries"));
    EXPECT_TRUE(contains(r.out, "data\tbin\\product.dll\tproduct.dll\t20000\t20000\t"));
    EXPECT_TRUE(contains(r.out, "data\tread=me.txt\tread=me.txt\t3000\t"));  // a name holding "="
    // A link shows its target in place of a source name. Its content size is the target's 20000
    // bytes, but its stored size is 0 because it adds no content of its own.
    EXPECT_TRUE(contains(r.out, "data\talias.dll\t-> bin\\product.dll\t20000\t0\t"));

    r = run({"verify", "--no-script-check", out});
    EXPECT_EQ(0, r.code) << r.err;
    // Four header lines and four entries make eight line ends. With fewer than four lines the
    // unsigned subtraction wraps to a huge number, so the comparison still fails.
    EXPECT_EQ(4u, size_t(std::count(r.out.begin(), r.out.end(), '\n')) - 4);  // header lines + entries
    EXPECT_TRUE(contains(r.out, "\tok\n"));
    EXPECT_FALSE(contains(r.out, "BAD"));

    // A bare payload is listed with its offset; a damaged installer fails.
    Bytes bytes = readAll(out);
    // Exclusive-or with a value other than zero changes the byte whatever it was, so the digest
    // cannot match by chance.
    bytes[bytes.size() - 40] ^= 0x55;
    std::string damaged = scratch.write("damaged.exe", bytes);
    r = run({"list", damaged});
    EXPECT_EQ(1, r.code);
    EXPECT_TRUE(contains(r.out, ": MISMATCH\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "error: the installer's digest does not match")) << r.err;

    // The packed file is refused as an image.
    r = run({"pack", "--image", out, "--script", script, "-o", scratch.path("again.exe")});
    EXPECT_EQ(1, r.code);
    EXPECT_TRUE(contains(r.err, "already packed")) << r.err;
}

TEST(PackerTool, ManifestsAndEmbeddedInstallations)
{
    ScratchFolder scratch("packermanifest");
    scratch.write("project/stub.exe", fakeImage().bytes);
    scratch.write("project/install.xml", "<QuerlGroupInstallation/>");
    scratch.write("project/splash.png", randomBytes(500, 6));
    scratch.write("project/bin/app.exe", randomBytes(4000, 7));
    // An embedded installation from a folder, another from a manifest.
    scratch.write("project/redist/install.xml", "<QuerlGroupInstallation/>");
    scratch.write("project/redist/runtime.dll", randomBytes(3000, 8));
    scratch.write("project/redist/subfolder/ignored.txt", "x");
    scratch.write("project/tool/tool-install.xml", "<QuerlGroupInstallation/>");
    scratch.write("project/tool/tool.exe", randomBytes(2000, 9));
    // The names in a manifest are relative to the manifest's own folder: tool-install.xml and
    // tool.exe lie beside this file in project/tool, not beside the outer manifest that embeds it.
    scratch.write("project/tool/tool.manifest", "script tool-install.xml\ndata tool.exe\nsolid-data\n");
    // Also covers the layout a manifest may have: a comment line, a blank line, and extra spaces
    // between and after the words of the link line.
    std::string manifest = scratch.write("project/setup.manifest",
                                         "# the product\n"
                                         "image stub.exe\n"
                                         "script install.xml\n"
                                         "head splash.png\n"
                                         "data bin/app.exe=app.exe\n"
                                         "link  app-copy.exe=app.exe  \n"
                                         "\n"
                                         "embed redist=redist\n"
                                         "embed tool=tool/tool.manifest\n"
                                         "override =>auto\n"
                                         "level 9\n");
    std::string out = scratch.path("setup.exe");
    // With -q the success report is gone, but warnings still reach the error stream, as the
    // skipped subfolder shows.
    ToolRun r = run({"pack", "--manifest", manifest, "-o", out, "-q"});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(contains(r.err, "subfolder is not a file and is not packed")) << r.err;

    r = run({"verify", out});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(contains(r.out, "installation \"redist\" (")) << r.out;
    EXPECT_TRUE(contains(r.out, "  data\truntime.dll\truntime.dll\t3000\t"));
    EXPECT_TRUE(contains(r.out, "installation \"tool\" ("));
    // Whatever its file is called, the script is stored under the alias install.xml; the original
    // name survives as the source name.
    EXPECT_TRUE(contains(r.out, "  head\tinstall.xml\ttool-install.xml\t"));
    // The two entries are the script and tool.exe. The solid data blob comes from the solid-data
    // line of the embedded manifest, as the outer one does not ask for it.
    EXPECT_TRUE(contains(r.out, "head blob plain, data blob solid, 2 entries"));

    // The block holds the rule; the offset marker leads to the payload.
    int64_t offset = -1;
    std::string error;
    ASSERT_TRUE(PayloadWriter::findPayloadOffset(out, &offset, &error)) << error;
    Bytes file = readAll(out);
    Bytes pristine = readAll(scratch.path("project/stub.exe"));
    // The payload starts right where the unpacked stub ends, so writing the override rule into the
    // image must not change the image's length.
    EXPECT_EQ(int64_t(pristine.size()), offset);
    // Taken from a fresh fakeImage(), which works only as long as each call lays the image out in
    // the same way.
    size_t blockAt = fakeImage().blockAt;
    CommandLineOverride reader;
    ErrorChain chain;
    ASSERT_TRUE(reader.readOverrides(&chain, file.data() + blockAt, CommandLineOverrideBlockSize)->isEmpty());
    EXPECT_STREQ("auto", reader.overrides[0].implications[0].name);

    // Manifest errors name the file and the line; embedded manifests take
    // only payload options.
    std::string bad = scratch.write("project/bad.manifest", "image stub.exe\nscript install.xml\nwhatever 1\n");
    r = run({"pack", "--manifest", bad, "-o", out});
    EXPECT_EQ(1, r.code);
    EXPECT_TRUE(contains(r.err, "bad.manifest:3: unknown option '--whatever'")) << r.err;
    scratch.write("project/tool/bad-embedded.manifest", "script tool-install.xml\noverride =>auto\n");
    r = run({"pack", "--manifest", manifest, "--embed", "x=" + scratch.path("project/tool/bad-embedded.manifest"), "-o",
             out});
    EXPECT_EQ(1, r.code);
    EXPECT_TRUE(contains(r.err, "bad-embedded.manifest:2: 'override' cannot be given for an embedded installation"))
        << r.err;
}

TEST(PackerTool, OverrideRuleSyntax)
{
    struct Case {
        const char* text;
        std::vector<std::string> conditions;
        std::vector<std::string> implications;
        const char* error;  // null: parses
    };
    // In the third row blanks around the items and one or two leading dashes are dropped, so "
    // --gui=0 " becomes "gui=0". In the fourth, C++ turns "\\," into a backslash and a comma,
    // which keeps "a,b.xml" in one item. Conditions may be missing, implications may not, and "=1"
    // fails because nothing stands before its "=".
    const Case cases[] = {
        {"child,gui=0=>quiet=1", {"child", "gui=0"}, {"quiet=1"}, nullptr},
        {"=>auto", {}, {"auto"}, nullptr},
        {" -child , --gui=0 => -quiet=1 ", {"child", "gui=0"}, {"quiet=1"}, nullptr},
        {"configFile=a\\,b.xml=>VARIABLE_X=1=2", {"configFile=a,b.xml"}, {"VARIABLE_X=1=2"}, nullptr},
        {"auto", {}, {}, "has no \"=>\""},
        {"child=>", {}, {}, "implies no argument"},
        {"a,,b=>c", {}, {}, "empty or has no option name"},
        {"=>=1", {}, {}, "empty or has no option name"},
    };
    for (const Case& c : cases) {
        PayloadWriter::OverrideRule rule;
        std::string error;
        bool ok = PackerTool::parseOverrideRule(c.text, &rule, &error);
        EXPECT_EQ(c.error == nullptr, ok) << c.text << ": " << error;
        if (c.error) {
            EXPECT_TRUE(contains(error, c.error)) << c.text << ": " << error;
            // After a failed parse only the message counts; the rule's contents are not looked at.
            continue;
        }
        EXPECT_EQ(c.conditions, rule.conditions) << c.text;
        EXPECT_EQ(c.implications, rule.implications) << c.text;
    }
}
