/*
 * Runs TFileBeside on real files in a scratch folder: new content goes to a file beside the target
 * and replaces it on Commit. One test swaps that file for a link before writing, the other first
 * drops a writer uncommitted and then commits a second one. The inner blocks end each writer's
 * life before the folder is checked, so its cleanup is tested too.
 */
#include "core/replacefile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TFolder {
    fs::path Path;
    TFolder()
    {
        // mkdtemp overwrites the X characters in place, so it needs a writable string.
        std::string tmpl = (fs::temp_directory_path() / "qvreplaceXXXXXX").string();
        Path = ::mkdtemp(tmpl.data());
    }
    ~TFolder()
    {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
};

// Another user of a shared folder sees the file beside the target appear and puts a
// link to one of the planner's files in its place before the writer opens it.
TEST(FileBeside, AWriterNeverWritesThroughALinkPutInItsPlace)
{
    TFolder dir;
    const fs::path target = dir.Path / "report.pdf", victim = dir.Path / "thesis.txt";
    std::ofstream(victim) << "my thesis\n";
    std::ofstream(target) << "old report\n";
    std::string planted;
    {
        TFileBeside part(target.string());
        ASSERT_TRUE(part.Ok());
        for (const auto& e : fs::directory_iterator(dir.Path))
            if (e.path().filename().string().rfind("report.pdf.tmp", 0) == 0)
                planted = e.path().string();
        ASSERT_FALSE(planted.empty());
        // The name must be free first, as create_symlink fails on an existing one.
        fs::remove(planted);
        fs::create_symlink(victim, planted);
        { std::ofstream(part.WritePath(), std::ios::binary | std::ios::trunc) << "%PDF new report\n"; }
        EXPECT_FALSE(part.Commit());
    }
    EXPECT_EQ(ReadAll(victim), "my thesis\n");
    EXPECT_EQ(ReadAll(target), "old report\n");
    EXPECT_TRUE(fs::is_symlink(planted)); // not ours to remove
}

TEST(FileBeside, ReplacesTheTargetOnlyWhenCommitted)
{
    TFolder dir;
    const fs::path target = dir.Path / "report.pdf";
    std::ofstream(target) << "old report\n";
    fs::permissions(target, fs::perms(0640));
    {
        TFileBeside part(target.string());
        ASSERT_TRUE(part.Ok());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the writer goes.
        std::ofstream(part.WritePath(), std::ios::binary | std::ios::trunc) << "cut short";
    }
    EXPECT_EQ(ReadAll(target), "old report\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);
    {
        TFileBeside part(target.string());
        ASSERT_TRUE(part.Ok());
        std::ofstream(part.WritePath(), std::ios::binary | std::ios::trunc) << "%PDF new report\n";
        EXPECT_TRUE(part.Commit());
    }
    EXPECT_EQ(ReadAll(target), "%PDF new report\n");
    // The new content must keep the mode set on the old file.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);
}

} // namespace
} // namespace qv
