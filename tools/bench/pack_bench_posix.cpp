// pack-bench: what packing costs with one job and with every core, against
// a bare loop doing the least the packer must do. It writes a product of
// mixed files into a temporary folder (thousands of small files, a few
// large ones, compressible text and incompressible noise, about 35 % and
// 65 % of the size, as payload-bench), then runs, each as a process of its
// own so that its peak memory is its own:
//   bare      read every file whole, zlib compress2 it, append it to a file
//             (one thread)
//   1 job     installer-pack pack --jobs 1
//   N jobs    installer-pack pack --jobs N (N: the cores)
// and prints wall time, CPU time (user + system) and peak memory (maximum
// resident set) of each, their ratios to the bare loop, and the N-job wall
// time against the 1-job one. The two installers must be byte-identical.
//
//   pack-bench [--megabytes N] [--jobs N] [--solid] [--rounds N] [--packer PATH]
//              [--folder DIR] [--keep]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/bench/ProductGenerator.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Usage {
    double wall = 0;
    double cpu = 0;
    double peakMb = 0;
    int status = -1;
};

using ProductGenerator::appendNoise;
using ProductGenerator::appendText;

bool writeBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    return ProductGenerator::writeBytes(path.string(), bytes);
}

// A stand-in program image: the payload offset marker in some filler,
// composed from its pieces.
Bytes makeImage()
{
    std::mt19937 engine(1);
    Bytes image;
    appendNoise(&image, 64 * 1024, engine);
    const char* head = "_BIN";
    const char* tail = "ARYIMAGEOFFSET_";
    image.insert(image.end(), head, head + 4);
    image.insert(image.end(), tail, tail + std::strlen(tail));
    image.push_back(0);
    appendNoise(&image, 4096, engine);
    return image;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs work in a child process and measures it.
template <class Work>
Usage measure(Work work)
{
    Usage usage;
    double start = now();
    pid_t child = fork();
    if (child == 0) _exit(work());
    if (child < 0) return usage;
    int status = 0;
    struct rusage r;
    std::memset(&r, 0, sizeof(r));
    if (wait4(child, &status, 0, &r) != child) return usage;
    usage.wall = now() - start;
    usage.cpu = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    usage.peakMb = double(r.ru_maxrss) / 1024.0;
    usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return usage;
}

// The bare loop: every file read whole, compressed in one call, appended.
int bareLoop(const std::vector<std::string>& files, const std::string& output)
{
    FILE* out = std::fopen(output.c_str(), "wb");
    if (!out) return 1;
    Bytes content, packed;
    for (const std::string& path : files) {
        FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) return 1;
        std::fseek(in, 0, SEEK_END);
        long size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        content.resize(size_t(size));
        size_t got = size > 0 ? std::fread(content.data(), 1, content.size(), in) : 0;
        std::fclose(in);
        if (got != content.size()) return 1;
        uLongf length = compressBound(uLong(content.size()));
        packed.resize(length);
        if (compress2(packed.data(), &length, content.data(), uLong(content.size()), 6) != Z_OK) return 1;
        if (std::fwrite(packed.data(), 1, length, out) != length) return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

int runProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int devnull = ::open("/dev/null", 1);
    if (devnull >= 0) dup2(devnull, 1);
    execv(argv[0], argv.data());
    return 127;
}

bool sameFiles(const std::string& a, const std::string& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), size_t(x.gcount())) != 0) return false;
    }
    return !x && !y;
}

void line(const char* what, const Usage& u, const Usage& bare)
{
    std::printf("%-22s %8.2f s %8.2f s %8.1f MB    %6.2f  %6.2f  %6.2f\n", what, u.wall, u.cpu, u.peakMb,
                u.wall / bare.wall, u.cpu / bare.cpu, u.peakMb / bare.peakMb);
}

// The first line of /proc/loadavg, "?" when it cannot be read.
const char* loadAverage()
{
    static char text[64] = "?";
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (f) {
        if (!std::fgets(text, sizeof(text), f)) std::strcpy(text, "?");
        std::fclose(f);
        text[std::strcspn(text, "\n")] = 0;
    }
    return text;
}

