#pragma once
// A scratch folder for the font fuzzers whose readers only take files: one folder per
// process in the run's working folder (the fuzz scripts give each run its own), removed
// at exit, so parallel jobs never share files and nothing is left in /tmp.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qvt::fuzz {

inline const std::filesystem::path& Scratch() {
    // Never destroyed: the exit handler that removes the folder runs after static
    // destructors registered later than it.
    static const std::filesystem::path* dir = [] {
        std::string templ = (std::filesystem::current_path() / "qvfuzz-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        auto* path = new std::filesystem::path(templ);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Scratch(), ec);
        });
        return path;
    }();
    return *dir;
}

inline std::string WriteScratch(const std::string& name, std::string_view bytes) {
    const std::string path = (Scratch() / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

}  // namespace qvt::fuzz
