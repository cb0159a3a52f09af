// Info labels: the template language over tables, seats, guests and groups, shared
// evaluators, the cache that follows the event's modification count, drawing and XML.

#include "groupfixture.h"

#include "model/decor.h"
#include "model/guests.h"
#include "model/objxml.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "model/tables.h"

#include <fstream>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

// A room with one table "7" at X 100, on top of the event that GroupFixture provides. Tests seat
// guests, evaluate templates directly through eval or attach labels to the table and its seats.
class InfoLabels : public GroupFixture {
protected:
    void SetUp() override
    {
        GroupFixture::SetUp();
        table = addTable("7", 100);
    }
    // Adds a table to the room and returns a plain pointer to the child. The tests count on its
    // six seats, indices 0 to 5.
    TQV_Table* addTable(const std::string& id, int32_t x)
    {
        auto* t = static_cast<TQV_Table*>(
            room.AddChild(TableFactory().CreateRectTable(1, 2, 1, 2, 1, 2, "rctable2", 0, 0, false)));
        t->FLabel = id;
        t->FRect.X = x;
        t->FRect.Y = 100;
        return t;
    }
    // Creates the guest in the event first and then puts it on seat i, which must be one of the
    // table's seats.
    TQV_Guest* seat(TQV_Table* t, size_t i, const std::string& first, const std::string& last)
    {
        TQV_Guest* g = ev().NewGuest(first, last);
        t->FSeats[i]->SetGuest(g);
        return g;
    }
    std::string eval(TQV_Object* obj, const std::string& templ) { return TInfoEvaluator::Evaluate(obj, templ); }

    TQV_Group room;
    TQV_Table* table = nullptr;
};

} // namespace

// Walks the template language: text outside brackets is copied, a dotted path moves from object to
// object, braces join several fields, and a path that reaches many objects gives one line for
// each.
TEST_F(InfoLabels, TemplatesOverTablesSeatsGuestsAndGroups)
{
    TQV_Guest* anna = seat(table, 0, "Anna", "Smith");
    TQV_Guest* bob = seat(table, 1, "Bob", "Jones");
    TQV_Guest* carl = seat(table, 2, "Carl", "Brown");
    seat(table, 3, "Dora", "White");
    seat(table, 4, "Emil", "Green");
    // The guest and the groups all have a field X, so the cases tell whose value a path reaches:
    // from Anna's seat X is "x1", while GUEST.GROUP.X is "first".
    anna->FGuestData->SetField("X", "x1");
    ev().AddGuestToGroupByID("G1", anna)->FGroupData->SetField("X", "first");
    ev().AddGuestToGroupByID("G2", bob)->FGroupData->SetField("X", "second");
    // Carl shares G1 with Anna, yet [GROUPS.X] lists "first" once: a group counts once per table,
    // however many of its guests sit there.
    ev().AddGuestToGroupByID("G1", carl);
    addTable("8", 400);

    // The later cases cover what has no value or is malformed. Seat 5 is empty, so its guest path
    // gives an empty text; an unclosed "[" keeps only the text before it, and a stray "]" empties
    // the whole result.
    struct Case {
        TQV_Object* obj;
        const char* templ;
        const char* expected;
    } const cases[] = {
        {table, "Table [TABLEID]: [OCCUPIED_SEATS] seats taken", "Table 7: 5 seats taken"},
        {table, "[GUESTS.{FIRSTNAME \" \" SURNAME}]",
         "Anna Smith\nBob Jones\nCarl Brown\nDora White\nEmil Green"},
        {&room, "[TABLES.TABLEID]", "7\n8"},
        {&room, "[tables.TableID]", "7\n8"},
        {table->FSeats[0], "[guest.table.TABLEID]", "7"},
        {table->FSeats[5], "[guest.table.TABLEID]", ""},
        {table, "[GROUPS.X]", "first\nsecond"},
        {table->FSeats[0], "[{SURNAME X}]", "Smithx1"},
        {table->FSeats[0], "[GUEST.GROUP.X]", "first"},
        {table->FSeats[0], "[SEAT.GUEST.\"<\" FIRSTNAME \">\"]", "<Anna>"},
        {table, "[NOSUCHFIELD]", ""},
        {table, "[SEAT.TABLEID]", ""},
        {table, "abc", "abc"},
        {table, "a[b", "a"},
        {table, "a]b[c]", ""},
        {table, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.obj, c.templ), c.expected) << c.templ;
}

