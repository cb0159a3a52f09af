/*
 * Checks that card formats, layouts and their objects survive the way from XML or JSON into memory
 * and back, and that the lists holding them replace, rebind and free their entries correctly. The
 * lists own their entries, and the raw pointers the tests keep are valid only until an entry is
 * replaced or removed. A layout finds its format by name through the one list set with
 * SetMainCardFormats, so a test that binds layouts sets that list first and clears it before the
 * list goes away. The later tests feed the reader extreme nesting, counts and angles, and read the
 * logged lines where a refusal or a limit has to be reported.
 */
#include "cards/cardobjs.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/rects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qv;

namespace {

// A user file with one format and one layout holding every kind of object, angles,
// help lines and names with markup characters.
const char* const kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<card-config>
<card-formats>
<card-format name="A4 &quot;2&quot; &amp; &lt;5&gt;" guid="11111111-2222-3333-4444-555555555555" default="true">
<CARD_COLCOUNT>2</CARD_COLCOUNT>
<CARD_HEIGHT>50mm</CARD_HEIGHT>
<CARD_WIDTH>90mm</CARD_WIDTH>
</card-format>
</card-formats>
<card-layouts>
<card-layout name="Tent &quot;A&quot; &amp; B" guid="aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee" format="A4 &quot;2&quot; &amp; &lt;5&gt;">
<card left="0.00mm" top="0.00mm" width="90.00mm" height="50.00mm" >
<text-block left="5.00mm" top="6.50mm" width="40.00mm" height="10.00mm" angle="180" font-family="Liberation &amp; Sans" font-size="14" font-weight="bold" underlined="true" align="center" font-color="#FF102030" >Dear [FIRSTNAME]<br/>[SURNAME] &amp; &lt;co&gt;</text-block>
<card-objgroup left="50.00mm" top="5.00mm" width="30.00mm" height="30.00mm" angle="45" >
<image left="0.00mm" top="0.00mm" width="10.00mm" height="10.00mm" filename="logo &amp; &quot;x&quot;.png" />
<barcode left="12.00mm" top="12.00mm" width="18.00mm" height="18.00mm" symboltype="34" />
</card-objgroup>
</card>
<help-line type="horizontal" position="12.50mm" />
</card-layout>
</card-layouts>
</card-config>
)";

// A pair of lists for one test. The formats exist from the start, while the layouts stay null
// until a text with layouts has been read.
struct Lists {
    std::unique_ptr<TQV_CardFormats> formats = std::make_unique<TQV_CardFormats>();
    std::unique_ptr<TQV_CardLayouts> layouts;
    // Registered before anything is read, since layouts look for their format in the main list
    // while they are being read.
    Lists() { SetMainCardFormats(formats.get()); }
    // The layouts go while the formats they point to still exist, and the main list is unset
    // before the formats are freed with the members. Otherwise the global pointer would be left on
    // a freed list for the next test.
    ~Lists()
    {
        layouts.reset();
        SetMainCardFormats(nullptr);
    }
    // Returns false for a text that breaks off or is refused, yet keeps in the lists what was read
    // before that point. "test" is the source name that the reader puts in front of its log lines.
    bool Read(const std::string& text, bool userdef = true)
    {
        return ParseCardConfig(text, formats, layouts, userdef, "test");
    }
    std::string Write() const { return WriteCardConfigXML(formats.get(), layouts.get(), true); }
};

// Error output is joined to the normal output here, so for a tool that is silent on success an
// empty result means that it ran and found nothing wrong.
std::string RunTool(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

} // namespace

// Two comparisons are needed. Equal output from two rounds shows that writing is stable, but a
// value lost in the very first read would be missing from both; only the comparison with the
// fixture notices that.
TEST(CardConfig, WriteReadWriteIsByteIdentical)
{
    Lists a;
    ASSERT_TRUE(a.Read(kFixture));
    const std::string first = a.Write();
    Lists b;
    ASSERT_TRUE(b.Read(first));
    EXPECT_EQ(b.Write(), first);
    // The fixture was written in the writer's own form, blank lines and all.
    EXPECT_EQ(first, kFixture);

    // xmllint accepts what was written.
    const auto path = std::filesystem::temp_directory_path() / ("cardconfig-" + std::to_string(::getpid()) + ".qvc");
    // The unnamed stream is closed at the end of the statement, so the file is complete when
    // xmllint opens it.
    std::ofstream(path) << first;
    EXPECT_EQ(RunTool("xmllint --noout " + path.string()), "");
    std::filesystem::remove(path);
}

