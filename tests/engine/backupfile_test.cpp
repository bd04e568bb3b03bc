// The backup file: the checksum, the format on disk, add and restore round
// trips over real files, write failures, damaged backups, the dirs file,
// the backup of another product's files before its uninstallation, and a
// short fuzz pass over the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/BackupFile.h"
#include "engine/Installer.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

std::string text(const ErrorChain& error)
{
    return ErrorChain::toString(&error).textOrEmpty();
}

// The same seed gives the same bytes everywhere: the standard fixes the sequence of mt19937, and
// the modulo avoids a distribution, whose results may differ between libraries. The test of a
// previous installation relies on this when it builds the expected bytes of app.exe a second time.
std::string noise(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    return bytes;
}

// Low byte first, so littleEndian(1561, 2) gives 0x19 0x06. Widths above 8 are filled with zeros:
// littleEndian(0, 12) covers a zero size field and a zero checksum in one call.
std::string littleEndian(uint64_t value, int bytes)
{
    std::string out;
    // The test for i < 8 is needed because shifting a 64-bit value by 64 or more bits is
    // undefined.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
    return out;
}

// The length is passed explicitly because the last of the header's 39 bytes is a NUL, which a
// string built from the pointer alone would drop.
std::string header()
{
    return std::string(BackupFile::Header, BackupFile::HeaderSize);
}
// The end record has the shape of an entry with an empty name: the length 1 counts just the NUL.
// No size, checksum or content follows, so it takes 3 bytes: 01 00 00.
std::string endRecord()
{
    return littleEndian(1, 2) + std::string(1, '\0');
}

// One entry as the format lays it out.
std::string entry(const std::string& name, const std::string& content, uint32_t checksum)
{
    // The name length counts the closing NUL. The checksum is a parameter rather than computed
    // from content, since the two normally differ: content is what was saved, the checksum belongs
    // to what replaced it. A 5-letter name with 13 bytes of content takes 2 + 6 + 8 + 4 + 13 = 33
    // bytes.
    return littleEndian(name.size() + 1, 2) + name + std::string(1, '\0') + littleEndian(content.size(), 8) +
        littleEndian(checksum, 4) + content;
}

uint32_t checksumOf(const std::string& bytes)
{
    return BackupFile::computeBufferChecksum(bytes.data(), bytes.size());
}

