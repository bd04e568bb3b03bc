// The installations table and the embedded archives it holds, read from a
// payload that no digest vouches for: a table or an embedded header that
// lies about its sizes is refused with its message before any embedded
// installer reads from it, and no installer is made for it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/Installer.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/EmbeddingPlatform.h"
#include "tests/support/ScratchFolder.h"

using namespace ArchiveBuilder;

namespace {

const int64_t ImageSize = 512;

Bytes productPayload(const std::string& name)
{
    return scriptPayload("<QuerlGroupInstallation><ProductDesc><Fullname>" + name +
                         "</Fullname></ProductDesc><DefValues/></QuerlGroupInstallation>");
}

// The host's payload with two embedded products, and where its parts lie.
struct HostBytes {
    Bytes bytes;
    size_t table = 0;        // the installations table's header
    size_t firstRecord = 0;  // the first record's header
    size_t first = 0;        // the first embedded archive
    size_t firstSize = 0;

    HostBytes()
    {
        PayloadParts parts;
        std::vector<Entry> head = {fileEntry("install.xml",
                                             "<QuerlGroupInstallation><ProductDesc><Fullname>Host</Fullname>"
                                             "</ProductDesc><InstallationBinary Alias='first'>first.exe"
                                             "</InstallationBinary><InstallationBinary Alias='second'>second.exe"
                                             "</InstallationBinary></QuerlGroupInstallation>")};
        parts.headBlob = plainBlob(head);
        parts.headCount = 1;
        const Bytes firstPayload = productPayload("First Tool");
        parts.installations = installationsTable({{"first", firstPayload}, {"second", productPayload("Second Tool")}});
        bytes = payload(parts);
        table = static_cast<size_t>(getAt<int64_t>(bytes, offsetof(PayloadHeader, installationsOffset)));
        firstRecord = table + sizeof(InstallationsTableHeader);
        first = firstRecord + sizeof(InstallationRecordHeader);
        firstSize = firstPayload.size();
    }
};

std::string message(const ErrorChain& e)
{
    return ErrorChain::toString(&e).textOrEmpty();
}

}  // namespace

TEST(EmbeddedArchive, SizesThatReachBeyondTheirRecordAreRefused)
{
    const HostBytes good;
    struct Case {
        const char* what;
        size_t at;      // where the lie is written
        int64_t value;  // written with the width of the field
        int width;      // 4 or 8
        const char* cause;
    };
    const int64_t beyond = static_cast<int64_t>(good.firstSize) + 600;  // into the second record, inside the file
    const Case cases[] = {
        {"none", 0, 0, 0, ""},
        {"table records", good.table + offsetof(InstallationsTableHeader, recordCount), 3, 4,
         "Unexpected end of data in installations blob"},
        {"record payload", good.firstRecord + offsetof(InstallationRecordHeader, payloadSize),
         static_cast<int64_t>(good.bytes.size()), 8, "Unexpected end of data in installations blob"},
        {"head blob", good.first + offsetof(PayloadHeader, headStoredSize), beyond, 4,
         "The head blob of embedded installation \"first\" does not lie within its"},
        {"data blob", good.first + offsetof(PayloadHeader, dataStoredSize), beyond, 8,
         "The data blob of embedded installation \"first\" does not lie within its"},
        {"data blob to the end of the file", good.first + offsetof(PayloadHeader, flags), 0, 4,
         "The data blob of embedded installation \"first\" does not lie within its"},
        {"nested table", good.first + offsetof(PayloadHeader, installationsOffset), beyond, 8,
         "The installations table of embedded installation \"first\" does not lie within its"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good.bytes;
        if (c.width == 4) putAt(bytes, c.at, static_cast<int32_t>(c.value));
        if (c.width == 8) putAt(bytes, c.at, c.value);
        // Without the sizes of the head blob, the data blob is said to run
        // to the end of the file: give it some bytes to claim.
        if (std::string(c.what) == "data blob to the end of the file")
            putAt(bytes, good.first + offsetof(PayloadHeader, dataStoredSize), int64_t(1));

        ScratchFolder folder{"embedded-archive"};
        const std::string path = folder.write("host.exe", noiseBytes(ImageSize, 9) + bytes + Bytes(4096, 'z'));
        EmbeddingPlatform host;
        CapturingLog log;
        host.setLog(&log, 4);
        ErrorChain error;
        ASSERT_TRUE(host.getVariableManager()->init(&error, "Host", &host, &log)->isEmpty());
        ASSERT_TRUE(host.init(&error, path.c_str(), ImageSize, InitLoadData)->isEmpty()) << message(error);
        host.initEmbeddedInstallations(&error);
        if (c.cause[0] == 0) {
            EXPECT_TRUE(error.isEmpty()) << message(error);
            EXPECT_EQ(host.getEmbeddedInstallerCount(), 2);
            continue;
        }
        EXPECT_NE(message(error).find("Error occurred during extraction of information about embedded installation"),
                  std::string::npos)
            << message(error);
        EXPECT_NE(message(error).find(c.cause), std::string::npos) << message(error);
        EXPECT_EQ(host.getEmbeddedInstallerCount(), 0);
    }
}
