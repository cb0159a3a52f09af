// Card objects drawn through the Qt graphics factory: the QR preview decoded by
// zbarimg, a text block sized to its text, a card drawn to a PNG.

#include "cards/cardconfig.h"
#include "cards/cardobjs.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qv;

namespace {

// Qt allows one application object per process and keeps references to argc and argv, so all of
// them are static: built on the first call, shared by every test and alive until the program ends.
QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "cards_barcode_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication a(argc, argv);
    return a;
}

// Returns what the command prints on standard output. Its errors are discarded and its exit status
// is not looked at, so a tool that is not installed gives an empty string and the caller's
// comparison fails.
std::string RunTool(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Pictures and markup go to the folder in QV_BINARY_DIR, or to the current one when that is not
// set, and stay there after the run to be looked at.
std::string OutPath(const std::string& name)
{
    const char* dir = std::getenv("QV_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

class CardDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application has to exist before anything is drawn, because Qt's fonts depend on it.
        app();
        InitGraphicsFactory();
        InitDrawingObjects();
    }
};

} // namespace

TEST_F(CardDrawing, QRPreviewDecodesToTheSampleAddress)
{
    TQV_CardBarcodeObject b(0, 0, 20, 20, 7);
    ASSERT_NE(b.EImage(), nullptr);
    EXPECT_GE(b.EImage()->GetWidth(), 100u);
    const std::string png = OutPath("cards_qr_preview.png");
    ASSERT_TRUE(b.EImage()->SaveToFile(png, TQVImageFormat::qvifPng, 100));
    std::string decoded = RunTool("zbarimg --raw -q " + png);
    // zbarimg ends its output with a line break, which is not part of the code's content.
    while (!decoded.empty() && (decoded.back() == '\n' || decoded.back() == '\r'))
        decoded.pop_back();
    EXPECT_EQ(decoded, CardBarcodeSampleAddress());
    EXPECT_NE(decoded.find("/QVDB/ticketinfo?event=00000000-0000-0000-0000-000000000000&guest="), std::string::npos);

    // A copy renders its own preview.
    TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
    TQV_CardObject* c = canvas.AddChild(b.CreateCopy(&canvas));
    auto* bc = dynamic_cast<TQV_CardBarcodeObject*>(c);
    ASSERT_NE(bc, nullptr);
    EXPECT_NE(bc->EImage(), nullptr);
    // Two different pointers show that the copy does not share the picture of its source, so
    // either object can go first.
    EXPECT_NE(bc->EImage(), b.EImage());
}

TEST_F(CardDrawing, CreateTextMeasuresWholeMillimetres)
{
    SetUILanguage("EN");
    InitCardFieldListsFrom("FIRSTNAME");
    auto t = TQV_CardTextObject::CreateText(3, 4, "Welcome", "Arial", 12, 0, 0xFF000000, taLeftJustify);
    EXPECT_EQ(t->FObjType, qvCardText);
    // A value equal to its own floor has no fraction, which is how whole millimetres are checked
    // without fixing a size that depends on the installed font.
    EXPECT_EQ(t->FRect.Width, std::floor(t->FRect.Width));
    EXPECT_EQ(t->FRect.Height, std::floor(t->FRect.Height));
    // "Welcome" in 12 pt is about 19 x 5 mm, plus one.
    EXPECT_GT(t->FRect.Width, 12);
    EXPECT_LT(t->FRect.Width, 30);
    EXPECT_GT(t->FRect.Height, 3);
    EXPECT_LT(t->FRect.Height, 10);
    EXPECT_FLOAT_EQ(t->FRect.X, 3);
}

TEST_F(CardDrawing, CardDrawnWithItsObjects)
{
    SetUILanguage("EN");
    InitCardFieldListsFrom("FIRSTNAME");
    TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
    canvas.AddChild(TQV_CardTextObject::CreateTextRect({5, 5, 60, 12}, "Dear [First name]", "Arial", 20, cfsBold,
                                                       0xFF000080, taLeftJustify));
    TQV_CardObject* qr = canvas.AddChild(std::make_unique<TQV_CardBarcodeObject>(60, 20, 25, 25, 34));
    qr->SetSelected(true);
    // Twice the screen size, so that the code keeps modules of whole pixels.
    auto bmp = GetGraphicsFactory()->CreateBitmap(720, 420, 0);
    auto cvs = GetGraphicsFactory()->CreateCanvasFromImage(bmp);
    cvs->Clear(0xFFC0C0C0);
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
    cvs->SetPageScale(2);
    canvas.DrawGPObject(cvs, 0, 0, true);
    // The canvas is released before the bitmap is saved, so that nothing is still painting on it.
    cvs.reset();
    const std::string png = OutPath("cards_card_drawn.png");
    ASSERT_TRUE(bmp->SaveToFile(png, TQVImageFormat::qvifPng, 100));
    // The code on the drawn card still decodes.
    EXPECT_NE(RunTool("zbarimg --raw -q " + png).find("/QVDB/ticketinfo"), std::string::npos);
}

