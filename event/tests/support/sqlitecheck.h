#pragma once
// The sqlite3 program run over a container, and a private folder per test.

#include <filesystem>
#include <string>

namespace qv::testing {

// Output of `sqlite3 -batch <file> <sql>` (several statements allowed), trailing line
// break removed; "ERROR: ..." with the program's output when it fails.
std::string Sqlite3(const std::string& file, const std::string& sql);

// A fresh folder removed with its contents at the end of the scope.
class TTestFolder {
public:
    TTestFolder();
    ~TTestFolder();
    TTestFolder(const TTestFolder&) = delete;
    TTestFolder& operator=(const TTestFolder&) = delete;
    std::string File(const std::string& name) const { return (FPath / name).string(); }
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

std::string ReadWholeFile(const std::string& name);
void WriteWholeFile(const std::string& name, const std::string& bytes);

} // namespace qv::testing