std::vector<std::string> filesIn(const std::string& folder)
{
    // Folders are listed too, by their last name, so an expected list must hold "bin" as well as
    // "tool.dll". The sort is needed because the iterator's order is unspecified.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::u8path(folder)))
        names.push_back(e.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

// Adds a file whose new content is `installed`: the entry's checksum is the
// installed content's, as the installation gives it.
void addBeforeOverwrite(BackupFile& backup, const std::string& path, const std::string& installed)
{
    // At this point the file on disk must still hold its original content, which is what addFile
    // copies. The restore later compares the stored checksum with the file it finds, so a match
    // means that nobody changed the installed file. The length passed includes the NUL. A failed
    // ASSERT here leaves this helper, not the calling test.
    ErrorChain error;
    ASSERT_TRUE(
        backup.addFile(&error, path.c_str(), static_cast<int32_t>(path.size() + 1), checksumOf(installed), true)
            ->isEmpty())
        << text(error);
}

}  // namespace

// ---- checksum ----------------------------------------------------------------------

TEST(BackupChecksum, LengthXorLittleEndianWordsXorTailBytes)
{
    struct Case {
        std::string bytes;
        uint32_t expected;
    };
    // Traced for "abcdefg": the tail bytes give 0x65 ^ 0x66 ^ 0x67 = 0x64, with the length 7 that
    // is 0x63, and with the word 0x64636261 the result is 0x64636202. The last case has two whole
    // words and no tail, giving 0xFBFCFDF6.
    const Case cases[] = {
        {"", 0},
        {"a", 1u ^ 'a'},
        {"abcd", 4u ^ 0x64636261u},
        // 5 bytes: the length, the first four bytes as a word, the fifth byte.
        {"abcde", 5u ^ 0x64636261u ^ 'e'},
        {"abcdefg", 7u ^ 0x64636261u ^ 'e' ^ 'f' ^ 'g'},
        {std::string("\xff\xff\xff\xff\x01\x02\x03\x04", 8), 8u ^ 0xFFFFFFFFu ^ 0x04030201u},
    };
    ScratchFolder folder("backup");
    for (const Case& c : cases) {
        // Each case goes through both the buffer and the file version, which have to agree because
        // entries made from either are compared with files on disk.
        EXPECT_EQ(checksumOf(c.bytes), c.expected) << c.bytes.size();
        EXPECT_EQ(BackupFile::computeChecksum(folder.write("c.bin", c.bytes).c_str()), c.expected);
    }
    // Across the 32 KiB blocks of a file, with a tail.
    const std::string big = noise(3 * BackupFile::BlockSize + 7, 1);
    uint32_t expected = static_cast<uint32_t>(big.size());
    // The size is 3 * 32768 + 7 = 98311 bytes, which makes 24577 words and a tail of 3 bytes. The
    // last block read is just 7 bytes long, so it holds one word and the tail.
    size_t words = big.size() / 4;
    for (size_t i = 0; i < words; ++i) {
        uint32_t word;
        memcpy(&word, big.data() + 4 * i, 4);  // the test machines are little endian
        expected ^= word;
    }
    // Without the cast to uint8_t a byte of 0x80 or more would be sign extended where char is
    // signed, and would flip the upper 24 bits as well.
    for (size_t i = 4 * words; i < big.size(); ++i) expected ^= static_cast<uint8_t>(big[i]);
    EXPECT_EQ(BackupFile::computeChecksum(folder.write("big.bin", big).c_str()), expected);
    EXPECT_EQ(checksumOf(big), expected);
    // A file that cannot be opened gives 0, the same value as an empty file, so a caller cannot
    // tell the two apart by the checksum.
    EXPECT_EQ(BackupFile::computeChecksum(folder.path("missing.bin").c_str()), 0u);
    EXPECT_EQ(BackupFile::computeChecksum(nullptr), 0u);
}

// ---- the format -----------------------------------------------------------------------

TEST(BackupFileFormat, AnEmptyBackupIsTheHeaderAndTheEndRecord)
{
    ScratchFolder folder("backup");
    const std::string path = folder.path("empty.bak");
    BackupFile backup;
    ASSERT_EQ(backup.openForWrite(path.c_str()), 0);
    // The refused second open must leave the first one undisturbed: the close below still succeeds
    // and the file comes out complete.
    EXPECT_EQ(backup.openForWrite(path.c_str()), -1);  // already open
    EXPECT_EQ(backup.close(), 0);
    EXPECT_EQ(ScratchFolder::read(path), header() + endRecord());
    // 39 bytes of header and 3 of end record. The literal pins the size on disk, which the
    // comparison above would not do if the header constant changed.
    EXPECT_EQ(ScratchFolder::read(path).size(), 42u);
    EXPECT_TRUE(BackupFile::isBackupFile(path.c_str()));

    RecordingUI ui;
    CapturingLog log;
    // The same object may change from writing to reading once it has been closed.
    ASSERT_EQ(backup.openForRead(path.c_str()), 0);
    EXPECT_EQ(backup.restoreAll(&log, &ui), 0);
    EXPECT_TRUE(ui.logLines().empty());
    EXPECT_TRUE(log.all().empty());
    backup.close();
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"empty.bak"});

    // Neither mode: adding and restoring refuse.
    ErrorChain error;
    // The path names an existing file, so the refusal can come only from the mode and not from the
    // source.
    EXPECT_FALSE(backup.addFile(&error, path.c_str(), 100, 0, false)->isEmpty());
    EXPECT_STREQ(error.head()->message, "Not in write mode");
    EXPECT_STREQ(error.head()->method, "BackupFile::addFile");
    EXPECT_EQ(backup.restoreAll(&log, &ui), -1);
}

TEST(BackupFileFormat, OnlyTheExactHeaderOpensForReading)
{
    ScratchFolder folder("backup");
    // The two flags differ on purpose: opening compares the whole header with its NUL, while
    // isBackupFile is content with the 38 bytes of text before it. The "no NUL" case is the one
    // that separates them.
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
        bool isBackup;
    };
    std::string almost = header();
    almost[10] = 'x';
    const Case cases[] = {
        {"exact", header() + endRecord(), true, true},
        {"no NUL", header().substr(0, 38) + "x" + endRecord(), false, true},
        {"changed text", almost + endRecord(), false, false},
        {"cut header", header().substr(0, 20), false, false},
        {"empty", "", false, false},
        {"text", "hello world\n", false, false},
    };
    for (const Case& c : cases) {
        const std::string path = folder.write(std::string(c.name) + ".bak", c.bytes);
        BackupFile backup;
        EXPECT_EQ(backup.openForRead(path.c_str()) == 0, c.opens) << c.name;
        EXPECT_EQ(BackupFile::isBackupFile(path.c_str()), c.isBackup) << c.name;
        // After a failed open the object is in no mode, so the restore gives -1. The one case that
        // opens has no entries and gives 0. Null for the log and the UI is accepted.
        EXPECT_EQ(backup.restoreAll(nullptr, nullptr), c.opens ? 0 : -1) << c.name;
    }
    EXPECT_FALSE(BackupFile::isBackupFile(folder.path("missing").c_str()));
    EXPECT_FALSE(BackupFile::isBackupFile(nullptr));
}

// ---- round trips ------------------------------------------------------------------------

