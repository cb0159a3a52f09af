// The table library: every element kind of a library file, categories and their
// thumbnails, unique names, and the user objects' rename, edit, delete and save.

#include "groupfixture.h"

#include "core/texts.h"
#include "core/uil.h"
#include "core/tests/support/temphome.h"
#include "model/dancefloor.h"
#include "model/decor.h"
#include "model/objgroups.h"
#include "model/roomgroup.h"
#include "model/pictures.h"
#include "model/segobjects.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "model/tablelibrary.h"
#include "model/tables.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace qv;
using namespace qv::Testing;

namespace {

// Stands in for a real image list and keeps the bitmaps themselves, so a test can ask for a
// thumbnail's width. Names are matched exactly here, case included, so ignoring case has to happen
// in the library.
class FakeThumbs : public IQVThumbnailList {
public:
    explicit FakeThumbs(int32_t size) : Size(size) {}
    int32_t Width() const override { return Size; }
    int32_t Height() const override { return Size; }
    bool HasImage(const std::string& name) const override { return Images.count(name) != 0; }
    void AddImage(const std::string& name, const IQVBitmapPtr& image) override { Images[name] = image; }
    // An unknown old name changes nothing. The new entry is written while the iterator to the old
    // one is still in use, which is allowed because inserting into a std::map leaves its iterators
    // valid.
    void RenameImage(const std::string& o, const std::string& n) override
    {
        if (auto it = Images.find(o); it != Images.end()) {
            Images[n] = it->second;
            Images.erase(o);
        }
    }
    void RemoveImage(const std::string& name) override { Images.erase(name); }
    int32_t Size;
    std::map<std::string, IQVBitmapPtr> Images;
};

// Plays the user from a script: each prompt takes the next entry of Answers, and an empty list
// acts as pressing Cancel. Since an exhausted script returns false, code that keeps asking until a
// name is valid also comes to an end.
class FakeObjectPrompts : public IQVObjectPrompts {
public:
    bool PromptQuery3(const std::string& id, std::string& name, std::string& description, std::string& hint) override
    {
        // Recorded before the check for an answer, so a cancelled prompt is counted as well.
        Asked.push_back(id);
        if (Answers.empty())
            return false;
        name = Answers.front();
        Answers.erase(Answers.begin());
        description = Description;
        hint = Hint;
        return true;
    }
    // Goes through PromptQuery3 so both kinds of prompt share one script and one record. The
    // description and hint it fills in are dropped.
    bool PromptQuery(const std::string& id, std::string& value) override
    {
        std::string d, h;
        return PromptQuery3(id, value, d, h);
    }
    std::vector<std::string> Answers, Asked;
    std::string Description = "desc", Hint = "hint";
};

// Replaces whatever the file held. The stream is a temporary that is destroyed at the end of its
// statement, so the text is flushed and the file closed before the path is returned. Binary mode
// keeps line ends exactly as given.
std::string writeFile(const std::string& name, const std::string& text)
{
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// A file that cannot be opened reads as an empty string. Binary mode lets the tests compare the
// content byte for byte.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a fresh library whose thumbnail lists are FakeThumbs, made by a callback that
// receives the wanted size. The fixture keeps a share of each list made.
class Library : public GroupFixture {
protected:
    void SetUp() override
    {
        GroupFixture::SetUp();
        lib = std::make_unique<TTableLibrary>([this](int32_t size) {
            auto l = std::make_shared<FakeThumbs>(size);
            lists.push_back(l);
            return l;
        });
    }
    // Compares exactly, unlike the library's own check for unique names, and returns the first
    // match or null. The library keeps ownership, so the pointer is of no use once the object is
    // deleted.
    TQV_Object* byName(const std::string& name)
    {
        for (int32_t i = 0; i < lib->Count(); ++i)
            if (lib->GetName(i) == name)
                return lib->GetObject(i);
        return nullptr;
    }
    // The cast holds because the callback in SetUp makes nothing but FakeThumbs. The result is
    // dereferenced at once, so this relies on getting a list even for a category nobody uses.
    FakeThumbs& small(const std::string& category)
    {
        return static_cast<FakeThumbs&>(*lib->GetThumbnails_Small(category));
    }

    std::unique_ptr<TTableLibrary> lib;
    std::vector<std::shared_ptr<FakeThumbs>> lists;
};

// Builds a library file of 21 elements, the last of them of an unknown kind. Some entries carry
// their name as id and others as name, so the reader has to accept both.
std::string allKinds()
{
    // This table and the segment below come from their own WriteXML, so the reader is also tried
    // on what the program writes and not only on text typed here.
    auto table = TableFactory().CreateRoundTable(6, 0, "rdtable", false);
    table->FName = "Written table";
    table->FCategory = "OWN_TABLES";
    auto seg = TQV_SegmentObject::CreateShape(0, 0, 20, 20, sdtFillRect, 0xFF00FF00, 0xFF000000, 1);
    std::ostringstream t, s;
    table->WriteXML(t);
    seg->WriteXML(s);
    std::string segxml = s.str();
    // The attributes go in front of the first space, which is right behind the element name. The
    // inserted text starts with a space of its own and so stays apart from the name. Output
    // without a space would make insert throw.
    segxml.insert(segxml.find(' '), " id=\"Segment\" category=\"SEGMENTS\"");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QV_OBJECTS>\n"
           "<RECT-TABLE id=\"Rect 3\" category=\"TABLES\" h-length=\"3\" segment-type=\"rctable2\"/>\n"
           "<BEERTENT-TABLE id=\"Beer\" category=\"TABLES\" h-length=\"2\" segment-type=\"rctable2\"/>\n"
           // two desks; seats-top and -bottom default to h-length, and 2 means two per desk: 8 seats
           "<SEMINAR-TABLE id=\"Seminar\" category=\"TABLES\" segment-type=\"rctable2\"/>\n"
           "<LSHAPE-TABLE id=\"L\" category=\"TABLES\" segment-type=\"rctable2\"/>\n"
           "<USHAPE-TABLE id=\"U\" category=\"TABLES\" segment-type=\"rctable2\"/>\n"
           "<ROUND-TABLE id=\"Round\" category=\"TABLES\" seats=\"8\" segment-type=\"rdtable\"/>\n"
           "<OVAL-TABLE id=\"Oval\" category=\"TABLES\" seats=\"6\" segment-type=\"rdtable\"/>\n"
           "<SEAT-ROW id=\"Row\" category=\"TABLES\" h-length=\"4\" segment-type=\"rctable2\"/>\n"
           "<DANCEFLOOR id=\"Floor\" category=\"DECO\" h-length=\"2\" v-length=\"2\" segment-type=\"rcdfloor\">"
           "<SEAT/></DANCEFLOOR>\n"
           "<GRAPHICS id=\"Plant\" category=\"DECO\" width=\"40\" height=\"30\" filename=\"plant.png\"/>\n"
           "<PICTURE name=\"Stage\" category=\"DECO\" left=\"0\" top=\"0\" width=\"50\" height=\"20\" "
           "filename=\"stage.png\"/>\n"
           "<LINE name=\"Line\" category=\"DECO\" x1=\"0\" y1=\"0\" x2=\"50\" y2=\"0\"/>\n"
           "<RECT name=\"Box\" category=\"DECO\" left=\"0\" top=\"0\" width=\"30\" height=\"20\"/>\n"
           "<RRECT name=\"RBox\" category=\"DECO\" left=\"0\" top=\"0\" width=\"30\" height=\"20\"/>\n"
           "<OVAL name=\"Ellipse\" category=\"DECO\" left=\"0\" top=\"0\" width=\"30\" height=\"20\"/>\n"
           "<SHAPE name=\"Shape\" category=\"DECO\" drawtype=\"ellipse\" left=\"0\" top=\"0\" width=\"30\" "
           "height=\"20\"/>\n"
           "<TEXT name=\"Sign\" category=\"DECO\" left=\"0\" top=\"0\" width=\"1\" height=\"1\" font-family=\"Arial\" "
           "font-size=\"10\">Exit<br/>here</TEXT>\n" +
           t.str() + segxml +
           "<OBJECT-GROUP name=\"Pair\" category=\"OWN_TABLES FAVORITES\" left=\"0\" top=\"0\" width=\"100\" "
           "height=\"50\"><RECT left=\"0\" top=\"0\" width=\"10\" height=\"10\"/>"
           "<ROUND-TABLE seats=\"4\" segment-type=\"rdtable\"/></OBJECT-GROUP>\n"
           "<UNKNOWN-THING id=\"x\"/>\n"
           "</QV_OBJECTS>\n";
}

} // namespace

TEST_F(Library, ReadsEveryElementKind)
{
    lib->ReadTablesXML(writeFile("objects.xml", allKinds()), false);
    // An empty type or a negative seat count switches that check off for the entry, as for the
    // type of "Pair" and the seats of "U".
    struct Case {
        const char* name;
        const char* type;
        int32_t seats;
    } const cases[] = {
        {"Rect 3", "QV_TABLE", 8},    {"Beer", "QV_TABLE", 4},     {"Seminar", "QV_TABLE", 8},
        {"L", "QV_TABLE", 4},         {"U", "QV_TABLE", -1},       {"Round", "QV_TABLE", 8},
        {"Oval", "QV_TABLE", 6},      {"Row", "QV_TABLE", 4},      {"Floor", "QV_DANCEFLOOR", 0},
        {"Plant", "QV_IMAGE", 0},     {"Stage", "QV_IMAGE", 0},    {"Line", "QV_LINE", 0},
        {"Box", "QV_RECTANGLE", 0},   {"RBox", "QV_ROUNDED_RECTANGLE", 0},
        {"Ellipse", "QV_ELLIPSE", 0}, {"Shape", "QV_SHAPE", 0},    {"Sign", "QV_TEXT", 0},
        {"Written table", "QV_TABLE", 6}, {"Segment", "", 0},     {"Pair", "", 4},
    };
    // The file has 21 elements and 20 are expected: the unknown one is skipped without spoiling
    // the rest.
    EXPECT_EQ(lib->Count(), int32_t(std::size(cases)));
    for (const auto& c : cases) {
        TQV_Object* o = byName(c.name);
        ASSERT_NE(o, nullptr) << c.name;
        if (*c.type) {
            EXPECT_EQ(o->GetTypeID(), c.type) << c.name;
        }
        if (c.seats >= 0) {
            EXPECT_EQ(o->GetSeatCount(), c.seats) << c.name;
        }
        // Follows from the false passed to ReadTablesXML; reading with true marks the objects as
        // the user's own.
        EXPECT_FALSE(o->IsUserObject());
    }
    // The br element inside the text turns into a carriage return and line feed.
    EXPECT_EQ(static_cast<TQV_TextObject*>(byName("Sign"))->GetText(), "Exit\r\nhere");
    EXPECT_EQ(byName("Plant")->GetWidth(), 40);
    // The children are the rectangle and the round table. The 4 seats expected of the group above
    // can only come from that table.
    EXPECT_EQ(byName("Pair")->GetChildCount(), 2);
    EXPECT_EQ(byName("Rect 3")->FCategory, "TABLES");
}

TEST_F(Library, CategoriesAndThumbnails)
{
    lib->ReadTablesXML(writeFile("objects.xml", allKinds()), false);
    // Thumbnails are stored by name, so the sizes agree only if no two objects share one. A second
    // "Round" would overwrite the first image and leave the list one short.
    EXPECT_EQ(small("ALL").Images.size(), size_t(lib->Count()));
    EXPECT_TRUE(small("OWN_TABLES").HasImage("Pair"));
    // "Pair" lists two categories separated by a space and must show up in both. The lower case
    // here shows that category names are matched without regard to case.
    EXPECT_TRUE(small("favorites").HasImage("Pair"));
    EXPECT_TRUE(small("DECO").HasImage("Sign"));
    EXPECT_FALSE(small("DECO").HasImage("Round"));
    EXPECT_TRUE(small("NOBODY").Images.empty());
    // Compares the pointers: both spellings must lead to the same list object, even for a category
    // without entries.
    EXPECT_EQ(lib->GetThumbnails_Small("NOBODY"), lib->GetThumbnails_Small("nobody")) << "kept once built";
    auto* large = static_cast<FakeThumbs*>(lib->GetThumbnails_Large("TABLES"));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->Images.at("Round")->GetWidth(), 80u);