// Nesting is tried a little below and above kMaxInfoNesting, once with path steps and once with
// braces. Too deep a template gives an empty text instead of a partial one, and 5000 braces must
// not exhaust the stack.
TEST_F(InfoLabels, NestingBeyondTheCapEvaluatesEmpty)
{
    auto prefixes = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "TABLE.";
        return s;
    };
    // The parentheses matter: they pick the string constructor taking a count and a character,
    // where a braced list would be read as characters.
    auto braces = [](int n) { return std::string(size_t(n), '{') + "TABLEID" + std::string(size_t(n), '}'); };
    EXPECT_EQ(eval(table, "[" + prefixes(kMaxInfoNesting - 2) + "TABLEID]"), "7");
    EXPECT_EQ(eval(table, "[" + prefixes(kMaxInfoNesting + 5) + "TABLEID]"), "");
    EXPECT_EQ(eval(table, "[" + braces(kMaxInfoNesting - 2) + "]"), "7");
    EXPECT_EQ(eval(table, "[" + braces(5000) + "]"), "");
}

TEST_F(InfoLabels, NestedScopesStopAtTheItemAndTextBounds)
{
    // The powers of six below hold only for a table with six seats.
    ASSERT_EQ(table->GetSeatCount(), 6);
    const std::string ellipsis = kInfoEllipsis;
    // Each "SEATS.TABLE." multiplies the lines by six: up to five levels the template
    // visits 9,330 items and is whole, beyond that it stops and shows the cut.
    for (int n = 1; n <= 12; ++n) {
        // For n = 2 this builds "[SEATS.TABLE.SEATS.TABLE.TABLEID]", which gives 36 lines of "7".
        // The items visited add up over the levels: 6 + 36 + 216 + 1296 + 7776 = 9330 for n = 5.
        std::string templ = "[";
        for (int i = 0; i < n; ++i)
            templ += "SEATS.TABLE.";
        templ += "TABLEID]";
        const std::string text = eval(table, templ);
        size_t lines = 1;
        for (int i = 0; i < n; ++i)
            lines *= 6;
        std::string whole;
        // The expected text is capped at one line more than the item bound, since n = 12 would
        // mean more than two billion lines. That is long enough for the prefix comparison below.
        for (size_t i = 0; i < std::min<size_t>(lines, kMaxInfoItems + 1); ++i)
            whole += i ? "\n7" : "7";
        if (n <= 5) {
            EXPECT_EQ(text, whole) << n;
            continue;
        }
        ASSERT_GT(text.size(), ellipsis.size()) << n;
        ASSERT_LE(text.size(), kMaxInfoTextBytes + ellipsis.size()) << n;
        EXPECT_EQ(text.substr(text.size() - ellipsis.size()), ellipsis) << n;
        const std::string made = text.substr(0, text.size() - ellipsis.size());
        EXPECT_EQ(whole.compare(0, made.size(), made), 0) << "the text made so far is kept: " << n;
        // Every line after the first takes two bytes, "\n7", so more than kMaxInfoItems bytes
        // means that over half that many lines were produced.
        EXPECT_GT(made.size(), kMaxInfoItems) << "most of the items are lines shown: " << n;
    }

    // Text alone: a long literal is cut at the text bound, on a character's start.
    std::string umlauts;
    // Each character is two bytes in UTF-8, so the literal is twice as long as the bound. The
    // leading "x" shifts the characters to odd offsets, so a cut exactly at the bound would split
    // one.
    for (size_t i = 0; i < kMaxInfoTextBytes; ++i)
        umlauts += "\xC3\xA4";
    const std::string cut = eval(table, "x" + umlauts);
    EXPECT_EQ(cut.size(), kMaxInfoTextBytes - 1 + ellipsis.size()) << "no half character before the cut";
    EXPECT_EQ(cut.substr(0, 3), "x\xC3\xA4");
    // The kept text is kMaxInfoTextBytes - 1 bytes long, so its last two-byte character starts at
    // kMaxInfoTextBytes - 3.
    EXPECT_EQ(cut.substr(kMaxInfoTextBytes - 3), "\xC3\xA4" + ellipsis);

    // A label with such a template shows the cut text.
    const std::string deep = "[SEATS.TABLE.SEATS.TABLE.SEATS.TABLE.SEATS.TABLE.SEATS.TABLE.SEATS.TABLE.TABLEID]";
    // Six levels, one more than fits, so the label has to show the ellipsis too.
    auto* l = TQV_LabelObject::Create(0, 0, deep, "Arial", table, 10, 0, 0xFF000000, 0);
    l->UpdateObject();
    const std::string shown = l->GetInfoLabelText();
    EXPECT_EQ(shown, eval(table, deep));
    EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
}