TEST(BackupFileRoundTrip, RestoresByteIdenticalFilesAndLeavesChangedOnes)
{
    ScratchFolder folder("backup");
    // For each item, original is on disk when it is added and has to come back; installed is what
    // overwrites it and what the stored checksum describes.
    struct Item {
        std::string name;
        std::string original;
        std::string installed;
    };
    // The items cover one case each: plain text with its line ends, content of 100003 bytes that
    // needs more than three 32 KiB blocks, an empty original, a file edited later, a file deleted
    // later, and a last one that comes back only if the content of the skipped entry is stepped
    // over correctly.
    const std::vector<Item> items = {
        {"readme.txt", "the original text\r\n", "the installed text\r\n"},
        {"bin/tool.dll", noise(100003, 7), noise(5000, 8)},
        {"data/empty.cfg", "", "installed config"},
        {"changed.ini", "[a]\nx=1\n", "[a]\nx=2\n"},
        {"deleted.txt", "deleted by the uninstallation", "installed"},
        {"later.txt", "restored after the skipped one", "installed later"},
    };
    std::vector<std::string> paths;
    for (const Item& item : items) paths.push_back(folder.write(item.name, item.original));
    const std::string backupPath = folder.path("product.bak");

    BackupFile backup;
    ASSERT_EQ(backup.openForWrite(backupPath.c_str()), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        addBeforeOverwrite(backup, paths[i], items[i].installed);
        // The failure falls between good adds, so a stray partial entry would damage the ones that
        // follow and show up in the restore.
        if (i == 1) {
            // A source that cannot be read fails its own add only.
            ErrorChain error;
            std::string missing = folder.path("missing.txt");
            EXPECT_FALSE(backup.addFile(&error, missing.c_str(), 1560, 0, false)->isEmpty());
            EXPECT_STREQ(error.head()->message, "Error opening file");
            EXPECT_FALSE(backup.hasStickyError());
        }
    }
    ASSERT_EQ(backup.close(), 0);

    // The installation writes its files; the user then changes one.
    for (size_t i = 0; i < items.size(); ++i) folder.write(items[i].name, items[i].installed);
    // Now the checksum of the file matches neither its original nor its installed content, so the
    // restore has to leave it alone.
    folder.write("changed.ini", "[a]\nx=edited by the user\n");
    // A missing target counts as restorable. The second removal matters for the empty original,
    // since a zero-length entry is recreated only when its file is gone.
    std::filesystem::remove(std::filesystem::u8path(paths[4]));
    std::filesystem::remove(std::filesystem::u8path(paths[2]));

    RecordingUI ui;
    CapturingLog log;
    ASSERT_EQ(backup.openForRead(backupPath.c_str()), 0);
    ASSERT_EQ(backup.restoreAll(&log, &ui), 0);
    backup.close();

    EXPECT_EQ(ScratchFolder::read(paths[0]), items[0].original);
    EXPECT_EQ(ScratchFolder::read(paths[1]), items[1].original);
    // The entry holds no bytes, so what counts here is that the file is back at all.
    EXPECT_TRUE(ScratchFolder::exists(paths[2]));
    EXPECT_EQ(ScratchFolder::read(paths[2]), "");
    EXPECT_EQ(ScratchFolder::read(paths[3]), "[a]\nx=edited by the user\n");
    EXPECT_EQ(ScratchFolder::read(paths[4]), items[4].original);
    EXPECT_EQ(ScratchFolder::read(paths[5]), items[5].original);
    // One line for each entry, in the order of the adds and not of the folders. The source that
    // could not be read has no line because it left no entry.
    const std::vector<std::string> shown = {"Restore " + paths[0], "Restore " + paths[1], "Restore " + paths[2],
                                            "Left " + paths[3],    "Restore " + paths[4], "Restore " + paths[5]};
    EXPECT_EQ(ui.logLines(), shown);
    EXPECT_TRUE(log.has("Saved check sum different than existing one for " + paths[3] + "; skipping"));
    EXPECT_TRUE(log.has("Zero saved size for " + paths[2] + "; creating blank file"));
    EXPECT_TRUE(log.has("Restored " + paths[1]));
    EXPECT_FALSE(ui.callsOf("setProgress(100)").empty());
    // No temporary file is left anywhere.
    EXPECT_EQ(filesIn(folder.path()),
              (std::vector<std::string>{"bin", "changed.ini", "data", "deleted.txt", "empty.cfg", "later.txt",
                                        "product.bak", "readme.txt", "tool.dll"}));
}