    // Commas and spaces both separate categories; quotes hold a name with a space together and are
    // themselves removed.
    EXPECT_EQ(SplitCategories("OWN_TABLES,FAVORITES"), (std::vector<std::string>{"OWN_TABLES", "FAVORITES"}));
    EXPECT_EQ(SplitCategories("\"MY TABLES\" X"), (std::vector<std::string>{"MY TABLES", "X"}));
}

TEST_F(Library, NamesAreUniqueIgnoringCase)
{
    // The arguments after the object are name, description, category and whether it is a user
    // object.
    lib->AddObject(std::make_unique<TQV_Object>(qvShape, TQVRect::Create(0, 0, 5, 5)), "Table", "", "X", false);
    lib->AddObject(std::make_unique<TQV_Object>(qvShape, TQVRect::Create(0, 0, 5, 5)), "Copy 1 of Table", "", "X",
                   false);
    // "Table" and "Copy 1 of Table" are both taken, so the count moves on to 2. A free name such
    // as "Chair" comes back unchanged.
    EXPECT_EQ(lib->getUniqueName("Table"), "Copy 2 of Table");
    EXPECT_EQ(lib->getUniqueName("Chair"), "Chair");
    EXPECT_FALSE(lib->IsValidName("   "));
    // Refused because "Table" is already there in another case. A name of blanks alone is refused
    // even though nothing holds it.
    EXPECT_FALSE(lib->IsValidName("table"));
    EXPECT_TRUE(lib->IsValidName("Bench"));
}

