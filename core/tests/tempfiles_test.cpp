/*
 * Checks the temporary files that TTempFile and CreateTempFileName hand out: their folder, names,
 * permissions, creation and removal. A case asks an object for its name, which also makes the
 * file, and then looks at the disk. An object's file goes with the object, so the cases about
 * removal keep the name in a string that outlives the object's scope.
 */
#include "core/tempfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Keeps only the nine permission bits, so that the file type in st_mode does not disturb the
// comparison: 040700 for a folder becomes 0700. If stat fails, the path is reported and the zeroed
// struct gives 0.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(TempFiles, PrivateFolderIsOwnerOnly)
{
    const std::string dir = TTempFile::TempDir();
    ASSERT_FALSE(dir.empty());
    // The folder's name ends in its separator; the next test counts on this when it adds "/" to
    // parent_path().
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(modeOf(dir), 0700u);
}

TEST(TempFiles, NamesCarryPrefixAndExtensionAndAreCreatedOnFirstAsk)
{
    struct Case {
        std::string prefix, ext, wantStart, wantEnd;
    };
    const Case cases[] = {
        {"tmp", ".tmp", "tmp", ".tmp"},
        {"qvf", ".ttf", "qvf", ".ttf"},
        {"qvf", "ttf", "qvf", ".ttf"},      // an extension without its dot gets one
        {"../x/", ".png", "..x", ".png"},   // no separator can move it out of the folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix + " " + c.ext);
        TTempFile t = TTempFile::CreateExtension(c.prefix, c.ext);
        const std::string name = t.TempFileName();
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(fs::path(name).parent_path().string() + "/", TTempFile::TempDir());
        const std::string file = fs::path(name).filename().string();
        // With position 0, rfind can match only at the very start, so this is a prefix check: 0 on
        // a match, npos otherwise.
        EXPECT_EQ(file.rfind(c.wantStart, 0), 0u) << file;
        EXPECT_TRUE(file.ends_with(c.wantEnd)) << file;
        EXPECT_TRUE(fs::is_regular_file(name));
        EXPECT_EQ(fs::file_size(name), 0u);
        EXPECT_EQ(modeOf(name), 0600u);
        EXPECT_EQ(t.TempFileName(), name);  // created once
    }
}

TEST(TempFiles, DefaultObjectKeepsTheCreatedTmpName)
{
    TTempFile t;
    const std::string name = t.TempFileName();
    EXPECT_TRUE(fs::path(name).filename().string().ends_with(".tmp"));
    EXPECT_TRUE(fs::exists(name));
}

TEST(TempFiles, EachObjectGetsItsOwnFileAndRemovesItWhenFreed)
{
    std::string a, b;
    {
        TTempFile ta = TTempFile::CreateExtension("qvf", ".ttf");
        TTempFile tb = TTempFile::CreateExtension("qvf", ".ttf");
        a = ta.TempFileName();
        b = tb.TempFileName();
        EXPECT_NE(a, b);
        std::ofstream(a) << "font data";
        EXPECT_EQ(fs::file_size(a), 9u);
    }
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
}

TEST(TempFiles, DelTempFileForgetsTheNameAndTheNextAskMakesANewFile)
{
    TTempFile t;
    const std::string first = t.TempFileName();
    t.DelTempFile();
    EXPECT_FALSE(fs::exists(first));
    const std::string second = t.TempFileName();
    EXPECT_FALSE(second.empty());
    EXPECT_TRUE(fs::exists(second));
}

TEST(TempFiles, AFileThatReplacedOursIsNotDeleted)
{
    std::string name;
    {
        TTempFile t;
        name = t.TempFileName();
        // The rename puts a different file under the name the object remembers, so a check by name
        // alone could not tell the two apart.
        std::ofstream(name + ".other") << "someone else's";
        fs::rename(name + ".other", name);
    }
    EXPECT_TRUE(fs::exists(name));
    fs::remove(name);
}

TEST(TempFiles, TempFileIsCreatedEmpty)
{
    std::string name = CreateTempFileName();
    EXPECT_NE(name.find("/qv"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
    EXPECT_NE(CreateTempFileName(), name);
    std::filesystem::remove(name);
}

}  // namespace