// An empty original gets an entry like the others, with size 0 and the checksum of the installed
// content. On restore an existing file keeps its content and gets no line in the UI, neither
// "Restore" nor "Left".
TEST(BackupFileRoundTrip, AZeroLengthEntryIsRecreatedOnlyWhenMissing)
{
    ScratchFolder folder("backup");
    const std::string present = folder.write("present.txt", "");
    const std::string missing = folder.write("missing.txt", "");
    const std::string backupPath = folder.path("zero.bak");
    BackupFile backup;
    ASSERT_EQ(backup.openForWrite(backupPath.c_str()), 0);
    addBeforeOverwrite(backup, present, "whatever");
    addBeforeOverwrite(backup, missing, "whatever");
    backup.close();
    EXPECT_EQ(ScratchFolder::read(backupPath),
              header() + entry(present, "", checksumOf("whatever")) + entry(missing, "", checksumOf("whatever")) +
                  endRecord());
    folder.write("present.txt", "written since");
    std::filesystem::remove(std::filesystem::u8path(missing));
    RecordingUI ui;
    ASSERT_EQ(backup.openForRead(backupPath.c_str()), 0);
    EXPECT_EQ(backup.restoreAll(nullptr, &ui), 0);
    EXPECT_EQ(ScratchFolder::read(present), "written since");
    EXPECT_TRUE(ScratchFolder::exists(missing));
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"Restore " + missing});
}

// These adds share one open backup, and the comparison at the end shows that neither the skipped
// file nor the refused name left a byte in it.
TEST(BackupFileRoundTrip, BackupFilesAreNotAddedAndLongNamesAreRefused)
{
    ScratchFolder folder("backup");
    const std::string inner = folder.write("inner.bak", header() + endRecord());
    const std::string backupPath = folder.path("outer.bak");
    BackupFile backup;
    ASSERT_EQ(backup.openForWrite(backupPath.c_str()), 0);
    ErrorChain error;
    // A source that is itself a backup is passed over without an error. The caller must therefore
    // save such a file in another way, as backupPreviousInstallationFiles does with a separate
    // copy.
    EXPECT_TRUE(backup.addFile(&error, inner.c_str(), 1560, 0, false)->isEmpty());
    // A name no reader would accept is refused before anything is written.
    const std::string longName(1600, 'n');
    EXPECT_FALSE(backup.addFile(&error, longName.c_str(), 2000, 0, false)->isEmpty());
    EXPECT_EQ(std::string(error.head()->message).find("File name too long"), 0u);
    EXPECT_FALSE(backup.hasStickyError());
    // The name is taken up to the first NUL within the given length.
    const std::string file = folder.write("a.txt", "content");
    // The given length reaches past the NUL to the end of "ignored", but the entry is named after
    // the file alone. The checksum 5 is arbitrary; it shows that the caller's value is stored as
    // given.
    std::string padded = file + std::string(1, '\0') + "ignored";
    EXPECT_TRUE(backup.addFile(&error, padded.c_str(), static_cast<int32_t>(padded.size()), 5, true)->isEmpty());
    backup.close();
    EXPECT_EQ(ScratchFolder::read(backupPath), header() + entry(file, "content", 5) + endRecord());
}

// ---- write failures ---------------------------------------------------------------------------

namespace {

// These are globals because the replacement is a plain function pointer with no room for state.
// The value -1 matches no write, so a write goes through unless a seam is set.
int32_t failingWriteSize = -1;
PFileStream::WriteFunction realWrite = nullptr;

// Fails every write of exactly failingWriteSize bytes, as a full disk would.
uint32_t failSomeWrites(void* handle, const void* bytes, int32_t n, int32_t* written)
{
    // The size alone selects the write to fail. A test therefore has to choose a size that no
    // other write has while its seam is in place.
    if (n == failingWriteSize) {
        *written = 0;
        return 112;
    }
    return realWrite(handle, bytes, n, written);
}

// Swaps the write function for the length of a scope, so that it is put back even when an ASSERT
// leaves the test early. Two seams must not overlap: the second would store failSomeWrites as the
// real function, which would then call itself without end.
struct WriteSeam {
    explicit WriteSeam(int32_t size)
    {
        // The size is set before the function is installed, and the destructor undoes the two in
        // reverse, so the replacement is not active without a size of its own.
        failingWriteSize = size;
        realWrite = PFileStream::SetWriteFunction(failSomeWrites);
    }
    ~WriteSeam()
    {
        PFileStream::SetWriteFunction(realWrite);
        failingWriteSize = -1;
    }
};

}  // namespace