// A translated copy mask that the number does not change falls back to the built-in
// one, so a taken name still gets a free copy name instead of an endless search.
TEST_F(Library, UniqueNamesWithAnyTranslatedCopyMask)
{
    qv::testing::TScratchLanguage language("qv_copymask");
    lib->AddObject(std::make_unique<TQV_Object>(qvShape, TQVRect::Create(0, 0, 5, 5)), "Table", "", "X", false);
    lib->AddObject(std::make_unique<TQV_Object>(qvShape, TQVRect::Create(0, 0, 5, 5)), "Copy 1 of Table", "", "X",
                   false);
    // The number is argument 0 and the name argument 1, so "%1:s (%0:d)" gives "Table (1)", which
    // is free at once. Cases that fall back end at 2 because the built-in mask finds "Copy 1 of
    // Table" taken.
    const struct {
        const char* Mask;
        const char* Name;
    } cases[] = {
        {"Kopie", "Copy 2 of Table"},
        {"Kopie %s", "Kopie 1"}, // the number fills the text placeholder
        {"Kopie %d von %s von %s", "Copy 2 of Table"},
        {"%1:s (%0:d)", "Table (1)"},
    };
    for (const auto& c : cases) {
        // The mask has to be looked up on each call, as the language changes between cases while
        // the library stays the same. Asking for a unique name adds nothing, so one case does not
        // use up a name for the next.
        language.Use(std::string("[UI_LABELS]\nOBJ_NAME_MASK=") + c.Mask + "\n");
        EXPECT_EQ(lib->getUniqueName("Table"), c.Name) << c.Mask;
    }
}