TEST_F(InfoLabels, LabelsShareOneEvaluatorPerTemplate)
{
    // Counts are compared with this starting value, so evaluators that already exist do not
    // disturb the test.
    const size_t before = TInfoEvaluator::SharedCount();
    auto* a = TQV_LabelObject::Create(0, 0, "[TABLEID]", "Arial", table, 10, 0, 0xFF000000, 0);
    auto* b = TQV_LabelObject::Create(0, 0, "[TABLEID]", "Arial", table->FSeats[0], 10, 0, 0xFF000000, 0);
    a->UpdateObject();
    b->UpdateObject();
    ASSERT_NE(a->GetEvaluator(), nullptr);
    EXPECT_EQ(a->GetEvaluator(), b->GetEvaluator());
    EXPECT_EQ(TInfoEvaluator::SharedCount(), before + 1);

    // RemoveLabel hands over ownership and reset() destroys the label. The shared evaluator has to
    // survive while b still uses it, and goes away with the last label.
    table->RemoveLabel(a).reset();
    EXPECT_EQ(TInfoEvaluator::SharedCount(), before + 1);
    EXPECT_EQ(b->GetInfoLabelText(), "7");
    table->FSeats[0]->RemoveLabel(b).reset();
    EXPECT_EQ(TInfoEvaluator::SharedCount(), before);
}

// A label evaluates its template again only when the host's LastModified differs from the value it
// last saw. Changing a field alone is not enough; the count has to move as well.
TEST_F(InfoLabels, CacheFollowsTheModificationCount)
{
    TQV_Guest* g = seat(table, 0, "Anna", "Smith");
    auto* l = TQV_LabelObject::Create(0, 0, "[GUESTS.FIRSTNAME]", "Arial", table, 10, 0, 0xFF000000, 0);
    l->UpdateObject();
    host().LastModified = 41;
    EXPECT_EQ(l->GetInfoLabelText(), "Anna");

    g->FGuestData->SetField("FIRSTNAME", "Ann");
    EXPECT_EQ(l->GetInfoLabelText(), "Anna") << "no change counted, no new evaluation";

    // Two changes within the same millisecond both count.
    host().LastModified += 1;
    EXPECT_EQ(l->GetInfoLabelText(), "Ann");
    g->FGuestData->SetField("FIRSTNAME", "Annie");
    host().LastModified += 1;
    EXPECT_EQ(l->GetInfoLabelText(), "Annie");

    g->FGuestData->SetField("FIRSTNAME", "A.");
    l->ResetCache();
    EXPECT_EQ(l->GetInfoLabelText(), "") << "ResetCache empties the text until the next change";
    // UpdateObject brings the text back even though LastModified has not moved since "Annie".
    l->UpdateObject();
    EXPECT_EQ(l->GetInfoLabelText(), "A.");
}

TEST_F(InfoLabels, DrawsTemplateInDesignerAndValueOtherwise)
{
    seat(table, 0, "Anna", "Smith");
    auto* l = TQV_LabelObject::Create(table->GetWidth(), 0, "[GUESTS.FIRSTNAME]", "Arial", table, 10, 0,
                                      0xFF112233, 0);
    l->UpdateObject();
    // Create takes a position measured from the table's top-left corner, but FRect holds the
    // offset from its centre, so half the width and height are subtracted.
    EXPECT_EQ(l->FRect.X, table->GetWidth() - table->GetWidth() / 2);
    EXPECT_EQ(l->FRect.Y, -table->GetHeight() / 2);

    auto drawnText = [&](TViewmode mode) {
        SetPaintViewMode(mode);
        auto fresh = factory->CreateRecordingCanvas();
        room.CalcCenterPoints();
        room.DrawInfoLabels(fresh, 0, 0);
        auto calls = fresh->Find("DrawString");
        return calls.size() == 1 ? calls[0].Text : std::string("<none>");
    };
    EXPECT_EQ(drawnText(TViewmode::vmRoomDesigner), "[GUESTS.FIRSTNAME]");
    EXPECT_EQ(drawnText(TViewmode::vmGuestMode), "Anna");
    SetPaintViewMode(TViewmode::vmGuestMode);

    TQVRectF hit;
    ASSERT_TRUE(l->GetLabelHitRect(hit));
    // The hit rectangle is in room coordinates: the rounded centre plus the label's offset.
    const TQVPointF c = table->GetCenterPt();
    EXPECT_FLOAT_EQ(hit.X, float(std::round(c.X) + l->FRect.X));
    EXPECT_FLOAT_EQ(hit.Y, float(std::round(c.Y) + l->FRect.Y));
    EXPECT_GT(hit.Width, 0);

    // MoveAbsolute takes room coordinates and stores them relative to the rounded centre, whereas
    // MoveRelative shifts the stored offset: 500 - 1000 gives -500, less the centre.
    l->MoveAbsolute(500, 600);
    EXPECT_EQ(l->FRect.X, 500 - int32_t(std::round(c.X)));
    l->MoveRelative(-1000, 0);
    EXPECT_EQ(l->FRect.X, -500 - int32_t(std::round(c.X))) << "no lower limit for a label's offset";
}