TEST(BackupFileFailures, AWriteFailureOfTheBackupIsStickyAndCutsTheEntry)
{
    ScratchFolder folder("backup");
    const std::string first = folder.write("first.txt", "first content");
    const std::string second = folder.write("second.txt", std::string(1234, 's'));
    const std::string third = folder.write("third.txt", "third");
    const std::string backupPath = folder.path("sticky.bak");
    BackupFile backup;
    ASSERT_EQ(backup.openForWrite(backupPath.c_str()), 0);
    addBeforeOverwrite(backup, first, "new first");
    ErrorChain error;
    {
        // The 1234 bytes fit in one block and so go out in a single write of that size. The seam
        // ends with this scope because close still has to write the end record.
        WriteSeam seam(1234);  // the content of the second file
        EXPECT_FALSE(backup.addFile(&error, second.c_str(), 1560, 0, false)->isEmpty());
    }
    EXPECT_STREQ(error.head()->message, "Error copying stream");
    EXPECT_EQ(error.head()->cause != nullptr, true);
    // The error outlives its cause: the write function is already back to normal, yet the next add
    // is refused without trying.
    EXPECT_TRUE(backup.hasStickyError());
    EXPECT_FALSE(backup.addFile(&error, third.c_str(), 1560, 0, false)->isEmpty());
    EXPECT_STREQ(error.head()->message, "There is a previous error");
    EXPECT_EQ(backup.close(), 0);
    // The backup keeps the complete entry before the failure and ends well.
    EXPECT_EQ(ScratchFolder::read(backupPath),
              header() + entry(first, "first content", checksumOf("new first")) + endRecord());

    // A failure while writing the header makes every add fail.
    {
        // The open itself fails here, and the object must remember it: the add below reports the
        // previous error and not the wrong mode, so a caller that ignores the result of the open
        // still notices.
        WriteSeam seam(BackupFile::HeaderSize);
        EXPECT_EQ(backup.openForWrite(folder.path("headless.bak").c_str()), -1);
    }
    EXPECT_FALSE(backup.addFile(&error, third.c_str(), 1560, 0, false)->isEmpty());
    EXPECT_STREQ(error.head()->message, "There is a previous error");
    // Close before the next attempt: an object that is still open refuses openForWrite with -1
    // too, and the next check would then pass for the wrong reason.
    backup.close();
    // So does a backup that cannot be created.
    EXPECT_EQ(backup.openForWrite(folder.path("no/such/folder/x.bak").c_str()), -1);
    EXPECT_FALSE(backup.addFile(&error, third.c_str(), 1560, 0, false)->isEmpty());
    EXPECT_STREQ(error.head()->message, "There is a previous error");
    backup.close();
}

// ---- damaged backups ------------------------------------------------------------------------------

TEST(BackupFileDamage, ADamagedEntryStopsTheRestoreAfterTheEntriesBeforeIt)
{
    ScratchFolder folder("backup");
    const std::string good = folder.path("good.txt");
    const std::string victim = folder.path("victim.txt");
    const std::string goodEntry = entry(good, "good", checksumOf("x"));
    // The victim does not exist before a restore, and a missing target is restored whatever its
    // checksum. If it stays away, that is due to the damage alone.
    const std::string victimEntry = entry(victim, "victim content", 0);
    struct Case {
        const char* name;
        std::string tail;  // after the good entry
        bool cut;          // what a write cut short may leave
    };
    std::string innerNul = victimEntry;
    // Past the 2 length bytes, index 3 is the fourth letter of the name. The length and the
    // closing NUL stay right, so only the NUL inside the name can give the entry away.
    innerNul[2 + 3] = '\0';
    // The cut flag holds where the bytes simply end too early, also where a size claims more than
    // follows: 1000 bytes announced, 8 present. A wrong name field is no sign of a cut. The huge
    // size is 2^64 - 1; added to an offset in 64 bits it wraps to one less than the offset and
    // would seem to lie inside the file.
    const Case cases[] = {
        {"no end record", "", true},
        {"cut length", std::string(1, '\x05'), true},
        {"name length 0", littleEndian(0, 2) + "rest", false},
        {"name length beyond the limit", littleEndian(1561, 2) + std::string(1561, 'n') + littleEndian(0, 12), false},
        {"name without NUL", littleEndian(4, 2) + "abcd" + littleEndian(0, 12), false},
        {"name holding a NUL", innerNul, false},
        {"cut name", victimEntry.substr(0, 10), true},
        {"cut size", victimEntry.substr(0, 2 + victim.size() + 1 + 5), true},
        {"size beyond the end",
         littleEndian(victim.size() + 1, 2) + victim + std::string(1, '\0') + littleEndian(1000, 8) +
             littleEndian(0, 4) + "short" + endRecord(),
         true},
        {"huge size",
         littleEndian(victim.size() + 1, 2) + victim + std::string(1, '\0') + littleEndian(~uint64_t(0), 8) +
             littleEndian(0, 4) + endRecord(),
         true},
        {"cut content", victimEntry.substr(0, victimEntry.size() - 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good file comes back in each round and would hide a failed restore in the next.
        // Removing a path that does not exist is no error, so the first round passes too.
        std::filesystem::remove(std::filesystem::u8path(good));
        std::filesystem::remove(std::filesystem::u8path(victim));
        const std::string path = folder.write("damaged.bak", header() + goodEntry + c.tail);
        // The check before an uninstallation finds the damage and restores
        // nothing; the revert of a run's own records takes a cut backup.
        ErrorChain error;
        EXPECT_FALSE(BackupFile::check(&error, path.c_str(), false)->isEmpty());
        EXPECT_NE(text(error).find("The backup file " + path + " is "), std::string::npos) << text(error);
        // The same ErrorChain goes in with the failure of the strict check still in it. For the
        // cut cases it has to come back empty, so check must clear it first.
        EXPECT_EQ(BackupFile::check(&error, path.c_str(), true)->isEmpty(), c.cut) << text(error);
        EXPECT_FALSE(ScratchFolder::exists(good));
        BackupFile backup;
        CapturingLog log;
        ASSERT_EQ(backup.openForRead(path.c_str()), 0);
        // The result is -1 although the good entry has been restored: the restore works entry by
        // entry and does not undo what came before the damage. That is why a caller runs check
        // first when a partial restore will not do.
        EXPECT_EQ(backup.restoreAll(&log, nullptr), -1);
        EXPECT_EQ(ScratchFolder::read(good), "good");
        EXPECT_FALSE(ScratchFolder::exists(victim));
        EXPECT_TRUE(log.has("The backup file is damaged at offset"));
    }
    // The victim's content may have been partly copied before its end was missed, and no temporary
    // file may remain from that.
    EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string>{"damaged.bak", "good.txt"}));
}