TEST_F(Library, MalformedFileLoadsNothingAndGuardsTheUserFile)
{
    const std::string bad = writeFile("bad_user_objects.xml", "<QV_OBJECTS>\n<RECT-TABLE id=\"a\"/>\n<TEXT>\n");
    try {
        lib->ReadTablesXML(bad, true);
        FAIL() << "no error";
    } catch (const ELibraryFileError& e) {
        EXPECT_NE(std::string(e.what()).find("bad_user_objects.xml"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
    }
    // The first table is well formed by itself, yet it is not kept: a file is loaded as a whole or
    // not at all.
    EXPECT_EQ(lib->Count(), 0);
    // With a user object added and the library marked as modified there is something to save, so
    // the refusal comes from the state of the file and not from a lack of changes.
    lib->AddObject(std::make_unique<TQV_Object>(qvShape, TQVRect::Create(0, 0, 5, 5)), "N", "", "X", true);
    lib->SetUserObjectsModified();
    EXPECT_THROW(lib->SaveUserObjects(bad), ELibraryFileError);
    EXPECT_EQ(readFile(bad), "<QV_OBJECTS>\n<RECT-TABLE id=\"a\"/>\n<TEXT>\n");

    // A missing file is no error and gives an empty library, as on a first start. This library
    // also shows that reading works without a thumbnail callback.
    TTableLibrary other;
    EXPECT_NO_THROW(other.ReadTablesXML(::testing::TempDir() + "no_such_library.xml", true));
    EXPECT_EQ(other.Count(), 0);
}

TEST_F(Library, UserObjectsRoundTrip)
{
    const std::string file = ::testing::TempDir() + "user_objects.xml";
    // Saving takes account of what the file already holds, so leftovers of an earlier run could
    // end up in the result or in the backup.
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".bak");

    auto group = std::make_unique<TQV_ObjectGroup>(TQVRect::Create(0, 0, 200, 100));
    NewChild<TQV_RectObject>(group.get(), 0, 0, 20, 20, 0xFF000000, 0xFFFFFFFF, 1)->UpdateObject();
    TQV_Table* t = static_cast<TQV_Table*>(group->AddChild(TableFactory().CreateRoundTable(4, 0, "rdtable", false)));
    t->SetAngle(90);
    group->GetOrCreateMetaData().SetField("COLOR", "blue");
    TQV_LabelObject::AddObjectLabel(group.get())->UpdateObject();
    // The library takes the group over and returns a plain pointer to it. The local group is empty
    // from here on, so the renaming and modifying below go through g.
    TQV_Object* g = lib->AddObject(std::move(group), "Corner", "two things", "FAVORITES", true);
    lib->AddObject(std::make_unique<TQV_TextObject>(0, 0, "Hello", "Arial", 10, 0, 0xFF000000, 0), "Hello", "",
                   "OWN_TABLES", true);
    lib->AddObject(TableFactory().CreateDancefloor(3, 2, "rcdfloor", 0, 0), "Floor", "", "OWN_TABLES", true);
    lib->SetUserObjectsModified();
    lib->SaveUserObjects(file);
    // A save that succeeds clears the modified mark.
    EXPECT_FALSE(lib->IsUserObjectsModified());
    std::string lint;
    // Needs xmllint on the machine. Its error output is folded into lint, so a failure shows what
    // the parser complained about.
    EXPECT_EQ(RunCommand("xmllint --noout " + file + " 2>&1", lint), 0) << lint;

    TTableLibrary back;
    back.ReadTablesXML(file, true);
    // The file keeps the order of adding: 0 is "Corner", 1 is "Hello" and 2 is "Floor". The checks
    // below rely on these positions.
    ASSERT_EQ(back.Count(), 3);
    TQV_Object* bg = back.GetObject(0);
    EXPECT_EQ(back.GetName(0), "Corner");
    EXPECT_EQ(bg->FDescription, "two things");
    ASSERT_EQ(bg->GetChildCount(), 2) << "metadata and labels keep the group together";
    EXPECT_EQ(bg->GetLabelCount(), 1);
    EXPECT_EQ(TQV_Object::GetMetaDataField(bg, "COLOR"), "blue");
    EXPECT_EQ(bg->GetChild(1)->GetSeatCount(), 4);
    EXPECT_EQ(bg->GetChild(1)->GetAngle(), 90);
    EXPECT_EQ(static_cast<TQV_TextObject*>(back.GetObject(1))->GetText(), "Hello");
    auto* floor = dynamic_cast<TQV_Dancefloor*>(back.GetObject(2));
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->GetWidth(), lib->GetObject(2)->GetWidth()) << "the written floor, not a 1 x 1 one";
    EXPECT_TRUE(back.GetObject(2)->IsUserObject());

    // Rename: asked until a valid name, then saved at once.
    lib->GetThumbnails_Small("FAVORITES");
    FakeObjectPrompts prompts;
    // "hello" clashes with the text object "Hello" because case is ignored, so the prompt comes
    // back and takes "Nook". That makes two prompts.
    prompts.Answers = {"hello", "Nook"};
    EXPECT_TRUE(lib->RenameUserObject(g, prompts, file));
    EXPECT_EQ(prompts.Asked.size(), 2u);
    EXPECT_EQ(g->FName, "Nook");
    EXPECT_TRUE(small("FAVORITES").HasImage("Nook"));
    EXPECT_NE(readFile(file).find("name=\"Nook\""), std::string::npos);

    // Modify under the same name keeps description and hint.
    prompts.Answers = {"Nook"};
    prompts.Description = "a quiet corner";
    EXPECT_TRUE(lib->ModifyUserObject(g, prompts));
    EXPECT_EQ(g->FDescription, "a quiet corner");
    EXPECT_EQ(g->FHint, "hint");
    prompts.Answers = {};
    EXPECT_FALSE(lib->ModifyUserObject(g, prompts)) << "cancel changes nothing";

    // Deleting every user object and saving leaves an empty document and the old file as .bak.
    std::vector<TQV_Object*> deleted;
    lib->OnObjectDeleted = [&](TQV_Object* o) { deleted.push_back(o); };
    // Takes the first object each time because the others move up. The loop ends only if every
    // deletion really shrinks the library.
    while (lib->Count() > 0)
        EXPECT_TRUE(lib->DeleteUserObject(lib->GetObject(0)));
    EXPECT_EQ(deleted.size(), 3u);
    EXPECT_FALSE(small("FAVORITES").HasImage("Nook"));
    // The deletions alone are enough for this save to write the empty document; the test does not
    // mark the library as modified.
    lib->SaveUserObjects(file);
    EXPECT_EQ(readFile(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QV_OBJECTS>\n</QV_OBJECTS>\n");
    EXPECT_NE(readFile(file + ".bak").find("Nook"), std::string::npos);
    TTableLibrary empty;
    empty.ReadTablesXML(file, true);
    EXPECT_EQ(empty.Count(), 0);
}

// Two runs of the program on one user library: each save keeps what the other saved
// since it read the file (a rename, a deletion, a new table, a change).
TEST_F(Library, TwoProgramsKeepEachOthersEdits)
{
    const std::string file = ::testing::TempDir() + "two_programs.xml";
    std::filesystem::remove(file);
    const auto text = [](const char* s) {
        return std::make_unique<TQV_TextObject>(0, 0, s, "Arial", 10, 0, 0xFF000000, 0);
    };
    {
        // Writes the common starting point and lets that library go, so from here on only the file
        // connects the two programs.
        TTableLibrary start;
        for (const char* name : {"Mine", "Mine B", "Shared"})
            start.AddObject(text(name), name, "", "OWN_TABLES", true);
        start.SetUserObjectsModified();
        start.SaveUserObjects(file);
    }
    // Both read the same three objects, and neither is told of the other's later edits except
    // through the file.
    TTableLibrary a, b;
    a.ReadTablesXML(file, true);
    b.ReadTablesXML(file, true);
    // Reads the file with a new library on each call, so the result shows what is on disk and not
    // what a or b hold in memory.
    const auto inFile = [&] {
        TTableLibrary back;
        back.ReadTablesXML(file, true);
        std::map<std::string, std::string> found;
        for (int32_t i = 0; i < back.Count(); ++i)
            found[back.GetName(i)] = back.GetObject(i)->FDescription;
        return found;
    };
    using TFound = std::map<std::string, std::string>;

    FakeObjectPrompts prompts;
    prompts.Answers = {"Mine A"};
    ASSERT_TRUE(a.RenameUserObject(a.GetObject(0), prompts, file));
    // Index 1 is "Mine B". When b saves, it still knows the first object as "Mine", yet the file
    // must keep "Mine A" and must not get "Mine" back.
    ASSERT_TRUE(b.DeleteUserObject(b.GetObject(1)));
    b.SaveUserObjects(file);
    EXPECT_EQ(inFile(), (TFound{{"Mine A", ""}, {"Shared", ""}}));

    a.AddObject(text("New A"), "New A", "from the designer", "OWN_TABLES", true);
    a.SetUserObjectsModified();
    a.SaveUserObjects(file);
    // With "Mine B" gone, index 1 is now "Shared". The save must bring this new description and
    // still keep "New A", which b did not add.
    b.GetObject(1)->FDescription = "changed by B";
    b.SetUserObjectsModified();
    b.SaveUserObjects(file);
    const TFound both{{"Mine A", ""}, {"New A", "from the designer"}, {"Shared", "changed by B"}};
    EXPECT_EQ(inFile(), both);
    // A saving again changes none of it back.
    a.SetUserObjectsModified();
    a.SaveUserObjects(file);
    EXPECT_EQ(inFile(), both);

    // A file that no longer reads is not written over: the planner is told.
    writeFile("two_programs.xml", "<QV_OBJECTS><TEXT");
    b.SetUserObjectsModified();
    EXPECT_THROW(b.SaveUserObjects(file), ELibraryFileError);
    EXPECT_EQ(readFile(file), "<QV_OBJECTS><TEXT");
}

// Links another user planted at every name a library save might write beside the file:
// the save writes the library, the links' target stays as it was.
TEST_F(Library, ASaveNeverWritesThroughAPlantedLink)
{
    const std::string file = ::testing::TempDir() + "linked_objects.xml";
    const std::string target = ::testing::TempDir() + "thesis.txt";
    writeFile("thesis.txt", "my thesis\n");
    std::filesystem::remove(file);
    for (const char* suffix : {".tmp", ".bak", ".lock", ".probe", ".new"}) {
        // Removing a symbolic link deletes the link and leaves its target alone, so clearing up an
        // earlier run does not touch the text file.
        std::filesystem::remove(file + suffix);
        std::filesystem::create_symlink(target, file + suffix);
    }
    // The first round saves where no library file exists yet, the second replaces one that does,
    // so both paths meet the links. The second object is "Hi 1", which the check below looks for.
    for (int round = 0; round < 2; ++round) {
        lib->AddObject(std::make_unique<TQV_TextObject>(0, 0, "Hi", "Arial", 10, 0, 0xFF000000, 0),
                       "Hi " + std::to_string(round), "", "OWN_TABLES", true);
        lib->SetUserObjectsModified();
        lib->SaveUserObjects(file);
    }
    EXPECT_EQ(readFile(target), "my thesis\n");
    EXPECT_NE(readFile(file).find("Hi 1"), std::string::npos);
    for (const char* suffix : {".tmp", ".bak", ".lock", ".probe", ".new"})
        std::filesystem::remove(file + suffix);
}

TEST_F(Library, AddCopyToCategoryLandsInTheLibrary)
{
    TQV_Group room;
    auto* s = TQV_ShapeObject::CreateShapeNew(&room, shdtEllipse, 0, 0, 40, 40, 0xFF000000, 0xFFFF0000, 1);
    FakeObjectPrompts prompts;
    prompts.Answers = {"Red dot"};
    // No file is passed in, so the copy has to be saved to the user's own library path by the call
    // itself. The test reads that path below.
    TQV_Object* copy = AddCopyToCategory(*s, "FAVORITES", nullptr, *lib, prompts);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(lib->HasObject(copy));
    EXPECT_EQ(copy->FName, "Red dot");
    EXPECT_TRUE(copy->IsUserObject());
    EXPECT_NE(readFile(GetUserConfigPath("user_objects.xml")).find("name=\"Red dot\""), std::string::npos)
        << "saved at once";
}

TEST_F(Library, ShippedLibraryBuildsEveryEntry)
{
    const std::string file = GetInstallConfigPath("objects.xml");
    std::string lint;
    ASSERT_EQ(RunCommand("xmllint --noout " + file + " 2>&1", lint), 0) << lint;
    lib->ReadTablesXML(file, false);
    // Keeps the loops below from passing on an empty or nearly empty library.
    ASSERT_GT(lib->Count(), 15);
    std::set<std::string> names;
    for (int32_t i = 0; i < lib->Count(); ++i) {
        TQV_Object* o = lib->GetObject(i);
        EXPECT_FALSE(lib->GetName(i).empty()) << i;
        // The set holds upper-case names, so two entries that differ only in case count as a
        // duplicate; insert then reports false.
        EXPECT_TRUE(names.insert(UpperAscii(lib->GetName(i))).second) << lib->GetName(i) << " listed twice";
        EXPECT_FALSE(SplitCategories(o->FCategory).empty()) << lib->GetName(i);
        EXPECT_GT(o->GetWidth(), 0) << lib->GetName(i);
    }
    EXPECT_EQ(small("ALL").Images.size(), size_t(lib->Count()));
    // An entry named "... for N" seats N.
    for (int32_t i = 0; i < lib->Count(); ++i) {
        const std::string name = lib->GetName(i);
        // The searched text is 5 characters long, so the number starts at at + 5. In "Table for 6"
        // it is found at 5 and the rest from 10 is "6". stoi stops at the first character that is
        // no digit and throws if there is no number.
        const size_t at = name.find(" for ");
        if (at != std::string::npos) {
            EXPECT_EQ(lib->GetObject(i)->GetSeatCount(), std::stoi(name.substr(at + 5))) << name;
        }
    }
    // This name has no " for " in it, so the loop above passes it by. Its seats are 5 times 4.
    EXPECT_EQ(byName("Block of 5 x 4 seats")->GetSeatCount(), 20);
}

namespace {
// Remembers the longest side of every bitmap asked for.
class BitmapSizeWatch : public TRecordingFactory {
public:
    IQVBitmapPtr CreateBitmap(int32_t width, int32_t height, int32_t pixelFormat) override
    {
        // A running maximum over both sides: after a 200 by 50 bitmap a 90 by 120 one leaves it at
        // 200. The bitmap itself still comes from the recording factory.
        Longest = std::max({Longest, width, height});
        return TRecordingFactory::CreateBitmap(width, height, pixelFormat);
    }
    int32_t Longest = 0;
};
} // namespace

TEST_F(Library, ThumbnailOfAHugeObjectDrawsOnABoundedBitmap)
{
    auto watch = std::make_shared<BitmapSizeWatch>();
    // Has to be in place before small asks for the category, because the thumbnails are drawn
    // while the list is being built.
    SetGraphicsFactory(watch);
    lib->ReadTablesXML(writeFile("huge.xml", "<QV_OBJECTS><RECT name=\"Hall\" category=\"DECO\" left=\"0\" top=\"0\" "
                                             "width=\"300000\" height=\"100000\"/></QV_OBJECTS>"),
                       false);
    ASSERT_EQ(lib->Count(), 1);
    FakeThumbs& thumbs = small("DECO");
    // Puts the fixture's own factory back before the ASSERT below, which leaves the test at once
    // when it fails.
    SetGraphicsFactory(factory);
    ASSERT_TRUE(thumbs.HasImage("Hall"));
    EXPECT_EQ(thumbs.Images.at("Hall")->GetWidth(), 30u);
    // Exactly the limit, not merely below it: the longer side, 300,000, is scaled to
    // kMaxThumbnailSource before the result is brought down to the 30 pixels of a small thumbnail.
    EXPECT_EQ(watch->Longest, kMaxThumbnailSource) << "the object is drawn scaled down, not at 300,000 px";
}

namespace {

// The objects that keep a hint in their element; lines, seats, segments and labels
// write none.
void collectObjects(TQV_Object* o, std::vector<TQV_Object*>& out)
{
    const std::string element = o->GetXMLElementName();
    if (element != "line" && element != "seat" && element != "tb-segment" && element != "label")
        out.push_back(o);
    for (int32_t i = 0; i < o->GetChildCount(); ++i)
        collectObjects(o->GetChild(i), out);
    // Labels are kept apart from the children, so the loop above does not reach them.
    for (int32_t i = 0; i < o->GetLabelCount(); ++i)
        collectObjects(o->GetLabel(i), out);
}

// The pointers still belong to the library and allow changes, even though the library is passed as
// const. They must not outlive it.
std::vector<TQV_Object*> libraryObjects(const TTableLibrary& lib)
{
    std::vector<TQV_Object*> all;
    for (int32_t i = 0; i < lib.Count(); ++i)
        collectObjects(lib.GetObject(i), all);
    return all;
}

} // namespace

// A hint is kept as typed, backslashes, tabs and line breaks included, by every kind
// of object, however often the library is saved and read again.
TEST_F(Library, HintsReadBackAsTypedThroughEveryObjectKind)
{
    const std::string file = ::testing::TempDir() + "hint_objects.xml";
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".bak");

    // Puts different kinds of object into one group, so hints nested inside a group are tried
    // along with the group's own.
    auto group = std::make_unique<TQV_ObjectGroup>(TQVRect::Create(0, 0, 400, 300));
    NewChild<TQV_RectObject>(group.get(), 0, 0, 20, 20, 0xFF000000, 0xFFFFFFFF, 1)->UpdateObject();
    group->AddChild(std::make_unique<TQV_LineObject>(0, 0, 50, 50, 0xFF000000, 1.0f));
    group->AddChild(std::make_unique<TQV_ImageObject>(10, 10, 40, 40, "picture.png"));
    group->AddChild(std::make_unique<TQV_TextObject>(0, 0, "Hello", "Arial", 10, 0, 0xFF000000, 0));
    group->AddChild(TableFactory().CreateRoundTable(4, 0, "rdtable", false));
    group->AddChild(std::make_unique<TQV_SegmentObject>(TQVRect::Create(0, 0, 30, 30)));
    TQV_LabelObject::AddObjectLabel(group.get())->UpdateObject();
    lib->AddObject(std::move(group), "Corner", "", "FAVORITES", true);
    lib->AddObject(TableFactory().CreateDancefloor(3, 2, "rcdfloor", 0, 0), "Floor", "", "OWN_TABLES", true);

    // Picked to trip up escaping. "\\n is not a break" is a backslash followed by the letter n and
    // must stay so, while "two\nlines" holds a real line break; undoing the escapes in the wrong
    // order would confuse them.
    const std::vector<std::string> hints = {
        "Bar\\Lounge\tnear the door", "two\nlines", "ends in a backslash\\", "\\n is not a break", "C:\\new\\table",
        "\\\\double", "plain", "tab\tand\\tescape",
    };
    std::vector<std::string> given;
    std::vector<TQV_Object*> objects = libraryObjects(*lib);
    for (size_t i = 0; i < objects.size(); ++i) {
        // The number makes each hint different, so hints swapped between objects would show up.
        // The list is reused when it runs out: object 8 would take the first hint again, ending in
        // " #8".
        objects[i]->FHint = hints[i % hints.size()] + " #" + std::to_string(i);
        given.push_back(objects[i]->FHint);
    }
    lib->SetUserObjectsModified();
    lib->SaveUserObjects(file);
    std::string lint;
    EXPECT_EQ(RunCommand("xmllint --noout " + file + " 2>&1", lint), 0) << lint;

    // Read, saved again and read again: nothing doubles, nothing is lost.
    TTableLibrary once;
    once.ReadTablesXML(file, true);
    once.SetUserObjectsModified();
    once.SaveUserObjects(file);
    TTableLibrary twice;
    twice.ReadTablesXML(file, true);
    // The first library has been read once and the second has been through two saves. Comparing
    // whole lists also catches an object that was lost, added or moved.
    for (const TTableLibrary* back : {&once, &twice}) {
        const std::vector<TQV_Object*> read = libraryObjects(*back);
        std::vector<std::string> hintsRead;
        for (TQV_Object* o : read)
            hintsRead.push_back(o->FHint);
        EXPECT_EQ(hintsRead, given);
    }
    // What the planner sees of a hint of his own is what he typed.
    EXPECT_EQ(twice.GetObject(0)->GetHintText(), given[0]);
}
