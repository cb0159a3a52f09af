#pragma once
// What the event readers' fuzz targets share: the registrations and hosts a reader needs
// (the tests' own, so the fuzzers read as the tests do), the source's data folder, and a
// scratch folder for readers that only take a file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qv::fuzz {

// The shipped definitions (pictures, maps, templates) come from the source tree.
inline void UseSourceData()
{
    setenv("QV_DATA_DIR", QV_FUZZ_DATA_DIR, 0);
}

// One folder per process in the run's working folder (the fuzz scripts give each run its
// own), so parallel jobs never share files and a run that aborts leaves nothing in /tmp.
inline const std::filesystem::path& Scratch()
{
    // Never destroyed: the exit handler that removes the folder runs after static
    // destructors registered later than it.
    static const std::filesystem::path* dir = [] {
        std::string templ = (std::filesystem::current_path() / "qvfuzz-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        auto* path = new std::filesystem::path(templ);
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(Scratch(), ec); });
        return path;
    }();
    return *dir;
}

inline std::string WriteScratch(const std::string& name, std::string_view bytes)
{
    const std::filesystem::path p = Scratch() / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
}

} // namespace qv::fuzz