// The strict and the lenient check part ways on a cut file and on an empty one, which a write
// stopped at the very start may leave. A missing file and a foreign header fail both.
TEST(BackupFileDamage, TheCheckNamesAMissingFileAnotherKindOfFileAndACutOne)
{
    ScratchFolder folder("backup");
    const std::string whole = header() + entry(folder.path("a.txt"), "the content of a", 7) + endRecord();
    const struct {
        const char* name;
        const char* file;  // null: none written
        std::string bytes;
        std::string strict;  // the strict check's message ("": it passes)
        bool cutPasses;
    } cases[] = {
        {"a whole backup", "whole.bak", whole, "", true},
        {"the empty backup", "empty.bak", header() + endRecord(), "", true},
        {"cut 20 bytes short", "cut.bak", whole.substr(0, whole.size() - 20),
         "The backup file " + folder.path("cut.bak") + " is cut short: the entry at offset 39 ends beyond its end",
         true},
        {"no file", nullptr, "", "The backup file " + folder.path("none.bak") + " is missing", false},
        {"an empty file", "zero.bak", "", "The file " + folder.path("zero.bak") + " is not a backup file", true},
        {"another header", "other.bak", "Another file's header, long enough to be one\r\n",
         "The file " + folder.path("other.bak") + " is not a backup file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.file != nullptr ? folder.write(c.file, c.bytes) : folder.path("none.bak");
        ErrorChain error;
        BackupFile::check(&error, path.c_str(), false);
        EXPECT_EQ(error.isEmpty() ? std::string() : std::string(error.head()->message), c.strict);
        EXPECT_EQ(BackupFile::check(&error, path.c_str(), true)->isEmpty(), c.cutPasses) << text(error);
    }
    EXPECT_FALSE(ScratchFolder::exists(folder.path("a.txt")));
}

// The folder "gone" does not exist and the restore does not create it. Unlike damage, this costs
// one entry: the reader knows where the next one starts, goes on, and the result is still 0.
TEST(BackupFileDamage, ATargetThatCannotBeWrittenIsPassedOver)
{
    ScratchFolder folder("backup");
    const std::string lost = folder.path("gone/lost.txt");
    const std::string kept = folder.path("kept.txt");
    const std::string path = folder.write(
        "partial.bak", header() + entry(lost, "lost content", 1) + entry(kept, "kept content", 1) + endRecord());
    BackupFile backup;
    RecordingUI ui;
    CapturingLog log;
    ASSERT_EQ(backup.openForRead(path.c_str()), 0);
    EXPECT_EQ(backup.restoreAll(&log, &ui), 0);
    EXPECT_FALSE(ScratchFolder::exists(lost));
    EXPECT_EQ(ScratchFolder::read(kept), "kept content");
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Left " + lost, "Restore " + kept}));
    EXPECT_TRUE(log.has("Could not restore " + lost));
}

// ---- the dirs file ----------------------------------------------------------------------------------

TEST(BackupDirsFile, WritesOneDirectoryALineAndReadsThemBack)
{
    ScratchFolder folder("backup");
    const std::string path = folder.path("dirs.txt");
    BackupDirsFile dirs;
    ASSERT_TRUE(dirs.create(path.c_str()));
    EXPECT_TRUE(dirs.add("C:\\Program Files\\Product\\"));
    // CR and LF each become a space, which explains the two spaces below. Otherwise one name could
    // add a second directory to the list that is read back.
    EXPECT_TRUE(dirs.add("C:\\a\r\nC:\\Windows\\"));  // one line, whatever it holds
    EXPECT_EQ(dirs.close(), 0);
    EXPECT_EQ(ScratchFolder::read(path), "C:\\Program Files\\Product\\\r\nC:\\a  C:\\Windows\\\r\n");
    RefStringArray read;
    ErrorChain error;
    ASSERT_TRUE(BackupDirsFile::read(&error, path.c_str(), &read)->isEmpty());
    ASSERT_EQ(read.count, 2);
    EXPECT_STREQ(read[0].c_str(), "C:\\Program Files\\Product\\");
    EXPECT_FALSE(BackupDirsFile::read(&error, folder.path("none").c_str(), &read)->isEmpty());
    // After close an add reports failure.
    EXPECT_FALSE(dirs.add("x"));
}

// ---- backing up an installed product ---------------------------------------------------------------------

TEST(BackupPreviousInstallation, SavesTheLoggedFilesAndShortcutsAndTheirDirectories)
{
    ScratchFolder folder("backup-previous");
    const std::string exe = folder.write("product/app.exe", noise(70000, 3));
    const std::string doc = folder.write("product/doc.txt", "documentation");
    const std::string link = folder.write("links/app.lnk", "shortcut bytes");
    const std::string ownBackup = folder.write("product/backup.bin", header() + endRecord());
    const std::string gone = folder.path("product/gone.txt");
    // A line the format cannot hold ends in what looks like a FILE record;
    // it must not be read as one.
    const std::string forged = folder.write("secret.txt", "never saved");
    // The first two lines are not records. The VAR text fills MaxTextLength and the forged record
    // follows without a line break, so a reader that split long lines at the limit would take the
    // rest for a record of its own. The log also holds doubled tabs, trailing spaces, a FILE line
    // without a path and a FIREWALL line that must not save the exe again.
    const std::string log = folder.write(
        "previous.log",
        "uninstall.xml\r\nbackup.bin\r\nNUMVARS\t1\r\nVAR\tLONG\t" + std::string(ActionLog::MaxTextLength, 'v') +
            "FILE\tCREATE\t" + forged + "\r\n" + "DIR\t2\t" + folder.path("product") + "\\\r\n" + "FILE\tCREATE\t" +
            exe + "\r\n" + "FILE\t\tOVER\t\t" + doc + "  \r\n" + "FILE\tCREATE\t" + gone + "\r\n" + "FILE\tCREATE\t" +
            ownBackup + "\r\n" + "FILE\tCREATE\r\n" + "SHORTCUT\tCREATE\t" + link + "\r\n" + "DIR\t1\t" +
            folder.path("links") + "\\\r\n" + "FIREWALL\tAPP\t" + exe + "\r\n");
    const std::string backupPath = folder.path("saved.bak");
    const std::string dirsPath = folder.path("saved.dirs");
    ScriptedPlatform installer;
    RecordingUI ui;
    ASSERT_TRUE(installer.backupPreviousInstallationFiles(&ui, backupPath.c_str(), dirsPath.c_str(), log.c_str()));

    EXPECT_EQ(ScratchFolder::read(dirsPath), folder.path("product") + "\\\r\n" + folder.path("links") + "\\\r\n");
    // A logged file that is gone is recorded as an error, but the pass goes on and still returns
    // true. The FILE line without a path adds no error.
    EXPECT_EQ(installer.getErrorList()->count(), 1);
    EXPECT_EQ(std::string(installer.getErrorList()->text(0)), "FAILED to back up " + gone + ": File does not exist");
    // The product's own backup cannot go into the new one, since addFile passes over backups. It
    // is copied to a file of its own instead; the pair holds the original path and then the path
    // of the copy.
    ASSERT_EQ(installer.getBackedUpFiles().count, 1);
    EXPECT_STREQ(installer.getBackedUpFiles()[0].first.c_str(), ownBackup.c_str());
    EXPECT_EQ(ScratchFolder::read(installer.getBackedUpFiles()[0].second.c_str()), header() + endRecord());
    EXPECT_EQ(ui.callsOf("setStatusText").size(), 1u);
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{"Back up " + exe, "Back up " + doc,
                                        "FAILED to back up " + gone + ": File does not exist", "Back up " + ownBackup,
                                        "Back up " + link}));
    // The product's five FILE lines fill the lower half of the bar.
    EXPECT_FALSE(ui.callsOf("setProgress(50)").empty());

    // The uninstallation removes them; the revert puts them back.
    for (const std::string& p : {exe, doc, link}) std::filesystem::remove(std::filesystem::u8path(p));
    const std::string exeBytes = noise(70000, 3);
    BackupFile backup;
    ASSERT_EQ(backup.openForRead(backupPath.c_str()), 0);
    ASSERT_EQ(backup.restoreAll(nullptr, nullptr), 0);
    EXPECT_EQ(ScratchFolder::read(exe), exeBytes);
    EXPECT_EQ(ScratchFolder::read(doc), "documentation");
    EXPECT_EQ(ScratchFolder::read(link), "shortcut bytes");
    EXPECT_EQ(ScratchFolder::read(backupPath).find("never saved"), std::string::npos);
}

