#pragma once
// Test helpers shared by the tests of folders, texts, logging, dialogs and fonts: a
// temporary folder, a temporary home with an install folder set in the environment,
// and the one application object of a test program. Header only, so that the tests
// of the window parts can use it without linking the core's test library.

#include "core/uil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qv::testing {

// A new, empty folder below the system's temporary folder, named after `what`.
inline std::filesystem::path MakeTempFolder(const std::string& what)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (what + "-XXXXXX")).string();
    return ::mkdtemp(tmpl.data());
}

// A new temporary folder holding "home" (HOME, XDG_CONFIG_HOME = home/.config,
// XDG_DATA_HOME = home/.local/share) and "inst" (QV_DATA_DIR, the install folder),
// set in the environment. The caller removes it.
inline std::filesystem::path MakeTempHome(const std::string& what)
{
    const std::filesystem::path root = MakeTempFolder(what);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    ::setenv("QV_DATA_DIR", (root / "inst").c_str(), 1);
    std::filesystem::create_directories(root / "inst");
    return root;
}

// A path for a fresh scratch file `name` below `what`, in a folder of this test
// program's own: test programs run side by side, and a shared file would let one
// read another's settings. The folder goes when the program ends.
inline std::string FreshScratchFile(const std::string& what, const std::string& name)
{
    struct Folder {
        std::filesystem::path path = MakeTempFolder("qvtest");
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    const std::filesystem::path dir = folder.path / what;
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / name);
    return (dir / name).string();
}

// Writes the bytes into the file, making its folders.
inline void WriteTextFile(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The test program's application object (QCoreApplication or QApplication), made
// on the first call.
template <class App>
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "qvtest";
    static char* argv[] = {name, nullptr};
    if (!App::instance())
        new App(argc, argv);
}

// A language folder of the test's own in QV_DATA_DIR: each Use writes its text as
// "qvlang_en.ini" there and loads it; the old folder and English come back at the end.
class TScratchLanguage {
public:
    explicit TScratchLanguage(const std::string& what)
        : FDir(MakeTempFolder(what)), FOld(std::getenv("QV_DATA_DIR") ? std::getenv("QV_DATA_DIR") : "")
    {
        ::setenv("QV_DATA_DIR", FDir.c_str(), 1);
    }
    ~TScratchLanguage()
    {
        ::setenv("QV_DATA_DIR", FOld.c_str(), 1);
        FreeLanguageFiles();
        SetUILanguage("en");
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
    TScratchLanguage(const TScratchLanguage&) = delete;
    TScratchLanguage& operator=(const TScratchLanguage&) = delete;
    void Use(const std::string& iniText)
    {
        std::ofstream(FDir / "qvlang_en.ini") << iniText;
        FreeLanguageFiles();
        SetUILanguage("en");
    }

private:
    std::filesystem::path FDir;
    std::string FOld;
};

}  // namespace qv::testing
