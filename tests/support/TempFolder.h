#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end of
// the test; small helpers to write, append and read files in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelimor::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelimor-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path &path() const { return path_; }
    std::string operator/(std::string_view relative) const { return (path_ / relative).string(); }

    /// Replaces the file's contents in place (same file number), creating folders on the way.
    static void write(const std::filesystem::path &file, std::string_view bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    static void append(const std::filesystem::path &file, std::string_view bytes) {
        std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
    }
    /// The file's whole contents; empty when it cannot be read.
    static std::string read(const std::filesystem::path &file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path path_;
};

} // namespace pelimor::testing