TEST(CardConfig, ReadGivesTheObjectsTheirValues)
{
    Lists l;
    ASSERT_TRUE(l.Read(kFixture));
    TQV_CardLayout* layout = l.layouts->FindItemByName("Tent \"A\" & B");
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->IsUserDef());
    ASSERT_NE(layout->CardFormat(), nullptr);
    EXPECT_EQ(layout->CardFormat()->Name(), "A4 \"2\" & <5>");
    EXPECT_FLOAT_EQ(layout->CardCanvas()->FRect.Width, 90);
    ASSERT_EQ(layout->CardCanvas()->ChildCount(), 2);
    auto* text = dynamic_cast<TQV_CardTextObject*>(layout->CardCanvas()->GetChild(0));
    ASSERT_NE(text, nullptr);
    // The br tag arrives as a line feed, and the entities as the characters they stand for.
    EXPECT_EQ(text->EText(), "Dear [FIRSTNAME]\n[SURNAME] & <co>");
    // Weight and underline are separate attributes in the file but bits of one style value in the
    // object.
    EXPECT_EQ(text->FFontStyle, cfsBold | cfsUnderline);
    EXPECT_EQ(text->Falignment, taCenter);
    EXPECT_EQ(text->FFontColor, 0xFF102030u);
    EXPECT_EQ(text->GetAngle(), 180);
    TQV_CardObject* group = layout->CardCanvas()->GetChild(1);
    EXPECT_EQ(group->FObjType, qvCardObjGroup);
    EXPECT_FALSE(group->FUserObject);
    group->FUserObject = true; // written, never read
    std::ostringstream s;
    group->WriteXML(s);
    // The text is matched with its spaces and order: the user mark comes before the angle, and the
    // angle last before the bracket.
    EXPECT_NE(s.str().find(" user=\"1\" angle=\"45\" >"), std::string::npos) << s.str();
    auto* image = dynamic_cast<TQV_CardImageObject*>(group->GetChild(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->FImageName, "logo & \"x\".png");
    EXPECT_EQ(layout->FHelpLines->Count(), 1u);
}