// The product in folder/product, the script that installs it and a
// manifest that names them (folder/manifest.txt); false when a file cannot
// be written (said on standard error).
bool writeProduct(const std::filesystem::path& folder, int64_t megabytes, bool solid, std::vector<std::string>* written)
{
    namespace fs = std::filesystem;
    const int64_t total = megabytes << 20;
    const int64_t largeEach = total * 65 / 100 / 4;
    std::mt19937 engine(42);
    std::vector<std::string>& files = *written;
    std::string manifest =
        "image " + (folder / "image.exe").string() + "\nscript " + (folder / "install.xml").string() + "\n";
    if (solid) manifest += "solid-data\n";
    writeBytes(folder / "image.exe", makeImage());
    int64_t smallBytes = 0;
    int smallFiles = 0;
    while (smallBytes < total - 4 * largeEach) {
        size_t n = 1024 + engine() % (31 * 1024);
        bool text = (engine() & 3) != 0;
        char name[32];
        std::snprintf(name, sizeof(name), "f%06d.%s", smallFiles, text ? "txt" : "bin");
        Bytes content;
        if (text)
            appendText(&content, n, engine);
        else
            appendNoise(&content, n, engine);
        fs::path path = folder / "product" / name;
        if (!writeBytes(path, content)) {
            std::fprintf(stderr, "pack-bench: cannot write %s\n", path.c_str());
            return false;
        }
        files.push_back(path.string());
        smallBytes += int64_t(n);
        ++smallFiles;
    }
    for (int i = 0; i < 4; ++i) {
        fs::path path = folder / "product" / ("large" + std::to_string(i) + (i < 2 ? ".txt" : ".bin"));
        if (!ProductGenerator::writeContent(path.string(), largeEach, i < 2, engine)) {
            std::fprintf(stderr, "pack-bench: cannot write %s\n", path.c_str());
            return false;
        }
        files.push_back(path.string());
    }
    // The script installs every file (the packer checks it against them).
    std::string script = "<QuerlGroupInstallation>\n  <FileSet Name=\"Product\">\n";
    for (const std::string& f : files) {
        manifest += "data " + f + "\n";
        script += "    <FN Dest=\"[PRODUCTDIR]\">" + std::filesystem::path(f).filename().string() + "</FN>\n";
    }
    script += "  </FileSet>\n</QuerlGroupInstallation>\n";
    writeBytes(folder / "install.xml", Bytes(script.begin(), script.end()));
    writeBytes(folder / "manifest.txt", Bytes(manifest.begin(), manifest.end()));
    std::printf("product: %d small files (%.1f MB) and 4 large files (%.1f MB), %.1f MB, %s data blob\n", smallFiles,
                double(smallBytes) / 1048576.0, double(4 * largeEach) / 1048576.0,
                double(smallBytes + 4 * largeEach) / 1048576.0, solid ? "solid" : "plain");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int64_t megabytes = 272;
    int jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    int rounds = 1;
    bool solid = false, keep = false;
    std::string packer, folderArg;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--megabytes" && i + 1 < argc)
            megabytes = std::atoll(argv[++i]);
        else if (a == "--jobs" && i + 1 < argc)
            jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--solid")
            solid = true;
        else if (a == "--packer" && i + 1 < argc)
            packer = argv[++i];
        else if (a == "--folder" && i + 1 < argc)
            folderArg = argv[++i];
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr,
                         "usage: pack-bench [--megabytes N] [--jobs N] [--solid] [--rounds N] "
                         "[--packer PATH] [--folder DIR] [--keep]\n");
            return 2;
        }
    }
    if (megabytes < 16 || megabytes > 1900) {
        std::fprintf(stderr, "pack-bench: --megabytes must be 16 to 1900\n");
        return 2;
    }
    if (packer.empty()) {
        std::error_code failure;
        packer = (std::filesystem::read_symlink("/proc/self/exe", failure).parent_path() / "installer-pack").string();
    }
    namespace fs = std::filesystem;
    fs::path folder = folderArg.empty() ? fs::temp_directory_path() / ("pack-bench-" + std::to_string(getpid()))
                                        : fs::path(folderArg);
    fs::create_directories(folder / "product");

    // The product, and a manifest that names it.
    std::vector<std::string> files;
    if (!writeProduct(folder, megabytes, solid, &files)) return 1;

    const std::string one = (folder / "one.exe").string();
    const std::string many = (folder / "many.exe").string();
    auto pack = [&](int n, const std::string& out) {
        return measure([&] {
            return runProgram({packer, "pack", "--manifest", (folder / "manifest.txt").string(), "--jobs",
                               std::to_string(n), "-q", "-o", out});
        });
    };
    // Best of the rounds for each, run alternately.
    Usage bare, single, parallel;
    bare.wall = single.wall = parallel.wall = 1e30;
    bool failed = false;
    auto keepBest = [&](Usage* best, const Usage& u) {
        failed = failed || u.status != 0;
        if (u.wall < best->wall) *best = u;
    };
    for (int r = 0; r < rounds; ++r) {
        keepBest(&bare, measure([&] { return bareLoop(files, (folder / "bare.out").string()); }));
        keepBest(&single, pack(1, one));
        keepBest(&parallel, pack(jobs, many));
    }
    std::error_code ignored;
    const double bareMb = double(fs::file_size(folder / "bare.out", ignored)) / 1048576.0;
    const double installerMb = double(fs::file_size(one, ignored)) / 1048576.0;
    const bool same = sameFiles(one, many);
    std::printf("installer: %.1f MB (bare loop output %.1f MB); 1 job and %d jobs give %s\n", installerMb, bareMb, jobs,
                same ? "the same bytes" : "DIFFERENT BYTES");
    std::printf("best of %d rounds; %u cores; load average at the end %s\n\n", rounds,
                std::thread::hardware_concurrency(), loadAverage());
    std::printf("%-22s %10s %10s %11s    %6s  %6s  %6s\n", "", "wall", "CPU", "peak", "wall/b", "CPU/b", "mem/b");
    line("bare loop (1 thread)", bare, bare);
    line("pack, 1 job", single, bare);
    std::string label = "pack, " + std::to_string(jobs) + " jobs";
    line(label.c_str(), parallel, bare);
    std::printf("\n%d jobs against 1 job: wall %.2f, CPU %.2f, peak memory %.2f\n", jobs, parallel.wall / single.wall,
                parallel.cpu / single.cpu, parallel.peakMb / single.peakMb);

    if (!keep)
        fs::remove_all(folder, ignored);
    else
        std::printf("\nfiles kept in %s\n", folder.c_str());
    if (failed || !same) {
        std::fprintf(stderr, "pack-bench: a run failed or the installers differ\n");
        return 1;
    }
    return 0;
}