// A missing source is tolerated, but a backup that takes no more entries ends the pass: the errors
// are the failed add of a.txt and the stop message, and b.txt is not tried.
TEST(BackupPreviousInstallation, AFailedAddStopsThePass)
{
    ScratchFolder folder("backup-previous");
    const std::string a = folder.write("a.txt", "a");
    const std::string b = folder.write("b.txt", "b");
    const std::string log =
        folder.write("previous.log", "x\r\ny\r\nFILE\tCREATE\t" + a + "\r\nFILE\tCREATE\t" + b + "\r\n");
    ScriptedPlatform installer;
    RecordingUI ui;
    // The backup cannot be created: every add fails.
    EXPECT_FALSE(installer.backupPreviousInstallationFiles(&ui, folder.path("none/saved.bak").c_str(),
                                                           folder.path("saved.dirs").c_str(), log.c_str()));
    ASSERT_EQ(installer.getErrorList()->count(), 2);
    EXPECT_EQ(std::string(installer.getErrorList()->text(0)).find("FAILED to back up " + a + ": "), 0u);
    EXPECT_NE(std::string(installer.getErrorList()->text(0)).find("There is a previous error"), std::string::npos);
    EXPECT_STREQ(installer.getErrorList()->text(1), "Error in backup: stopping proccess");
    EXPECT_EQ(ui.logLines().back(), "Error in backup: stopping proccess");

    ScriptedPlatform other;
    // A log that cannot be read and a dirs file that cannot be created each fail the call as well,
    // here without a UI.
    EXPECT_FALSE(other.backupPreviousInstallationFiles(nullptr, folder.path("s.bak").c_str(),
                                                       folder.path("s.dirs").c_str(), folder.path("none.log").c_str()));
    EXPECT_FALSE(other.backupPreviousInstallationFiles(nullptr, folder.path("s.bak").c_str(),
                                                       folder.path("none/s.dirs").c_str(), log.c_str()));
}

