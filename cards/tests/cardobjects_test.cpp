/*
 * Checks what card objects hold and what they write: field names and captions, text properties,
 * barcodes, picture names and the markup that GetCardTemplate produces for a sheet. Most markup
 * tests build a format with SheetFormat, hand it to a TQV_CardLayout, fill its canvas and search
 * the resulting text for exact fragments. Field lists, interface language, designer, locale and
 * the guest field service are shared by the whole program, so tests that depend on captions call
 * EnglishFields first, and those that install a pointer to a local reset it.
 */
#include "cards/cardobjs.h"
#include "core/fields.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/uil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>

using namespace qv;

namespace {

struct CountingDesigner : ICardDesigner {
    int Modified = 0;
    void SetEModified(bool f) override { Modified += f ? 1 : 0; }
};

// Returns standard output and error together and drops the exit status. A tool that is not
// installed therefore shows up as the shell's message in the result, and a caller expecting an
// empty string fails.
std::string RunTool(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        // Appends by count because fread does not end the buffer with a zero; a count of 0 ends
        // the loop.
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// A 2 x 5 sheet of 90 x 50 mm cards, margins 15 and 20 mm, gaps 5 and 3 mm.
std::unique_ptr<TQV_CardFormat> SheetFormat()
{
    auto f = std::make_unique<TQV_CardFormat>(nullptr);
    f->FName = "A4 2x5";
    // Card positions follow from these: column c starts at 15 + c * 95 and row r at 20 + r * 53,
    // counted from 0. The sheet uses 200 by 282 mm and so fits A4.
    const char* fields[][2] = {{"CARD_WIDTH", "90mm"},      {"CARD_HEIGHT", "50mm"},  {"CARD_MARGIN_LEFT", "15mm"},
                               {"CARD_MARGIN_TOP", "20mm"}, {"CARD_COLSEP", "5mm"},   {"CARD_ROWSEP", "3mm"},
                               {"CARD_COLCOUNT", "2"},      {"CARD_ROWCOUNT", "5"}};
    for (auto& kv : fields)
        f->FFormatDataset->SetField(kv[0], kv[1]);
    // The caller keeps the format alive; layouts are given only the raw pointer.
    return f;
}

// The field lists with English captions.
void EnglishFields(const std::string& list)
{
    // The language comes first so that the captions are English. The lists stay in force after the
    // test, so a test wanting other fields must call this again.
    SetUILanguage("EN");
    InitCardFieldListsFrom(list);
}

} // namespace

TEST(CardFields, ListsTranslateBothWaysAndSkipDuplicates)
{
    EnglishFields("FIRSTNAME, TABLEID,FIRSTNAME,UNKNOWNFIELD");
    // Blanks around a name are trimmed, the first of two equal names keeps its place, and a name
    // without a known caption still stays in the list.
    EXPECT_EQ(CardFieldNames(), (std::vector<std::string>{"FIRSTNAME", "TABLEID", "UNKNOWNFIELD"}));
    EXPECT_EQ(CardFieldCaptions().at("firstname"), "First name"); // look-ups ignore case
    EXPECT_EQ(CardCaptionFields().at("Table number"), "TABLEID");

    // Only a closed pair around a known name is replaced. An unclosed bracket, an empty pair and
    // an unknown name pass through unchanged, brackets included, in both directions.
    const struct {
        const char* in;
        const char* out;
        bool toCaptions;
    } cases[] = {{"Dear [FIRSTNAME] [X", "Dear [First name] [X", true},
                 {"[UNKNOWNFIELD] at [TABLEID]", "[UNKNOWNFIELD] at [Table number]", true},
                 {"Table [Table number]", "Table [TABLEID]", false},
                 {"[Not a caption][]", "[Not a caption][]", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceBracketNames(c.in, c.toCaptions ? CardFieldCaptions() : CardCaptionFields()), c.out) << c.in;
}

TEST(CardText, EditingPropertiesAndDisplayText)
{
    EnglishFields("FIRSTNAME,TABLEID");
    CountingDesigner d;
    SetCardDesigner(&d);
    // The text is given with captions but stored with field names, so the stored form does not
    // depend on the language; the captions live in the display text.
    auto t = TQV_CardTextObject::CreateTextRect({1, 2, 30, 10}, "Hi [First name]", "Arial", 12, 0, 0xFF000000,
                                                taLeftJustify);
    EXPECT_EQ(t->EText(), "Hi [FIRSTNAME]");
    EXPECT_EQ(t->EDispText(), "Hi [First name]");
    EXPECT_EQ(t->FObjType, qvCardTextField);

    // Zero and negative sizes are ignored and the current size is no change, so none of the three
    // calls marks the event. Only 14 does, once.
    t->SetEFontSize(0);
    t->SetEFontSize(-3);
    t->SetEFontSize(12);
    EXPECT_EQ(t->FFontSize, 12);
    EXPECT_EQ(d.Modified, 0);
    t->SetEFontSize(14);
    EXPECT_EQ(t->FFontSize, 14);
    EXPECT_EQ(d.Modified, 1);
    t->SetEFontStyle(cfsItalic); // style and alignment leave the designer alone
    t->SetEAlignment(taCenter);
    EXPECT_EQ(d.Modified, 1);

    // A language change: new captions, the stored text stays.
    t->FDispText.clear();
    // With the display text emptied, the stored text is all that the captions can be rebuilt from.
    t->UpdateDispText();
    EXPECT_EQ(t->EDispText(), "Hi [First name]");
    EXPECT_EQ(t->EText(), "Hi [FIRSTNAME]");

    // A copy is a text field with the same values.
    TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
    t->FRotationAngle = 30;
    TQV_CardObject* copy = canvas.AddChild(t->CreateCopy(&canvas));
    // The cast shows that the copy kept its concrete type and did not shrink to a plain card
    // object.
    auto* tc = dynamic_cast<TQV_CardTextObject*>(copy);
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->EText(), "Hi [FIRSTNAME]");
    EXPECT_EQ(tc->GetAngle(), 30);
    EXPECT_EQ(tc->FFontStyle, cfsItalic);
    SetCardDesigner(nullptr);
}

TEST(CardBarcode, AnySymbolTypeIsAQRCode)
{
    for (uint8_t st : {0, 20, 34, 58, 255}) {
        TQV_CardBarcodeObject b(0, 0, 20, 20, st);
        // The cast is for the message: a uint8_t would be printed as a character.
        EXPECT_EQ(b.FSymbolType, 34) << int(st);
    }
}

TEST(CardPicture, NamesOutsideThePictureFoldersAreRefusedAndKept)
{
    // Absolute names, drive names and names that climb out are refused. "sub/../../x.png" goes
    // down one level and up two, so it ends above the folder. An accepted name resolves to a path
    // even when no such picture exists.
    const struct {
        const char* name;
        bool refused;
    } cases[] = {{"/etc/passwd", true}, {"../../secret.png", true}, {"sub/../../x.png", true},
                 {"C:\\x.png", true},   {"logo.png", false},        {"party/balloon.png", false}};
    for (const auto& c : cases) {
        TQV_CardImageObject p(0, 0, 10, 10, c.name);
        EXPECT_EQ(p.ResolvedImagePath().empty(), c.refused) << c.name;
        EXPECT_EQ(p.EImage(), nullptr) << c.name; // nothing of that name is shipped
        // The name is written as given even when it was refused, so saving a card does not lose
        // it.
        std::ostringstream s;
        p.WriteXML(s);
        EXPECT_NE(s.str().find(std::string("filename=\"") + (c.name[0] == 'C' ? "C:\\x.png" : c.name)),
                  std::string::npos)
            << s.str();
    }
}

TEST(CardTemplate, SheetGoldenUnderAGermanLocale)
{
    // A regional format with a decimal comma must not reach the markup.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    const std::string saved = old ? old : "C";
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // Both the C and the C++ locale are set, as each affects its own number formatting.
    // Constructing a locale that is not installed throws, hence the fallback; the test then checks
    // the same text without the comma.
    std::locale::global(german ? std::locale("de_DE.UTF-8") : std::locale::classic());

    auto f = SheetFormat();
    TQV_CardLayout l(nullptr);
    l.SetCardFormat(f.get());
    const std::string sheet = l.GetCardTemplate(false);
    std::setlocale(LC_ALL, saved.c_str());
    std::locale::global(std::locale::classic());

    size_t cards = 0;
    // The closing bracket in the search text keeps the outer QV_PLACECARDS tag from being counted.
    for (size_t p = sheet.find("<QV_PLACECARD>"); p != std::string::npos; p = sheet.find("<QV_PLACECARD>", p + 1))
        ++cards;
    EXPECT_EQ(cards, 10u);
    // Second column, second row: 15 + 90 + 5 = 110 and 20 + 50 + 3 = 73.
    EXPECT_NE(sheet.find("<AREA left=\"110.00mm\" top=\"73.00mm\" width=\"90.00mm\" height=\"50.00mm\">\n</AREA>\n"),
              std::string::npos)
        << sheet;
    EXPECT_EQ(sheet.find("border-width"), std::string::npos);
    EXPECT_NE(l.GetCardTemplate(true).find(" border-width=\"0.25pt\" border-color=\"GRAY050\">"), std::string::npos);
    EXPECT_EQ(sheet.rfind("<QV_PLACECARDS>\n", 0), 0u);

    // Without a format there is no sheet to lay out, and the result is empty text.
    TQV_CardLayout none(nullptr);
    EXPECT_EQ(none.GetCardTemplate(true), "");
}

TEST(CardTemplate, ObjectMarkup)
{
    EnglishFields("FIRSTNAME");
    auto f = SheetFormat();
    // A single card, so each object appears once and the card's origin is simply the margins, (15,
    // 20).
    f->FFormatDataset->SetField("CARD_COLCOUNT", "1");
    f->FFormatDataset->SetField("CARD_ROWCOUNT", "1");
    TQV_CardLayout l(nullptr);
    l.SetCardFormat(f.get());
    TQV_CardCanvas* c = l.CardCanvas();

    // Covers a caption, characters that need escaping, a line break, an empty pair and an unclosed
    // bracket. In the markup the empty pair stays and the lone bracket is dropped: "[]x[y" becomes
    // "[]xy". The alpha byte of the colour is dropped too.
    auto t = TQV_CardTextObject::CreateTextRect({5, 6, 40, 10}, "Dear [First name] & <co>\n[]x[y", "Liberation Sans",
                                                12, cfsBold | cfsUnderline, 0xFF102030, taRightJustify);
    // Turned text is placed by its far corner: 15 + 5 + 40 = 60 and 20 + 6 + 10 = 36. The second
    // text, at 540 degrees, gives 15 + 1 + 10 = 26 and 20 + 1 + 10 = 31.
    t->FRotationAngle = 180;
    c->AddChild(std::move(t));
    auto t2 = TQV_CardTextObject::CreateTextRect({1, 1, 10, 10}, "a", "Arial", 10, 0, 0xFF000000, taLeftJustify);
    t2->FRotationAngle = 540;
    c->AddChild(std::move(t2));
    // The view box rounds up, so 10.2 x 9.5 becomes 11 x 10, while the size in mm keeps its
    // decimals.
    auto p = std::make_unique<TQV_CardImageObject>(50, 5, 10.2f, 9.5f, "logo.png");
    p->FRotationAngle = 90;
    c->AddChild(std::move(p));
    c->AddChild(std::make_unique<TQV_CardBarcodeObject>(60, 20, 18, 18, 34));
    auto g = std::make_unique<TQV_CardObjectGroup>(nullptr, TQVRectF{10, 30, 20, 10});
    // Card margin, group and member add up: 15 + 10 + 1 = 26 and 20 + 30 + 2 = 52.
    g->AddChild(std::make_unique<TQV_CardBarcodeObject>(1, 2, 5, 5, 34));
    c->AddChild(std::move(g));

    const std::string m = l.GetCardTemplate(false);
    // Text at 180 degrees: anchored at its bottom-right corner (origin 15, 20).
    EXPECT_NE(m.find("<AREA left=\"60.00mm\" top=\"36.00mm\" width = \"40.00mm\" orientation=\"180\" height=\"10.00mm\" "
                     "align=\"right\">\n<BLOCK font=\"Liberation Sans\" font-size=\"12pt\" font-color=\"#102030\" >"
                     "<B><U>Dear <QV_FIELD append-space=\"true\" field-name=\"GUESTDATA.FIRSTNAME\"/> &amp; "
                     "&lt;co&gt;<BR/>[]xy</U></B></BLOCK>\n</AREA>\n"),
              std::string::npos)
        << m;
    // 540 degrees: reported as is, anchored like 180.
    EXPECT_NE(m.find("<AREA left=\"26.00mm\" top=\"31.00mm\" width = \"10.00mm\" orientation=\"540\""), std::string::npos)
        << m;
    // A picture at 90 degrees is emitted unrotated, its box in whole units.
    EXPECT_NE(m.find("<svg width=\"10.20mm\" height=\"9.50mm\" viewBox=\"0 0 11 10\" >\n<g transform=\"rotate(0)\">\n"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("<AREA left=\"75.00mm\" top=\"40.00mm\" width = \"18.00mm\" height=\"18.00mm\"><QV_BARCODE "
                     "width=\"100\" height=\"100\" />"),
              std::string::npos)
        << m;
    // A group moves its members' origin.
    EXPECT_NE(m.find("<AREA left=\"26.00mm\" top=\"52.00mm\" width = \"5.00mm\""), std::string::npos) << m;

    // The markup is well-formed XML (xlink declared by the reader of the fragment).
    std::string doc = m;
    // 15 is the length of the opening tag. Without the declaration xmllint would complain about
    // the undeclared xlink prefix.
    doc.replace(doc.find("<QV_PLACECARDS>"), 15,
                "<QV_PLACECARDS xmlns:xlink=\"http://www.w3.org/1999/xlink\">");
    // The process id keeps test programs running side by side from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("cardmarkup-" + std::to_string(::getpid()) + ".xml");
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // xmllint reads it.
    std::ofstream(path) << doc;
    EXPECT_EQ(RunTool("xmllint --noout " + path.string()), "");
    std::filesystem::remove(path);
}

TEST(CardTemplate, TranslatedTextFieldsAskForTranslation)
{
    // The guest fields as the event describes them: SALUTATION is a translated text.
    struct Fields : IGuestDatasetFields {
        TFieldItem salutation, firstname;
        Fields()
        {
            salutation.SetDatatype(TQVDatatype::qvStringTranslate);
            firstname.SetDatatype(TQVDatatype::qvString);
        }
        // Hands out pointers to members, valid only while this object lives; an unknown name gives
        // null.
        const TFieldItem* GetField(const std::string& n) const override
        {
            return n == "SALUTATION" ? &salutation : n == "FIRSTNAME" ? &firstname : nullptr;
        }
    } fields;
    CoreServices().GuestDatasetFields = &fields;
    TQV_CardCanvas c(nullptr, {0, 0, 90, 50});
    c.AddChild(TQV_CardTextObject::CreateTextRect({0, 0, 50, 10}, "Dear [SALUTATION] [FIRSTNAME]", "Arial", 10, 0,
                                                  0xFF000000, taLeftJustify));
    std::ostringstream s;
    // Writes straight from the canvas at origin (0, 0); no layout or format is needed.
    c.WriteCardTemplate(s, {0, 0});
    // Cleared before the checks because fields is a local and later tests would otherwise reach a
    // dead object.
    CoreServices().GuestDatasetFields = nullptr;
    EXPECT_NE(s.str().find("Dear <QV_FIELD append-space=\"true\" field-name=\"GUESTDATA.SALUTATION\" "
                           "translate=\"true\"/> <QV_FIELD append-space=\"true\" field-name=\"GUESTDATA.FIRSTNAME\"/>"
                           "</BLOCK>"),
              std::string::npos)
        << s.str();
}
