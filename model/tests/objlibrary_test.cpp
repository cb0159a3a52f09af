/*
 * Checks how AddCopyToCategory puts a copy of an object into the library, as a new entry or in
 * place of an old one. FakePrompts feeds prepared answers and records the questions, while
 * FakeLibrary keeps the copies and writes the calls that change it into one log string, so a test
 * can compare both the calls and their order. The fixture points the configuration folder at a
 * scratch folder for the length of each test.
 */
#include "model/objlibrary.h"
#include "core/uil.h"
#include "model/tests/support/fakeobjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <filesystem>
#include <unistd.h>

using namespace qv;
using namespace qv::Testing;

namespace {

class FakeLibrary : public IQVObjectLibrary {
public:
    std::string getUniqueName(const std::string& name) override
    {
        // A taken name yields just a suggestion, such as "Copy 1 of Round 8" for "Round 8";
        // nothing is reserved.
        return Taken.count(name) ? "Copy 1 of " + name : name;
    }
    bool IsValidName(const std::string& name) override
    {
        // An empty name and one made of blanks are both refused, since neither has a character
        // other than a space.
        return name.find_first_not_of(' ') != std::string::npos && !Taken.count(name);
    }
    bool HasObject(const TQV_Object* obj) override
    {
        for (const auto& o : Objects)
            if (o.get() == obj)
                return true;
        return false;
    }
    TQV_Object* SubstObject(TQV_Object* old, std::unique_ptr<TQV_Object> copy, const std::string& category,
                            const std::string&, const std::string&) override
    {
        // Moving the copy into the slot frees the old entry, so the caller's old pointer is dead
        // after this call.
        for (auto& o : Objects)
            if (o.get() == old)
                o = std::move(copy);
        Log += "subst:" + category + ";";
        return Objects.back().get();
    }
    TQV_Object* AddObject(std::unique_ptr<TQV_Object> copy, const std::string& id, const std::string&,
                          const std::string& category, bool user) override
    {
        Log += "add:" + id + "@" + category + (user ? ":user;" : ";");
        Objects.push_back(std::move(copy));
        return Objects.back().get();
    }
    void SetUserObjectsModified() override { Log += "modified;"; }
    void AddThumbnail(TQV_Object*, const std::string& category) override { Log += "thumb:" + category + ";"; }
    void RefreshLibraryWindows() override { Log += "refresh;"; }
    void SaveUserObjects(const std::string& fileName) override
    {
        // Only the file name is logged, because the folder differs from run to run.
        Log += "save:" + std::filesystem::path(fileName).filename().string() + ";";
    }

    std::set<std::string> Taken;
    std::vector<std::unique_ptr<TQV_Object>> Objects;
    std::string Log;
};

class FakePrompts : public IQVObjectPrompts {
public:
    bool PromptQuery3(const std::string& id, std::string& name, std::string& description, std::string& hint) override
    {
        // Recorded before the answer is looked at, so a cancelled question counts as asked.
        Asked.push_back(id + ":" + name + "|" + description + "|" + hint);
        // Running out of answers means the user cancels. Otherwise only the name is changed;
        // description and hint go back as they came.
        if (Answers.empty())
            return false;
        name = Answers.front();
        Answers.erase(Answers.begin());
        return true;
    }
    std::vector<std::string> Answers;
    std::vector<std::string> Asked;
};

// The library is saved into the per-user configuration folder: keep that in a scratch folder.
class LibraryCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folders.
        scratch = std::filesystem::temp_directory_path() / ("qvlib_" + std::to_string(::getpid()));
        ::setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    }
    void TearDown() override
    {
        // The flush must come while the variable still points at the scratch folder, and the
        // removal last, so that the flushed file goes with it.
        FlushMissingTexts(); // texts recorded for the user go to the scratch folder too
        ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(scratch);
    }
    std::filesystem::path scratch;
};

} // namespace

TEST_F(LibraryCopy, AsksUntilTheNameIsFreeAndAddsAUserCopy)
{
    FakeLibrary lib;
    lib.Taken = {"Round 8"};
    FakePrompts prompts;
    // The first answer is taken and the second is blank, so both lead to another question; the
    // third is accepted, which makes three questions in all.
    prompts.Answers = {"Round 8", "  ", "Round 8 new"};
    FakeTable t(TQVRect::Create(300, 400, 200, 100));
    t.FName = "Round 8";
    t.FDescription = "eight seats";
    t.FHint = "my hint";
    t.FUserObject = true;
    NewChild<FakeSeat>(&t);
    TQV_Object* copy = AddCopyToCategory(t, "Banquet", nullptr, lib, prompts);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(prompts.Asked.size(), 3u);
    EXPECT_EQ(prompts.Asked[0], "SAVE_OBJECT:Copy 1 of Round 8|eight seats|my hint");
    EXPECT_EQ(copy->FName, "Round 8 new");
    EXPECT_TRUE(copy->FUserObject);
    EXPECT_EQ(copy->FHint, "my hint");
    // The copy keeps its size of 200 by 100 but moves from (300,400) to the origin.
    EXPECT_EQ(copy->FRect, TQVRect::Create(0, 0, 200, 100));
    EXPECT_EQ(copy->GetChildCount(), 1);
    EXPECT_FALSE(copy->GetUniqueID() == t.GetUniqueID());
    // The file is written last, after the copy has been added and marked as modified, so the saved
    // library can contain it.
    EXPECT_EQ(lib.Log, "add:Round 8 new@Banquet:user;modified;thumb:Banquet;refresh;save:user_objects.xml;");
    EXPECT_EQ(t.FRect.X, 300); // the original stays where it is
}

TEST_F(LibraryCopy, CancelChangesNothing)
{
    FakeLibrary lib;
    // No answers are prepared, so the first question is cancelled.
    FakePrompts prompts;
    TQV_Object o(qvGraphics, TQVRect::Create(0, 0, 10, 10));
    EXPECT_EQ(AddCopyToCategory(o, "Deco", nullptr, lib, prompts), nullptr);
    EXPECT_EQ(prompts.Asked.size(), 1u);
    EXPECT_TRUE(lib.Log.empty());
    EXPECT_TRUE(lib.Objects.empty());
}

TEST_F(LibraryCopy, ReplacingAnEntryAsksNothing)
{
    FakeLibrary lib;
    lib.Objects.push_back(std::make_unique<TQV_Object>(qvTable, TQVRect::Create(0, 0, 1, 1)));
    // Good only until the replacement, which frees this entry; its texts are compared as literals
    // afterwards.
    TQV_Object* old = lib.Objects.back().get();
    old->FName = "Long table";
    old->FDescription = "old description";
    old->FUserObject = true;
    FakePrompts prompts;
    FakeTable edited(TQVRect::Create(5, 5, 300, 100));
    TQV_Object* copy = AddCopyToCategory(edited, "Tables", old, lib, prompts);
    EXPECT_TRUE(prompts.Asked.empty());
    ASSERT_EQ(lib.Objects.size(), 1u);
    EXPECT_EQ(lib.Objects[0].get(), copy);
    // The edited table is given no name or description here, so these must come from the entry it
    // replaces, while the size comes from the edited table.
    EXPECT_EQ(copy->FName, "Long table");
    EXPECT_EQ(copy->FDescription, "old description");
    EXPECT_EQ(copy->FRect, TQVRect::Create(0, 0, 300, 100));
    // A search that may start only at position 0 tests for a beginning; the calls logged after the
    // replacement are left open.
    EXPECT_EQ(lib.Log.rfind("subst:Tables;", 0), 0u);
}
