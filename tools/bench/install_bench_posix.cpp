// install-bench: what an unattended installation and its uninstallation
// cost under Wine against a bare loop doing the least an installation must
// do. It writes a product of mixed files into a temporary folder (about
// 2,000 files: many small ones, some medium and a few large ones, three of
// four small files and half of the others compressible text, the rest
// noise), an install.xml that installs them all into one folder, packs both
// with installer-pack behind the installer program, and then times in a
// fresh Wine prefix, best of several rounds:
//   install    wine setup.exe -auto
//   uninstall  the registered uninstall string with -gui=0 -auto, run by
//              bare-install, which waits for the uninstaller's start and
//              end events as an installer does (the parent uninstaller
//              starts a child and exits)
//   bare loop  wine bare-install.exe install: read the same installer,
//              check its digest, inflate every data entry with zlib and
//              write it with plain file writes
// Every time includes starting the program under Wine (a running
// wineserver). It prints the times and the ratios to the bare loop.
//
//   install-bench --win-build DIR | --installer EXE --bare EXE
//                 [--packer PATH] [--rounds N] [--megabytes N] [--files N]
//                 [--folder DIR] [--keep] [--wine PATH]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/bench/ProductGenerator.h"

namespace fs = std::filesystem;

namespace {

const char* const ProductName = "Install Bench Product";
const char* const ProductDir = "C:\\InstallBench\\Product";
const char* const BareDir = "C:\\InstallBench\\Bare";

struct ProductFile {
    std::string name;
    int64_t size;
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string loadAverage()
{
    char text[64] = "?";
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (f != nullptr) {
        if (std::fgets(text, sizeof(text), f) == nullptr) std::strcpy(text, "?");
        std::fclose(f);
    }
    text[std::strcspn(text, "\n")] = 0;
    return text;
}

// Runs the program with its output into the log file; the exit status
// (128 + signal for a signal, -1 when it could not start), the wall time and
// the process's peak resident memory in MB (under Wine the program's own
// process: wine hands over to it).
int run(const std::vector<std::string>& args, const std::string& log, double* seconds = nullptr,
        double* peakMegabytes = nullptr)
{
    double start = now();
    pid_t child = fork();
    if (child == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (in >= 0) dup2(in, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) return -1;
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child) return -1;
    if (seconds != nullptr) *seconds = now() - start;
    if (peakMegabytes != nullptr) *peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The Windows form of a path on the Unix side (Wine's Z: drive).
std::string windowsPath(const fs::path& path)
{
    std::string text = "Z:" + fs::absolute(path).string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// The Unix form of a path on the prefix's C: drive.
fs::path prefixPath(const fs::path& prefix, const std::string& windows)
{
    std::string rest = windows.substr(3);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return prefix / "drive_c" / rest;
}

std::string xmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// The installation script: every product file into one folder, with the
// uninstall information that makes the product removable.
std::string installScript(const std::vector<ProductFile>& files)
{
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<QuerlGroupInstallation>\n"
                                  "  <Desc>\n"
                                  "    <ProductDesc>\n"
                                  "      <Fullname>") +
        ProductName +
        "</Fullname>\n"
        "      <MajorVersion>1</MajorVersion>\n"
        "      <MinorVersion>0</MinorVersion>\n"
        "    </ProductDesc>\n"
        "  </Desc>\n"
        "  <Installation>\n"
        "    <Uninstall>\n"
        "      <InstallLogFile>[PRODUCTDIR]\\install.log</InstallLogFile>\n"
        "      <InstallBackupFile>[PRODUCTDIR]\\backup.dat</InstallBackupFile>\n"
        "      <UninstallCmd>[PRODUCTDIR]\\uninstall.exe</UninstallCmd>\n"
        "      <UninstallXmlFile>[PRODUCTDIR]\\install.xml</UninstallXmlFile>\n"
        "    </Uninstall>\n"
        "    <GlobalSettings>\n"
        "      <PreviousInstallationCheck>0</PreviousInstallationCheck>\n"
        "    </GlobalSettings>\n"
        "  </Installation>\n"
        "  <InstallerControlVariables>\n"
        "    <InstallError>INSTALL_ERROR</InstallError>\n"
        "    <UninstallError>UNINSTALL_ERROR</UninstallError>\n"
        "  </InstallerControlVariables>\n"
        "  <DefValues>\n"
        "    <Value Name=\"PRODUCTDIR\" DataType=\"value\">" +
        xmlEscaped(ProductDir) +
        "</Value>\n"
        "  </DefValues>\n"
        "  <FileSet Name=\"Main\">\n";
    for (const ProductFile& f : files) xml += "    <FN Dest=\"[PRODUCTDIR]\">" + xmlEscaped(f.name) + "</FN>\n";
    xml += "  </FileSet>\n"
           "  <Dialogs>\n"
           "    <Welcome>\n"
           "      <Button Name=\"Next\">&amp;Next</Button>\n"
           "    </Welcome>\n"
           "    <CopyProgress Special=\"Busy;AutoNext\"/>\n"
           "    <RegisterApplication/>\n"
           "    <Finish Special=\"Finish\">\n"
           "      <Button Action=\"Cancel\">&amp;Close</Button>\n"
           "    </Finish>\n"
           "  </Dialogs>\n"
           "  <UninstallDialogs>\n"
           "    <CopyProgress Special=\"Busy;AutoNext\"/>\n"
           "    <UnregisterApplication/>\n"
           "    <Finish Special=\"Finish\">\n"
           "      <Button Action=\"Cancel\">&amp;Close</Button>\n"
           "    </Finish>\n"
           "  </UninstallDialogs>\n"
           "</QuerlGroupInstallation>\n";
    return xml;
}

// The product: files small (1 KiB up to about twice their mean), medium
// (16 of them, 30 % of the size) and large (4, 40 %).
bool makeProduct(const fs::path& folder, int64_t total, int count, std::vector<ProductFile>* files)
{
    std::mt19937 engine(42);
    const int large = 4, medium = 16, small = std::max(1, count - large - medium);
    const int64_t largeEach = total * 40 / 100 / large;
    const int64_t mediumMean = total * 30 / 100 / medium;
    const int64_t smallMean = (total - largeEach * large - mediumMean * medium) / small;
    for (int i = 0; i < count; ++i) {
        char name[32];
        int64_t size;
        bool text;
        if (i < small) {
            size = 1024 + int64_t(engine() % uint32_t(std::max<int64_t>(1, 2 * (smallMean - 1024))));
            text = (engine() & 3) != 0;
        } else if (i < small + medium) {
            size = mediumMean / 2 + int64_t(engine() % uint32_t(mediumMean));
            text = (i & 1) == 0;
        } else {
            size = largeEach;
            text = (i & 1) == 0;
        }
        std::snprintf(name, sizeof(name), "%s%05d.%s",
                      i < small                ? "f"
                          : i < small + medium ? "m"
                                               : "large",
                      i, text ? "txt" : "bin");
        if (!ProductGenerator::writeContent((folder / name).string(), size, text, engine)) {
            std::fprintf(stderr, "install-bench: cannot write %s\n", (folder / name).c_str());
            return false;
        }
        files->push_back({name, size});
    }
    return true;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    FILE* x = std::fopen(a.c_str(), "rb");
    FILE* y = std::fopen(b.c_str(), "rb");
    bool same = x != nullptr && y != nullptr;
    std::vector<char> p(1 << 20), q(1 << 20);
    while (same) {
        size_t m = std::fread(p.data(), 1, p.size(), x), n = std::fread(q.data(), 1, q.size(), y);
        same = m == n && std::memcmp(p.data(), q.data(), m) == 0;
        if (m == 0) break;
    }
    if (x != nullptr) std::fclose(x);
    if (y != nullptr) std::fclose(y);
    return same;
}

// How many of the files (without the script: those of the data blob) are
// missing or differ in the folder.
int countDifferent(const fs::path& product, const std::vector<ProductFile>& files, const fs::path& folder,
                   bool withScript)
{
    int different = 0;
    for (const ProductFile& f : files)
        if ((withScript || f.name != "install.xml") && !sameFile(product / f.name, folder / f.name)) ++different;
    return different;
}

size_t entriesIn(const fs::path& folder)
{
    std::error_code failure;
    size_t n = 0;
    for (fs::recursive_directory_iterator i(folder, failure), end; !failure && i != end; i.increment(failure)) ++n;
    return n;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: install-bench --win-build DIR | --installer EXE --bare EXE\n"
                 "                     [--packer PATH] [--rounds N] [--megabytes N] [--files N]\n"
                 "                     [--folder DIR] [--keep] [--wine PATH]\n");
}

// The product of fileCount files (megabytes in all) in folder/product
// with the uninstaller and the script, packed into folder/setup.exe behind
// the installer (the packer's output in logs/pack.txt); false when that
// failed (said on standard error).
bool packProduct(const std::string& installer, const std::string& packer, const fs::path& folder, int64_t megabytes,
                 int fileCount, std::vector<ProductFile>* made, double* packTime)
{
    std::error_code failure;
    const fs::path product = folder / "product", logs = folder / "logs";
    std::vector<ProductFile>& files = *made;
    if (!makeProduct(product, megabytes << 20, fileCount - 2, &files)) return false;
    // The uninstaller is the installer program, installed with the product.
    fs::copy_file(installer, product / "uninstall.exe", fs::copy_options::overwrite_existing, failure);
    files.push_back({"uninstall.exe", int64_t(fs::file_size(product / "uninstall.exe", failure))});
    // The script is a product file too: the uninstallation reads it.
    files.push_back({"install.xml", 0});
    const std::string script = installScript(files);
    files.back().size = int64_t(script.size());
    ProductGenerator::writeBytes((product / "install.xml").string(),
                                 std::vector<uint8_t>(script.begin(), script.end()));
    std::string manifest = "image " + installer + "\nscript " + (product / "install.xml").string() + "\n";
    // (install.xml itself is served from the head blob.)
    for (const ProductFile& f : files)
        if (f.name != "install.xml") manifest += "data " + (product / f.name).string() + "\n";
    ProductGenerator::writeBytes((folder / "manifest.txt").string(),
                                 std::vector<uint8_t>(manifest.begin(), manifest.end()));
    const fs::path setup = folder / "setup.exe";
    if (run({packer, "pack", "--manifest", (folder / "manifest.txt").string(), "-o", setup.string()},
            (logs / "pack.txt").string(), packTime) != 0) {
        std::fprintf(stderr, "install-bench: packing failed, see %s\n", (logs / "pack.txt").c_str());
        return false;
    }
    return true;
}

// A fresh prefix with a persistent server, so that no round pays for
// starting it; returns the server program that goes with wine.
std::string startWine(const std::string& wine, const fs::path& prefix, const std::string& setupLog)
{
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    setenv("WINEARCH", "win64", 1);
    const std::string server = wine.size() >= 4 && wine.compare(wine.size() - 4, 4, "wine") == 0
        ? wine.substr(0, wine.size() - 4) + "wineserver"
        : std::string("wineserver");
    run({wine, "wineboot", "-i"}, setupLog);
    run({server, "-w"}, setupLog);
    run({server, "-p"}, setupLog);
    run({wine, "cmd", "/c", "exit"}, setupLog);
    return server;
}

// What the rounds run and where.
struct Round {
    std::string wine;
    std::string bare;
    fs::path setup;
    fs::path logs;
    fs::path product;
    fs::path installed;
    fs::path bareOut;
    const std::vector<ProductFile>* files;
};

struct Timing {
    double install = 0, uninstall = 0, bare = 0, installPeak = 0, barePeak = 0;
};

// Round r: the bare loop, the installation and the uninstallation, their
// files checked in the first round, the round's line printed (not when the
// installation failed); false when anything failed (said on standard
// error).
bool runRound(const Round& round, int r, Timing* timing)
{
    const std::string& wine = round.wine;
    const std::string& bare = round.bare;
    const fs::path& setup = round.setup;
    const fs::path& logs = round.logs;
    const fs::path& product = round.product;
    const fs::path& installed = round.installed;
    const fs::path& bareOut = round.bareOut;
    const std::vector<ProductFile>& files = *round.files;
    const std::string tag = std::to_string(r);
    double& tInstall = timing->install;
    double& tUninstall = timing->uninstall;
    double& tBare = timing->bare;
    double& mInstall = timing->installPeak;
    double& mBare = timing->barePeak;
    bool failed = false;
    std::error_code failure;

    int code = run({wine, bare, "install", windowsPath(setup), BareDir}, (logs / ("bare-" + tag + ".txt")).string(),
                   &tBare, &mBare);
    if (code != 0) {
        std::fprintf(stderr, "install-bench: the bare loop failed (%d), see %s\n", code, logs.c_str());
        failed = true;
    } else if (r == 1 && countDifferent(product, files, bareOut, false) != 0) {
        std::fprintf(stderr, "install-bench: the bare loop wrote wrong files\n");
        failed = true;
    }
    fs::remove_all(bareOut, failure);

    code = run({wine, setup.string(), "-auto"}, (logs / ("install-" + tag + ".txt")).string(), &tInstall, &mInstall);
    if (code != 0) {
        std::fprintf(stderr, "install-bench: the installation failed (%d), see %s\n", code, logs.c_str());
        return false;
    }
    if (r == 1) {
        int different = countDifferent(product, files, installed, true);
        if (different != 0) {
            std::fprintf(stderr, "install-bench: %d files missing or different after the installation\n", different);
            failed = true;
        }
    }

    code = run({wine, bare, "uninstall", ProductName, "-gui=0", "-auto"},
               (logs / ("uninstall-" + tag + ".txt")).string(), &tUninstall);
    if (code != 0) {
        std::fprintf(stderr, "install-bench: the uninstallation failed (%d), see %s\n", code, logs.c_str());
        failed = true;
    }
    // The child may still be closing: wait (untimed) until the product
    // folder is gone, then clear what is left.
    for (int i = 0; i < 300 && fs::exists(installed) && entriesIn(installed) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t left = entriesIn(installed);
    if (left > 0) std::printf("       (%zu entries left in the product folder after the uninstallation)\n", left);
    fs::remove_all(installed, failure);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::printf("%-6d %10.2f s %10.2f s %10.2f s\n", r, tInstall, tUninstall, tBare);
    std::fflush(stdout);
    return !failed;
}

// The best times and the highest peaks of the rounds so far.
void keepBest(Timing* best, const Timing& t)
{
    best->install = std::min(best->install, t.install);
    best->uninstall = std::min(best->uninstall, t.uninstall);
    best->bare = std::min(best->bare, t.bare);
    best->installPeak = std::max(best->installPeak, t.installPeak);
    best->barePeak = std::max(best->barePeak, t.barePeak);
}

void printBest(int rounds, const Timing& best)
{
    std::printf("\nbest of %d rounds: install %.2f s, uninstall %.2f s, bare loop %.2f s\n", rounds, best.install,
                best.uninstall, best.bare);
    std::printf("install / bare loop   %.2f   (goal: 1.30 or less)\n", best.install / best.bare);
    std::printf("uninstall / bare loop %.2f\n", best.uninstall / best.bare);
    std::printf("peak resident memory: installation %.1f MB, bare loop %.1f MB\n", best.installPeak, best.barePeak);
    std::printf("load average at the end %s\n", loadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    int64_t megabytes = 224;
    int fileCount = 2000, rounds = 3;
    bool keep = false;
    std::string installer, bare, packer, folderArg, wine = "wine";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--win-build" && more) {
            fs::path dir = argv[++i];
            installer = (dir / "installer.exe").string();
            bare = (dir / "tools" / "bare-install.exe").string();
        } else if (a == "--installer" && more) {
            installer = argv[++i];
        } else if (a == "--bare" && more) {
            bare = argv[++i];
        } else if (a == "--packer" && more) {
            packer = argv[++i];
        } else if (a == "--rounds" && more) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--megabytes" && more) {
            megabytes = std::atoll(argv[++i]);
        } else if (a == "--files" && more) {
            fileCount = std::atoi(argv[++i]);
        } else if (a == "--folder" && more) {
            folderArg = argv[++i];
        } else if (a == "--wine" && more) {
            wine = argv[++i];
        } else if (a == "--keep") {
            keep = true;
        } else {
            usage();
            return 2;
        }
    }
    if (installer.empty() || bare.empty()) {
        usage();
        return 2;
    }
    if (megabytes < 16 || megabytes > 1500 || fileCount < 40 || fileCount > 100000) {
        std::fprintf(stderr, "install-bench: --megabytes must be 16 to 1500 and --files 40 to 100000\n");
        return 2;
    }
    std::error_code failure;
    if (packer.empty())
        packer = (fs::read_symlink("/proc/self/exe", failure).parent_path() / "installer-pack").string();
    for (std::string* program : {&installer, &bare, &packer})
        if (fs::is_regular_file(*program)) {
            *program = fs::absolute(*program).string();
        } else {
            std::fprintf(stderr, "install-bench: %s does not exist\n", program->c_str());
            return 2;
        }

    const fs::path folder = folderArg.empty()
        ? fs::temp_directory_path() / ("install-bench-" + std::to_string(getpid()))
        : fs::absolute(folderArg);
    const fs::path product = folder / "product", logs = folder / "logs", prefix = folder / "wineprefix";
    fs::create_directories(product);
    fs::create_directories(logs);
    const std::string loadAtStart = loadAverage();

    // The product, its script and the installer.
    std::vector<ProductFile> files;
    double packTime = 0;
    if (!packProduct(installer, packer, folder, megabytes, fileCount, &files, &packTime)) return 1;
    int64_t productBytes = 0;
    for (const ProductFile& f : files) productBytes += f.size;
    const fs::path setup = folder / "setup.exe";

    // A fresh prefix with a persistent server.
    const std::string setupLog = (logs / "wine-setup.txt").string();
    const std::string wineserver = startWine(wine, prefix, setupLog);

    std::printf("product: %zu files, %.1f MB (%lld bytes); installer %.1f MB, packed in %.1f s\n", files.size(),
                double(productBytes) / 1048576.0, static_cast<long long>(productBytes),
                double(fs::file_size(setup, failure)) / 1048576.0, packTime);
    std::printf("%u cores; load average at the start %s\n\n", std::thread::hardware_concurrency(), loadAtStart.c_str());
    std::printf("%-6s %12s %12s %12s\n", "round", "install", "uninstall", "bare loop");

    const fs::path installed = prefixPath(prefix, ProductDir), bareOut = prefixPath(prefix, BareDir);
    Timing best{1e30, 1e30, 1e30, 0, 0};
    bool failed = false;
    const Round round{wine, bare, setup, logs, product, installed, bareOut, &files};
    for (int r = 1; r <= rounds && !failed; ++r) {
        Timing t;
        failed = !runRound(round, r, &t);
        if (!failed) keepBest(&best, t);
    }
    run({wineserver, "-k"}, setupLog);
    if (!failed) printBest(rounds, best);
    if (!keep && !failed)
        fs::remove_all(folder, failure);
    else
        std::printf("\nfiles kept in %s\n", folder.c_str());
    return failed ? 1 : 0;
}
