// The integrity test of the installer's own executable: the MD5 digest that
// the build step appends behind the payload ("MD5SUM: " over the whole file
// in front of the marker, or "v2sum: " over the bytes from offset 5000 on,
// for executables that are signed afterwards).
//
// This detects damaged or truncated downloads; it does not authenticate the
// file (anybody can compute an MD5).
#pragma once

#include <string>
#include <thread>

// True when the trailer is found within the last 20,000 bytes of the file
// at path (UTF-8) and its digest matches the covered bytes; false in every
// other case (no file, a size below 24 bytes or of 2 GiB and more, no
// marker, a short read, a mismatch). Reports nothing; the file is always
// closed again.
bool verifyInstallerChecksum(const char* path);

// The same test on a thread of its own, started when made, so that the
// digest is computed while the caller goes on reading the payload: result()
// waits for the answer (computed on the caller's thread when no thread could
// be started). The destructor waits as well; no answer is ever left running.
class InstallerChecksumCheck {
public:
    explicit InstallerChecksumCheck(const char* path);
    ~InstallerChecksumCheck();
    InstallerChecksumCheck(const InstallerChecksumCheck&) = delete;
    InstallerChecksumCheck& operator=(const InstallerChecksumCheck&) = delete;

    bool result();

private:
    std::string path;
    std::thread worker;
    bool answered = false;
    bool valid = false;
};

// The capability text carried by every image that contains the test.
extern const char SupportsSignedInstallersText[];
