// Test helper: a fresh folder under the system's temporary folder, removed
// with everything in it when the helper goes out of scope (also when an
// assertion failed). Paths are UTF-8, as the code under test takes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

class ScratchFolder {
public:
    explicit ScratchFolder(const char* stem = "engine-test")
    {
        static std::atomic<int> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        std::filesystem::path base = std::filesystem::temp_directory_path();
        root = base / (std::string(stem) + "-" + std::to_string(stamp) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(root);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, or a path inside it, as UTF-8.
    std::string path(const std::string& relative = std::string()) const
    {
        std::filesystem::path full = relative.empty() ? root : root / std::filesystem::u8path(relative);
        return full.u8string();
    }

    // Writes a file (binary) and returns its path.
    std::string write(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::path full = root / std::filesystem::u8path(relative);
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary);
        out << bytes;
        return full.u8string();
    }

    // The whole file (binary); empty when it cannot be read.
    std::string write(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        return write(relative, std::string(bytes.begin(), bytes.end()));
    }

    static std::string read(const std::string& utf8Path)
    {
        std::ifstream in(std::filesystem::u8path(utf8Path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static bool exists(const std::string& utf8Path)
    {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::u8path(utf8Path), ignored);
    }

private:
    std::filesystem::path root;
};