// ---- fuzz -------------------------------------------------------------------------------------------------

TEST(BackupFileFuzz, MutatedBackupsNeverCrashOrReadPastAnEntry)
{
    ScratchFolder folder("backup-fuzz");
    // Names are relative and made of letters, and mutations never bring in
    // a separator, a colon or a dot: whatever a damaged entry names lies in
    // the scratch folder.
    struct WorkingFolder {
        // This initializer runs before the constructor body, so it still sees the old folder. The
        // object is declared after the scratch folder and is destroyed before it, which matters
        // because Windows does not delete the current folder of a process.
        std::filesystem::path previous = std::filesystem::current_path();
        explicit WorkingFolder(const std::string& path)
        {
            std::filesystem::current_path(std::filesystem::u8path(path));
        }
        ~WorkingFolder() { std::filesystem::current_path(previous); }
    } inScratch(folder.path());
    // One entry with content, one of length zero and one of 300 bytes, so that edits can hit
    // different paths of the reader.
    const std::string seed = header() + entry("alpha", "first content", checksumOf("zz")) + entry("beta", "", 0) +
        entry("gamma", std::string(300, 'g'), checksumOf("gamma")) + endRecord();
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7u);
    for (int round = 0; round < 400; ++round) {
        std::string bytes = seed;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Edits start behind the header, so the open below must succeed in each round. The + 1
            // allows the position at the very end, and keeps the modulus at 1 or more when an
            // earlier edit has cut everything after the header.
            size_t at = BackupFile::HeaderSize + random() % (bytes.size() - BackupFile::HeaderSize + 1);
            char value;
            do {
                // strchr also finds the NUL that ends its string, so without the second condition
                // zero bytes would be thrown away, and those matter most in the length fields and
                // name ends.
                value = static_cast<char>(random() % 256);
            } while (strchr("\\/:.", value) != nullptr && value != 0);
            switch (random() % 3) {
            case 0:
                // The position at the end is valid for inserting and cutting but has no byte to
                // replace.
                if (at < bytes.size()) bytes[at] = value;
                break;
            case 1:
                bytes.insert(at, 1, value);
                break;
            default:
                bytes.resize(at);
                break;
            }
        }
        {
            // The inner scope closes the stream, so the bytes are on disk before the reader opens
            // the file. The dot in the name also keeps a damaged entry from naming the backup
            // itself.
            std::ofstream out("fuzz.bak", std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        BackupFile backup;
        ASSERT_EQ(backup.openForRead("fuzz.bak"), 0);
        int32_t result = backup.restoreAll(nullptr, nullptr);
        // Many edits leave a readable backup, so both results are fine; the content restored is
        // not checked.
        ASSERT_TRUE(result == 0 || result == -1);
        backup.close();
    }
}