// Each case is a small file and a function that looks at the lists read from it. An ASSERT inside
// such a function leaves only that function, so the remaining cases still run.
TEST(CardConfig, ReaderCases)
{
    const std::string fmt = R"(<card-formats><card-format name="F" guid="11111111-2222-3333-4444-555555555555"><CARD_WIDTH>70mm</CARD_WIDTH><CARD_HEIGHT>40mm</CARD_HEIGHT></card-format></card-formats>)";
    const std::string dflt = R"(<card-formats><card-format name="D" default="true"><CARD_WIDTH>30mm</CARD_WIDTH><CARD_HEIGHT>20mm</CARD_HEIGHT></card-format></card-formats>)";
    struct Case {
        const char* name;
        std::string xml;
        // Called after the read with the lists still alive, so it may also write them out again.
        std::function<void(Lists&)> check;
    };
    const Case cases[] = {
        {"layouts before formats bind to the default",
         "<card-config>" + dflt + R"(<card-layouts><card-layout name="L" format="F"><card/></card-layout></card-layouts>)" + fmt +
             "</card-config>",
         [](Lists& l) {
             TQV_CardLayout* lay = l.layouts->FindItemByName("L");
             ASSERT_NE(lay, nullptr);
             ASSERT_NE(lay->CardFormat(), nullptr);
             // F is in the file, but behind the layouts. When the layout is read only D is known,
             // and the arrival of F later does not move the layout: its width stays 30, not 70.
             EXPECT_EQ(lay->CardFormat()->Name(), "D");
             EXPECT_FLOAT_EQ(lay->CardCanvas()->FRect.Width, 30);
         }},
        {"no format, no default: 50 x 80",
         R"(<card-config><card-layouts><card-layout name="L" format="X"><card/></card-layout></card-layouts></card-config>)",
         [](Lists& l) {
             TQV_CardLayout* lay = l.layouts->FindItemByName("L");
             ASSERT_NE(lay, nullptr);
             EXPECT_EQ(lay->CardFormat(), nullptr);
             // Without a format the canvas falls back to a fixed size, so a layout always has an
             // area to work on.
             EXPECT_FLOAT_EQ(lay->CardCanvas()->FRect.Width, 50);
             EXPECT_FLOAT_EQ(lay->CardCanvas()->FRect.Height, 80);
             // A layout without format is not written.
             EXPECT_EQ(l.Write().find("card-layout "), std::string::npos);
         }},
        {"duplicate layout: the second replaces the first",
         "<card-config>" + fmt +
             R"(<card-layouts><card-layout name="L" format="F"><card><barcode/></card></card-layout><card-layout name="L" format="F"><card/></card-layout></card-layouts></card-config>)",
         [](Lists& l) {
             EXPECT_EQ(l.layouts->Count(), 1);
             // The first layout holds a barcode and the second nothing, so a count of 0 shows that
             // the second replaced the first and was not merged into it.
             EXPECT_EQ(l.layouts->FindItemByName("L")->CardCanvas()->ChildCount(), 0);
         }},
        {"upper-case names; Bold and Center not recognised",
         "<CARD-CONFIG>" + fmt +
             R"(<CARD-LAYOUTS><CARD-LAYOUT NAME="L" FORMAT="F"><CARD><TEXT-BLOCK FONT-FAMILY="Arial" FONT-WEIGHT="Bold" ALIGN="Center" angle="400">x</TEXT-BLOCK><CARD-OBJGROUP ANGLE="400"></CARD-OBJGROUP><BARCODE symboltype="0"/></CARD></CARD-LAYOUT></CARD-LAYOUTS></CARD-CONFIG>)",
         [](Lists& l) {
             // Tag and attribute names are matched without regard to case, but attribute values
             // are not: "Bold" leaves the style at 0 and "Center" leaves the text at the left.
             TQV_CardCanvas* c = l.layouts->FindItemByName("L")->CardCanvas();
             ASSERT_EQ(c->ChildCount(), 3);
             auto* t = dynamic_cast<TQV_CardTextObject*>(c->GetChild(0));
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->FFontName, "Arial");
             EXPECT_EQ(t->FFontStyle, 0);
             EXPECT_EQ(t->Falignment, taLeftJustify);
             // 400 degrees is one full turn and 40 more; the group below is treated the same way.
             EXPECT_EQ(t->GetAngle(), 40);
             EXPECT_EQ(c->GetChild(1)->GetAngle(), 40);
             auto* b = dynamic_cast<TQV_CardBarcodeObject*>(c->GetChild(2));
             ASSERT_NE(b, nullptr);
             // A symbol type of 0 in the file is not kept; the object has 34 instead.
             EXPECT_EQ(b->FSymbolType, 34);
         }},
        {"text lines are trimmed and joined by line feeds",
         "<card-config>" + fmt +
             R"(<card-layouts><card-layout name="L" format="F"><card><text-block>  Dear [FIRSTNAME] <br/> [LASTNAME]</text-block></card></card-layout></card-layouts></card-config>)",
         [](Lists& l) {
             auto* t = dynamic_cast<TQV_CardTextObject*>(l.layouts->FindItemByName("L")->CardCanvas()->GetChild(0));
             ASSERT_NE(t, nullptr);
             // The object keeps the blanks exactly as they were read. Trimming happens only in
             // WriteXML, line by line, as the check below shows.
             EXPECT_EQ(t->EText(), "  Dear [FIRSTNAME] \n [LASTNAME]");
             std::ostringstream s;
             t->WriteXML(s);
             EXPECT_NE(s.str().find(">Dear [FIRSTNAME]<br/>[LASTNAME]</text-block>"), std::string::npos) << s.str();
         }},
        {"an all-zero GUID counts as missing",
         R"(<card-config><card-formats><card-format name="A" guid="00000000-0000-0000-0000-000000000000"/><card-format name="B" guid="00000000-0000-0000-0000-000000000000"/></card-formats></card-config>)",
         [](Lists& l) {
             // Both formats carry the same GUID text. Taken as a real key it would make B replace
             // A, and the count would be 1.
             EXPECT_EQ(l.formats->Count(), 2);
             ASSERT_NE(l.formats->FindItemByName("A"), nullptr);
             EXPECT_FALSE(l.formats->FindItemByName("A")->FGUID.IsEmpty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets fresh lists, so that no format or layout of one case can be found by the
        // next.
        Lists l;
        EXPECT_TRUE(l.Read(c.xml));
        c.check(l);
    }
}

// The text ends inside the layout, with the image tag still open when the card is closed. The read
// reports failure, but both formats and the unfinished layout with its one image remain in the
// lists.
TEST(CardConfig, DamagedTextKeepsWhatCameBeforeTheError)
{
    Lists l;
    const std::string text = R"(<card-config><card-formats><card-format name="F"><CARD_WIDTH>70mm</CARD_WIDTH></card-format>
<card-format name="G"><CARD_WIDTH>1mm</CARD_WIDTH></card-format></card-formats><card-layouts><card-layout name="L" format="F"><card><image filename="a.png"></card>)";
    EXPECT_FALSE(l.Read(text));
    EXPECT_EQ(l.formats->Count(), 2);
    ASSERT_NE(l.layouts, nullptr);
    TQV_CardLayout* lay = l.layouts->FindItemByName("L");
    ASSERT_NE(lay, nullptr);
    EXPECT_EQ(lay->CardCanvas()->ChildCount(), 1);
}

TEST(CardConfig, UndeclaredCp1252TextReads)
{
    Lists l;
    // "Caf\xe9" is not UTF-8: read as Windows-1252.
    ASSERT_TRUE(l.Read("<card-config><card-formats><card-format name=\"Caf\xe9\"/></card-formats></card-config>"));
    // The single byte E9 has become the two bytes C3 A9, the same letter in UTF-8, so names in
    // memory have one encoding whatever the file used.
    EXPECT_NE(l.formats->FindItemByName("Caf\xc3\xa9"), nullptr);
}

// Formats are held by GUID, with a second table by name. The same GUID replaces an entry; the same
// name only changes which entry the name finds.
TEST(CardLists, FormatReplacementByGuidAndByName)
{
    TQV_CardFormats list;
    // Add without an argument only makes a format. It enters the list, and the list takes
    // ownership, when it is handed back to the other Add, so GUID and name are set in between.
    auto a = list.Add();
    a->FGUID = TGUID::NewGUID();
    a->SetName("A");
    // A copy, because the format it comes from is freed further down while the GUID is still
    // needed.
    const TGUID g = a->FGUID;
    TQV_CardFormat* first = list.Add(std::move(a));
    EXPECT_EQ(list.FindItemByName("A"), first);

    // Same name, other GUID: the by-name table answers the new one, the first stays by GUID.
    auto b = list.Add();
    b->FGUID = TGUID::NewGUID();
    b->SetName("A");
    TQV_CardFormat* second = list.Add(std::move(b));
    EXPECT_EQ(list.FindItemByName("A"), second);
    EXPECT_EQ(list.FindItemByGUID(g), first);

    // Same GUID as the first: the first is freed (ASan watches), the new one is entered.
    auto c = list.Add();
    c->FGUID = g;
    c->SetName("C");
    // From here on the pointer first is dangling, so the checks below go through the GUID and the
    // name.
    TQV_CardFormat* third = list.Add(std::move(c));
    EXPECT_EQ(list.FindItemByGUID(g), third);
    EXPECT_EQ(list.FindItemByName("C"), third);
    EXPECT_EQ(list.GetDefault(), nullptr);
    // The flag is set directly on an entry already in the list and is still found, so the default
    // is looked up from the flags and not remembered when a format is added.
    third->FDefault = true;
    EXPECT_EQ(list.GetDefault(), third);

    // Clear hands the formats back: freeing the list frees none of them.
    auto handed = list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Three formats were added and one was replaced, which leaves two. They now belong to this
    // vector and are freed with it.
    EXPECT_EQ(handed.size(), 2u);
}

TEST(CardLists, LayoutsAreReboundWhenTheirFormatGoes)
{
    TQV_CardFormats formats;
    SetMainCardFormats(&formats);
    // Makes a format 40 mm high with the given name and width and enters it. The pointer returned
    // is only borrowed from the list.
    auto mk = [&](const std::string& name, float w, bool dflt) {
        auto f = formats.Add();
        f->SetName(name);
        f->FDefault = dflt;
        f->FFormatDataset->SetField("CARD_WIDTH", FormatMillimetres(w));
        f->FFormatDataset->SetField("CARD_HEIGHT", "40mm");
        return formats.Add(std::move(f));
    };
    TQV_CardFormat* f = mk("F", 70, false);
    mk("D", 30, true);
    // Declared after the formats, so it is destroyed before them and no layout outlives the format
    // it points to.
    TQV_CardLayouts layouts;
    auto l = layouts.Add();
    TXmlAttributes a;
    a.Add("name", "L");
    a.Add("format", "F");
    // The attributes are passed as the parser would pass them; the name in "format" is looked up
    // in the main list at this point.
    l->setAttributes(a);
    TQV_CardLayout* lay = layouts.Add(std::move(l));
    EXPECT_EQ(lay->CardFormat(), f);

    // A format of the same name, read later, replaces F: the layout follows it.
    TCardParser p;
    // The parser is given the existing list to fill, so the new format meets the old one of the
    // same name.
    p.FCardFormats = &formats;
    ASSERT_TRUE(p.Run(R"(<card-formats><card-format name="F"><CARD_WIDTH>75mm</CARD_WIDTH></card-format></card-formats>)"));
    ASSERT_NE(lay->CardFormat(), nullptr);
    // Compared with a new lookup and not with f, whose place has been taken by the format just
    // read.
    EXPECT_EQ(lay->CardFormat(), formats.FindItemByName("F"));
    // The canvas follows the format as well: 70 mm wide before, 75 now.
    EXPECT_FLOAT_EQ(lay->CardCanvas()->FRect.Width, 75);

    // Removed: the default takes its place; the default removed too: none, 50 x 80.
    formats.Remove(formats.FindItemByName("F")).reset();
    ASSERT_NE(lay->CardFormat(), nullptr);
    EXPECT_EQ(lay->CardFormat()->Name(), "D");
    formats.Remove(formats.FindItemByName("D")).reset();
    EXPECT_EQ(lay->CardFormat(), nullptr);
    EXPECT_FLOAT_EQ(lay->CardCanvas()->FRect.Width, 50);
    EXPECT_FLOAT_EQ(lay->CardCanvas()->FRect.Height, 80);
    // The list is a local variable, so the global pointer to it must be cleared before the test
    // returns.
    SetMainCardFormats(nullptr);
}

// Layouts are replaced by name: a second "L" frees the first, where a second format of the same
// name would leave the earlier one in its list.
TEST(CardLists, LayoutReplacedByNameAndCopied)
{
    TQV_CardLayouts list;
    auto a = list.Add();
    a->FName = "L";
    a->CardCanvas()->AddChild(std::make_unique<TQV_CardObject>(qvCardUnknown, nullptr, TQVRectF{1, 2, 3, 4}));
    TQV_CardLayout* first = list.Add(std::move(a));
    TQV_CardLayout copy(nullptr);
    // The copy takes the GUID and the objects of the layout but does not join the list. It is
    // still alive when the first layout is freed below, so its objects have to be its own.
    copy.SetCardLayout(first);
    EXPECT_EQ(copy.EGUID(), first->EGUID());
    EXPECT_EQ(copy.CardCanvas()->ChildCount(), 1);
    auto b = list.Add();
    b->FName = "L";
    TQV_CardLayout* second = list.Add(std::move(b)); // frees the first (ASan watches)
    EXPECT_EQ(list.FindItemByName("L"), second);
    EXPECT_EQ(list.Count(), 1);
}

// Sends a format and a layout through the data sets meant for the service and builds new objects
// from the same fields as JSON. A second pair of lists receives them, so nothing can be found by
// accident in the first.
TEST(CardLists, EntitiesJsonBothWays)
{
    TQV_CardFormats formats;
    SetMainCardFormats(&formats);
    auto f = formats.Add();
    f->SetName("Sheet & \"co\"");
    f->FUserDef = true;
    f->FFormatDataset->SetField("CARD_WIDTH", "80mm");
    f->FFormatDataset->SetField("CARD_HEIGHT", "40mm");
    TQV_CardFormat* sheet = formats.Add(std::move(f));
    TQV_CardLayouts layouts;
    auto l = layouts.Add();
    l->FName = "Card";
    l->SetCardFormat(sheet);
    l->CardCanvas()->AddChild(std::make_unique<TQV_CardBarcodeObject>(5, 5, 20, 20, 34));
    TQV_CardLayout* card = layouts.Add(std::move(l));

    std::unique_ptr<TGenericDataSet> fd, ld;
    sheet->GetDBData(fd);
    card->GetDBData(ld);
    EXPECT_EQ(fd->GetField("Cardformat_ID"), GUIDToRESTString(sheet->FGUID));
    EXPECT_EQ(ld->GetField("Layout_name"), "Card");
    // A search backwards that may start only at position 0 gives 0 exactly when the address begins
    // with this text.
    EXPECT_EQ(sheet->GetRESTURI().rfind("Cardformats(", 0), 0u);

    // Back from JSON into fresh lists, as the service hands them over.
    TQV_CardFormats formats2;
    // The main list is switched before the layout is read, so that its format name leads to the
    // new format and not to the one it was written with.
    SetMainCardFormats(&formats2);
    nlohmann::ordered_json fj = {{"Cardformat_ID", fd->GetField("Cardformat_ID")},
                                 {"Format_data", fd->GetField("Format_data")},
                                 {"Format_name", fd->GetField("Format_name")},
                                 {"Ts_create", "/Date(1700000000000)/"}};
    auto* fo = dynamic_cast<TQV_CardFormat*>(formats2.CreateObjectFromJSON(fj));
    ASSERT_NE(fo, nullptr);
    EXPECT_EQ(fo->FGUID, sheet->FGUID);
    EXPECT_EQ(fo->FDisplayname, "Sheet & \"co\"");
    EXPECT_FLOAT_EQ(fo->CardWidth(), 80);
    // The number in the Date text is taken over unchanged, as milliseconds.
    EXPECT_EQ(fo->FAuditData.TsCreate, 1700000000000);
    EXPECT_EQ(formats2.FindItemByName("Sheet & \"co\""), fo);

    TQV_CardLayouts layouts2;
    nlohmann::ordered_json lj = {{"Cardlayout_ID", ld->GetField("Cardlayout_ID")},
                                 {"Layout_data", ld->GetField("Layout_data")},
                                 {"Layout_name", "Card renamed"}};
    auto* lo = dynamic_cast<TQV_CardLayout*>(layouts2.CreateObjectFromJSON(lj));
    ASSERT_NE(lo, nullptr);
    // Nothing marked the source layout as the user's own; a layout that comes from the service is
    // marked so on creation.
    EXPECT_TRUE(lo->IsUserDef());
    // The layout data was written under the name "Card", but the separate name member wins, and
    // the layout is entered once, under the new name.
    EXPECT_EQ(layouts2.FindItemByName("Card renamed"), lo);
    EXPECT_EQ(layouts2.Count(), 1);
    EXPECT_EQ(lo->CardFormat(), fo);
    EXPECT_EQ(lo->CardCanvas()->ChildCount(), 1);
    EXPECT_EQ(lo->EGUID(), card->EGUID());

    // A missing member changes nothing.
    nlohmann::ordered_json bad = {{"Cardformat_ID", GUIDToRESTString(TGUID::NewGUID())}, {"Format_name", "X"}};
    const TGUID before = fo->FGUID;
    EXPECT_THROW(fo->SetDBDataJson(bad), std::exception);
    EXPECT_EQ(fo->FGUID, before);
    EXPECT_EQ(fo->Name(), "Sheet & \"co\"");
    EXPECT_THROW(layouts2.CreateObjectFromJSON({{"Layout_name", "Y"}}), std::exception);
    // The failed creation has left no half-made layout behind in the list.
    EXPECT_EQ(layouts2.Count(), 1);
    SetMainCardFormats(nullptr);
}

// Objects are written, read into a second canvas and written again. Comparing the two texts covers
// positions, fonts and the nesting of the group without naming each field.
TEST(CardConfig, ClipboardObjectsRoundTrip)
{
    TQV_CardCanvas source(nullptr, {0, 0, 90, 50});
    TQV_CardObject* text = source.AddChild(
        TQV_CardTextObject::CreateTextRect({1, 2, 30, 8}, "Hello", "Arial", 10, cfsItalic, 0xFF000000, taLeftJustify));
    auto g = std::make_unique<TQV_CardObjectGroup>(nullptr, TQVRectF{40, 10, 20, 20});
    g->AddChild(std::make_unique<TQV_CardImageObject>(0, 0, 5, 5, "laurel.svg"));
    TQV_CardObject* group = source.AddChild(std::move(g));
    std::ostringstream s;
    // The writer puts out only the objects, so the surrounding element that the parser expects is
    // added by hand.
    s << "<card-objects>\n";
    WriteCardObjectListXML({text, group}, s);
    s << "</card-objects>\n";

    TQV_CardCanvas target(nullptr, {0, 0, 90, 50});
    ASSERT_TRUE(ParseCardObjects(&target, s.str()));
    ASSERT_EQ(target.ChildCount(), 2);
    EXPECT_EQ(dynamic_cast<TQV_CardTextObject*>(target.GetChild(0))->EText(), "Hello");
    EXPECT_EQ(target.GetChild(1)->ChildCount(), 1);
    std::ostringstream again;
    again << "<card-objects>\n";
    WriteCardObjectListXML({target.GetChild(0), target.GetChild(1)}, again);
    again << "</card-objects>\n";
    EXPECT_EQ(again.str(), s.str());
}

namespace {

// Every line the reader logs, wherever the logger sends it.
struct LogCapture : IQVLogConsole {
    // One message may be recorded twice, as both outputs write here, so tests ask whether a line
    // is present and do not count lines.
    std::vector<std::string> Lines;
    LogCapture()
    {
        SetLogConsole(this);
        // The function keeps a pointer to this object, which therefore must stay where it is until
        // the destructor unhooks it.
        SetDebugOutput([this](const std::string& l) { Lines.push_back(l); });
    }
    // Both hooks are removed, since a line logged afterwards would be written into a destroyed
    // object.
    ~LogCapture() override
    {
        SetLogConsole(nullptr);
        SetDebugOutput(nullptr);
    }
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    bool Has(const std::string& part) const
    {
        return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

} // namespace

// A file of groups nested 200,000 deep is refused while reading (freeing such a layout
// would overflow the stack); layouts before it stay, and a nesting a designer makes
// still reads.
TEST(CardConfig, DeeplyNestedGroupsAreRefused)
{
    // One depth far beyond the limit, one just above it and one just below it, so a limit that is
    // moved or no longer applied shows up.
    const struct {
        int depth;
        bool read;
    } cases[] = {{200000, false}, {kMaxCardObjectDepth + 1, false}, {kMaxCardObjectDepth - 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        std::string text = R"(<card-config><card-layouts><card-layout name="Before"><card/></card-layout>)"
                           R"(<card-layout name="Deep"><card>)";
        // One pair of group tags takes 77 characters, so 90 for each level is enough to build the
        // largest text, about 18 MB, without growing the string again and again.
        text.reserve(text.size() + size_t(c.depth) * 90);
        for (int i = 0; i < c.depth; ++i)
            text += R"(<card-objgroup left="0mm" top="0mm" width="1mm" height="1mm">)";
        for (int i = 0; i < c.depth; ++i)
            text += "</card-objgroup>";
        text += "</card></card-layout></card-layouts></card-config>";
        // Created before the lists and so destroyed after them; it catches everything logged
        // during the read.
        LogCapture log;
        Lists lists;
        EXPECT_EQ(lists.Read(text), c.read);
        ASSERT_TRUE(lists.layouts);
        EXPECT_NE(lists.layouts->FindItemByName("Before"), nullptr);
        // Unlike a text that breaks off, which leaves its unfinished layout in the list, a layout
        // nested too deep is not kept at all.
        EXPECT_EQ(lists.layouts->FindItemByName("Deep") != nullptr, c.read);
        EXPECT_EQ(log.Has("test: objects are nested deeper than 256 levels"), !c.read)
            << ::testing::PrintToString(log.Lines);
    }
}

// Counts of cards a format asks for are held to what its page takes, and to a hard
// cap without a page; a file's count over that is logged as an error.
TEST(CardConfig, CardCountsAreHeldToThePage)
{
    // The margin counts on one side only: 15 + 90 + 5 + 90 makes 200 of 210 mm, so two cards fit,
    // while a margin on both sides would leave room for one. A card wider than its page still
    // gives 1, and a count of zero or less gives 0. Without a page size or a card size there is
    // nothing to divide, and only the cap applies. With cards of 10 mm, 21 fill the page exactly
    // and a 22nd is dropped.
    const struct {
        int32_t asked;
        float page, margin, card, sep;
        int32_t held;
    } cases[] = {
        {2, 210, 15, 90, 5, 2},        {100000, 210, 15, 90, 5, 2}, {100000, 0, 0, 90, 5, kMaxCardGridCount},
        {100000, 210, 0, 0, 0, kMaxCardGridCount}, {3, 100, 0, 200, 0, 1}, {0, 210, 0, 10, 0, 0},
        {-5, 210, 0, 10, 0, 0},        {21, 210, 0, 10, 0, 21},     {22, 210, 0, 10, 0, 21},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardGridCount(c.asked, c.page, c.margin, c.card, c.sep), c.held)
            << c.asked << " " << c.page << " " << c.card;

    LogCapture log;
    Lists lists;
    ASSERT_TRUE(lists.Read(R"(<card-config><card-formats><card-format name="Huge"><PAGE_WIDTH>210mm</PAGE_WIDTH>)"
                           R"(<PAGE_HEIGHT>297mm</PAGE_HEIGHT><CARD_WIDTH>90mm</CARD_WIDTH><CARD_HEIGHT>50mm</CARD_HEIGHT>)"
                           R"(<CARD_COLCOUNT>100000</CARD_COLCOUNT><CARD_ROWCOUNT>100000</CARD_ROWCOUNT></card-format>)"
                           R"(</card-formats><card-layouts><card-layout name="L" format="Huge"><card/></card-layout>)"
                           R"(</card-layouts></card-config>)"));
    // The line names both the count asked for and the count kept: 210 mm takes two cards of 90,
    // and 297 mm takes five of 50.
    EXPECT_TRUE(log.Has("test: card format \"Huge\": 100000 columns of cards do not fit on the sheet; it holds 2"))
        << ::testing::PrintToString(log.Lines);
    EXPECT_TRUE(log.Has("100000 rows of cards do not fit on the sheet; it holds 5"));
    TQV_CardLayout* l = lists.layouts->FindItemByName("L");
    ASSERT_NE(l, nullptr);
    const std::string sheet = l->GetCardTemplate(false);
    size_t cards = 0;
    // Moving on by one character keeps the search from finding the same tag again. The closing
    // bracket in the pattern keeps the root tag, which has an S there, out of the count.
    for (size_t at = 0; (at = sheet.find("<QV_PLACECARD>", at)) != std::string::npos; ++at)
        ++cards;
    // Two columns by five rows; the counts asked for would have made ten thousand million cards.
    EXPECT_EQ(cards, 10u);
}

// Angles at the ends of 32 bits, in every kind of object, read as the same turn in
// 0..359: writing, drawing and ungrouping round them afterwards.
TEST(CardConfig, AnglesReadAreTurnedIntoOneTurn)
{
    // 2147483647 leaves 127 after whole turns. -2147483648 leaves -128, which is 232 counted
    // forwards, and -400 leaves -40, which is 320. A number too large for 32 bits and "nan" are
    // not reduced but read as 0.
    const struct {
        const char* angle;
        int32_t want;
    } cases[] = {{"2147483647", 127}, {"-2147483648", 232}, {"-400", 320}, {"1e10", 0}, {"nan", 0}, {"90", 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // The same angle is given to the group and to each of its members, so one text tests all
        // four kinds of object.
        const std::string a = std::string(" angle=\"") + c.angle + "\"";
        const std::string text =
            "<card-objects><card-objgroup left=\"1mm\" top=\"1mm\" width=\"20mm\" height=\"20mm\"" + a + ">"
            "<text-block left=\"0mm\" top=\"0mm\" width=\"5mm\" height=\"5mm\"" + a + ">T</text-block>"
            "<image left=\"6mm\" top=\"0mm\" width=\"5mm\" height=\"5mm\" filename=\"x.png\"" + a + "/>"
            "<barcode left=\"0mm\" top=\"6mm\" width=\"5mm\" height=\"5mm\" symboltype=\"34\"" + a + "/>"
            "</card-objgroup></card-objects>";
        TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
        ASSERT_TRUE(ParseCardObjects(&canvas, text));
        ASSERT_EQ(canvas.ChildCount(), 1);
        TQV_CardObject* group = canvas.GetChild(0);
        ASSERT_EQ(group->ChildCount(), 3);
        EXPECT_EQ(group->GetAngle(), c.want);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(group->GetChild(i)->GetAngle(), c.want) << i;
        std::ostringstream s;
        // Written before ungrouping, because the group has left the canvas after that and its
        // members have taken its place.
        WriteCardObjectListXML({group}, s);
        EXPECT_TRUE(group->Ungroup());
        // With 232 the sum is 464, which is 104 after one turn. The angle is normalized before the
        // comparison, so the test does not depend on whether Ungroup stores the sum reduced.
        for (int i = 0; i < 3; ++i) // the group's turn added to each member's
            EXPECT_EQ(NormalizeAngle(canvas.GetChild(i)->GetAngle()), (2 * c.want) % 360) << i;
    }
}