TEST_F(InfoLabels, XmlRoundTripKeepsLinesStyleAndOffset)
{
    // The text holds a line break, spaces at line edges and characters XML must escape, and the
    // font name holds a quote. Writing trims the edge spaces and turns the break into <br/>, which
    // is read back as "\r\n".
    auto* l = TQV_LabelObject::Create(30, 10, "Table [TABLEID]\r\n  & [OCCUPIED_SEATS] <taken>  ", "Ta\"homa",
                                      table, 12, 1 | 2 | 4, 0x80FF0000, 2);
    l->SetAngle(30);
    l->UpdateObject();
    std::ostringstream out;
    table->WriteXML(out);
    const std::string xml = out.str();
    EXPECT_NE(xml.find("font-weight=\"bold\" font-style=\"italic\" "), std::string::npos);
    EXPECT_NE(xml.find("align=\"center\" font-color=\"#80FF0000\" "), std::string::npos);
    EXPECT_NE(xml.find(">Table [TABLEID]<br/>&amp; [OCCUPIED_SEATS] &lt;taken&gt;</label>"), std::string::npos)
        << xml;

    const std::string file = ::testing::TempDir() + "infolabel.xml";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before xmllint opens it. The test needs that tool to be installed.
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << xml;
    std::string lint;
    EXPECT_EQ(RunCommand("xmllint --noout " + file + " 2>&1", lint), 0) << lint;

    TQV_ObjectReader r;
    ASSERT_TRUE(r.ReadText(xml));
    ASSERT_EQ(r.Roots().size(), 1u);
    // The reader keeps ownership of the root, so r has to outlive t and the label found on it.
    TQV_Object* t = r.Roots()[0].get();
    ASSERT_EQ(t->GetLabelCount(), 1);
    auto* back = dynamic_cast<TQV_LabelObject*>(t->GetLabel(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetText(), "Table [TABLEID]\r\n& [OCCUPIED_SEATS] <taken>");
    EXPECT_EQ(back->GetFontName(), "Ta\"homa");
    EXPECT_EQ(back->GetFontSize(), 12);
    EXPECT_EQ(back->GetFontStyle(), 1 | 2 | 4);
    EXPECT_EQ(back->GetFontColor(), 0x80FF0000u);
    EXPECT_EQ(back->GetAlignment(), 2);
    EXPECT_EQ(back->GetAngle(), 30);
    EXPECT_EQ(back->FRect.X, l->FRect.X);
    EXPECT_EQ(back->FRect.Y, l->FRect.Y);
    EXPECT_EQ(back->GetLinkedObject(), t);
    // The restored label works on the restored table, which has the same number but no guests,
    // hence 0 occupied seats.
    EXPECT_EQ(back->GetInfoLabelText(), "Table 7\r\n& 0 <taken>");
}

TEST_F(InfoLabels, CopiedTableKeepsLabelOffset)
{
    auto* l = TQV_LabelObject::AddObjectLabel(table);
    EXPECT_EQ(l->GetText(), "Info-Label");
    EXPECT_EQ(l->GetFontColor(), 0xFFFF0000u);
    // Moves the label off its default place, so a copy that merely created a new default label
    // would fail the checks below.
    l->MoveRelative(3, 4);
    auto copy = table->CreateCopy(false, false);
    ASSERT_EQ(copy->GetLabelCount(), 1);
    auto* cl = dynamic_cast<TQV_LabelObject*>(copy->GetLabel(0));
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->FRect.X, l->FRect.X);
    EXPECT_EQ(cl->FRect.Y, l->FRect.Y);
    // The copied label must point to the copy, not the source table, and carry an ID of its own.
    EXPECT_EQ(cl->GetLinkedObject(), copy.get());
    EXPECT_NE(cl->GetUniqueID(), l->GetUniqueID());
}