TEST_F(CardDrawing, ShippedCardsReadAndGiveValidMarkup)
{
    const std::string data = std::getenv("QV_DATA_DIR");
    TCardConfig cards;
    // No user folder is given and the service flag is false, so the names expected below are those
    // of the shipped cards.
    cards.ScanForCards(data + "/cards", "", false, nullptr);
    EXPECT_EQ(cards.AvailableCardFormats(), "A4 2 x 5 (90 x 50 mm),A4 tent cards (105 x 148 mm),A4 ticket sheet (3 x 3)");
    EXPECT_EQ(cards.AvailableCardLayouts(), "Name card,Tent card,Ticket");
    ASSERT_NE(cards.GetDefaultCardFormat(), nullptr);
    EXPECT_EQ(cards.GetDefaultCardFormat()->Name(), "A4 2 x 5 (90 x 50 mm)");

    for (TQV_CardLayout* l : cards.FCardLayouts->LayoutList()) {
        SCOPED_TRACE(l->Name());
        ASSERT_NE(l->CardFormat(), nullptr);
        EXPECT_FALSE(l->IsUserDef());
        // Pictures load from the shipped clipart; the barcode has its preview.
        TQV_CardObjectList all;
        l->CardCanvas()->SelectObjects({qvCardImage, qvCardBarcode}, all);
        for (TQV_CardObject* o : all) {
            if (auto* p = dynamic_cast<TQV_CardImageObject*>(o))
                EXPECT_NE(p->EImage(), nullptr) << p->FImageName;
            if (auto* b = dynamic_cast<TQV_CardBarcodeObject*>(o))
                EXPECT_NE(b->EImage(), nullptr);
        }
        std::string markup = l->GetCardTemplate(true);
        // The markup uses the xlink prefix without declaring it, which xmllint would report, so
        // the declaration is put into the root tag. 15 is the length of "<QV_PLACECARDS>"; if the
        // tag were not found, replace would throw.
        markup.replace(markup.find("<QV_PLACECARDS>"), 15,
                       "<QV_PLACECARDS xmlns:xlink=\"http://www.w3.org/1999/xlink\">");
        const std::string path = OutPath("cards_shipped_markup.xml");
        std::ofstream(path) << markup;
        // The shell runs echo only when xmllint succeeds, so "valid" stands for its exit status,
        // which RunTool does not return.
        EXPECT_EQ(RunTool("xmllint --noout " + path + " && echo valid"), "valid\n");
    }

    // The ticket's picture as the engine gets it: an SVG fragment rsvg-convert can draw.
    std::string m = cards.FCardLayouts->FindItemByName("Ticket")->GetCardTemplate(false);
    const size_t a = m.find("<svg "), b = m.find("</svg>", a);
    ASSERT_NE(a, std::string::npos);
    // The 6 takes in the closing "</svg>" itself, so the cut is a complete element.
    std::string svg = m.substr(a, b + 6 - a);
    // The first five characters, "<svg ", are swapped for a tag with both namespaces, which a
    // drawing needs once it is a file of its own.
    svg.replace(0, 5, "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ");
    // rsvg-convert loads pictures only beside the drawing: the picture goes there.
    const size_t h = svg.find("EXT:");
    const size_t e = svg.find('"', h);
    // The path runs from behind the four characters of "EXT:" to the closing quote.
    const std::filesystem::path picture = svg.substr(h + 4, e - h - 4);
    std::filesystem::copy_file(picture, OutPath(picture.filename().string()),
                               std::filesystem::copy_options::overwrite_existing);
    // Prefix and path together give way to the bare file name, which now lies in the same folder
    // as the drawing.
    svg.replace(h, e - h, picture.filename().string());
    const std::string svgPath = OutPath("cards_ticket_picture.svg");
    const std::string pngPath = OutPath("cards_ticket_picture.png");
    std::ofstream(svgPath) << svg;
    // A picture left by an earlier run would otherwise let the test pass although the tool had
    // drawn nothing.
    std::filesystem::remove(pngPath);
    RunTool("rsvg-convert -w 180 -h 180 -o " + pngPath + " " + svgPath);
    QImage png(QString::fromStdString(pngPath));
    ASSERT_FALSE(png.isNull());
    // The star's blue disc fills the middle.
    const QColor mid = png.pixelColor(90, 20);
    // White fails the limit on red, and black or an empty pixel fails the limit on blue.
    EXPECT_LT(mid.red(), 80);
    EXPECT_GT(mid.blue(), 90);
}
