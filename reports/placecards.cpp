// Place-card sheets and the guests' QR codes in reports.

#include "core/dataset.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/odata.h"
#include "core/paths.h"
#include "core/texts.h"
#include "event/eventdata.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "model/seats.h"
#include "platform/mustache.h"
#include "reports/reportcmds.h"
#include "reports/reports.h"
#include "reports/reporttables.h"

#include <zint.h>

#include <cstdio>

namespace qv {

// Prints guests' place cards sheet by sheet and draws a guest's QR code as SVG. ExecuteCardCommand
// takes the report commands: PLACECARDS selects and sorts guests, picks a layout and prints cards
// through ExecuteNextCard, while QV_BARCODE prints a code for the guest whose card is being
// printed. The two meet in the document's run state, where PrintPlaceCards sets
// FCurrentContextGuest before each guest's cards and PrintBarcodeCommand reads it. A layout counts
// positions on its sheet in FCardIndex, and the document counts sheets in FCardSheet, so every
// page break made here must raise that count too.
TPlaceCardLayout::~TPlaceCardLayout() = default;

// Takes ownership of the card. The limit is tested before the insert, so a layout can hold exactly
// kMaxCards, and the next card throws and is destroyed with its pointer.
void AddPlaceCard(TPlaceCardLayout& layout, std::unique_ptr<TQV_DocCommand> card)
{
    if (layout.FCards.size() >= TQV_Document::kMaxCards)
        throw EReportTemplateError("a place-card sheet holds more than " + std::to_string(TQV_Document::kMaxCards) +
                                   " cards");
    layout.FCards.push_back(std::move(card));
}

std::unique_ptr<TPlaceCardLayout> TPlaceCardLayout::CreateFromMarkup(TQV_Document* owner, const std::string& markup,
                                                                     const std::string& source)
{
    auto layout = std::make_unique<TPlaceCardLayout>(owner);
    ParseReportText(owner, markup, source, nullptr, layout.get());
    // Minus one means that nothing is printed yet: ExecuteNextCard raises the index first, so the
    // first call lands on card 0 without a page break.
    layout->FCardIndex = -1;
    return layout;
}

std::unique_ptr<TPlaceCardLayout> TPlaceCardLayout::CreateFromXml(TQV_Document* owner, const std::string& fileName)
{
    return CreateFromMarkup(owner, ReadTemplateFile(fileName), fileName);
}

std::unique_ptr<TPlaceCardLayout> TPlaceCardLayout::CreateDefault(TQV_Document* owner)
{
    return CreateFromXml(owner, GetTemplatePath("default_cards.xml"));
}

// Prints the next card position and starts a new sheet when the current one is full. With 8 cards,
// the call that raises the index from 7 to 8 prints a page break, counts a sheet and prints card
// 0. A layout without cards returns before the index moves, which also keeps the lookup below
// within range.
void TPlaceCardLayout::ExecuteNextCard(uint32_t h)
{
    if (FCards.empty())
        return;
    ++FCardIndex;
    if (FCardIndex >= static_cast<int>(FCards.size())) {
        FOwner->Output().StartElement(h, "PAGEBREAK");
        FOwner->Output().EndElement(h, "PAGEBREAK");
        ++FOwner->FCardSheet;
        FCardIndex = 0;
    }
    FCards[static_cast<size_t>(FCardIndex)]->Execute(h);
}

// Breaks the page only when the index is above 0, so a sheet with just card 0 printed does not
// count as started here. A caller that needs a break in that case must raise the index first, as
// PrintPlaceCards does.
void TPlaceCardLayout::NewPage(uint32_t h)
{
    if (FCardIndex > 0) {
        FOwner->Output().StartElement(h, "PAGEBREAK");
        FOwner->Output().EndElement(h, "PAGEBREAK");
        TQVLogger::Log("PAGEBREAK printed");
        ++FOwner->FCardSheet;
        FCardIndex = 0;
    }
}

namespace {

// Without a name the default layout is used, and drawFrame has no effect. A named layout comes
// from the CardMarkup service, which may not be installed. An unknown name or empty markup gives a
// layout without cards, so the run goes on and those guests print nothing.
std::unique_ptr<TPlaceCardLayout> MakeLayout(TQV_DocCommand& cmd, const std::string& name, bool drawFrame)
{
    TQV_Document* doc = cmd.FDocument;
    if (name.empty())
        return TPlaceCardLayout::CreateDefault(doc);
    std::string markup;
    const bool found = ReportCardServices().CardMarkup && ReportCardServices().CardMarkup(name, drawFrame, markup);
    if (!found)
        TQVLogger::Log("Report: the card layout \"" + name + "\" is unknown; its guests get no cards");
    auto layout = markup.empty() ? std::make_unique<TPlaceCardLayout>(doc)
                                 : TPlaceCardLayout::CreateFromMarkup(doc, markup, "card layout " + name);
    layout->FName = name;
    return layout;
}

} // namespace

void PrintPlaceCards(TQV_DocCommand& cmd, TGuestReport& table, uint32_t h)
{
    TQV_Document& doc = *cmd.FDocument;
    std::vector<TQV_Guest*> guests = SelectGuests(table, doc.FRun.FCurrentContextObject, true);
    // Set before the attributes below are evaluated, so it already holds the number of selected
    // guests at that point.
    doc.SetField("LOCAL.SELCOUNT", std::to_string(guests.size()));
    // Text that is not a number counts as 1. Zero or a negative number leaves the card loop below
    // without a pass, so no guest gets a card.
    int64_t perGuest = TextToIntDef(cmd.Eval("cards-per-guest"), 1);
    if (perGuest > TQV_Document::kMaxCards)
        doc.Fail(cmd, "more than " + std::to_string(TQV_Document::kMaxCards) + " cards per guest");
    const bool drawFrame = TextToBool(cmd.Eval("drawframe"), false);
    const std::string tableLayoutField = cmd.Eval("table-cardlayout");
    const std::string layoutName = cmd.Eval("layout");
    SortGuests(guests, table.FSortedBy);

    std::unique_ptr<TPlaceCardLayout> layout;
    // Without a table-cardlayout field one layout serves the whole run, so cards of different
    // tables follow each other on the same sheet.
    if (tableLayoutField.empty())
        layout = MakeLayout(cmd, layoutName, drawFrame);
    for (TQV_Guest* g : guests) {
        if (!tableLayoutField.empty()) {
            std::string name;
            // The layout name is looked for on the seat, then on its outer table, and last in the
            // command's layout attribute. A guest without a seat goes straight to the attribute.
            if (TQV_Object* seat = g->GetSeat()) {
                name = TQV_Object::GetMetaDataField(seat, tableLayoutField);
                if (name.empty())
                    if (TQV_Object* t = TQV_Object::GetOuterTable(seat))
                        name = TQV_Object::GetMetaDataField(t, tableLayoutField);
            }
            if (name.empty())
                name = layoutName;
            // Only neighbouring guests share a layout. If the sorted guests ask for A, A, B, A,
            // three layouts are made and the last guest starts a fresh sheet.
            if (!layout || layout->FName != name) {
                if (layout && layout->FCardIndex >= 0) {
                    // The old layout must end its sheet, because the new one starts at card 0
                    // without a break. Setting the index to the card count makes NewPage act even
                    // if only card 0 was printed; an index of -1 means nothing was printed and no
                    // break is due.
                    layout->FCardIndex = static_cast<int>(layout->FCards.size());
                    layout->NewPage(h);
                }
                layout = MakeLayout(cmd, name, drawFrame);
                // MakeLayout does not set the name on the default layout, and the comparison for
                // the next guest relies on it.
                layout->FName = name;
            }
        }
        doc.FRun.FCurrentContextGuest = g;
        for (int64_t i = 0; i < perGuest; ++i) {
            doc.CountStep(cmd);
            layout->ExecuteNextCard(h);
            // Noted after printing, since ExecuteNextCard may have moved to a new sheet. Each card
            // adds an entry, so three cards per guest give three entries.
            doc.GuestSheets.emplace_back(g, doc.FCardSheet);
        }
        doc.FRun.FCurrentContextGuest = nullptr;
    }
}

// Fills the template with the guest's database fields, under lower-case names, and with the ids of
// guest, event and seat. Event values are added only while an event is open, and seat values only
// for a seated guest.
std::string GetBarcodeData(TQV_Document& doc, TQV_Guest& guest, const TMustacheTemplate& templ)
{
    TMustacheContext data;
    std::unique_ptr<TGenericDataSet> db;
    guest.GetDBData(db);
    if (db)
        for (const std::string& f : db->GetFieldList())
            data.Add(LowerText(f), db->GetField(f));
    data.Add("guestid", GUIDToRESTString(guest.GetGUID()));
    if (IQVEvent* e = OpenEvent())
        data.Add("eventid", GUIDToRESTString(e->GetEGUID()));
    if (TQV_Object* seat = guest.GetSeat()) {
        data.Add("seatid", GUIDToRESTString(seat->GetUniqueID()));
        data.Add("tableid", seat->GetFieldValue("TABLEID"));
        data.Add("seatnumber", seat->GetFieldValue("SEATNUMBER"));
    }
    (void)doc;
    return templ.Render(data);
}

// Returns the QR code as SVG of the given size. The viewBox uses zint's own units, so the drawing
// scales; by SVG's default rule a 300 by 200 request keeps the code square, 200 high and centred.
std::string BarcodeSvg(const std::string& content, int width, int height)
{
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        throw EReportTemplateError("the barcode component is not available");
    // Frees the symbol on every way out, including the throws below. The vector drawing belongs to
    // the symbol, so the text must be complete before this guard ends.
    struct TFree {
        zint_symbol* S;
        ~TFree() { ZBarcode_Delete(S); }
    } guard{symbol};
    symbol->symbology = BARCODE_QRCODE;
    symbol->option_1 = 2; // level M
    symbol->input_mode = UNICODE_MODE;
    // Every code's text in UTF-8, marked so: unmarked, the code holds Latin-1 for names that
    // fit it and UTF-8 for the others, and readers cannot tell which.
    symbol->eci = 26;
    // The white margin a reader needs around the code: without it a card's border line
    // touching the code keeps it from being read.
    symbol->output_options |= BARCODE_QUIET_ZONES;
    const int rc = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(content.data()),
                                   static_cast<int>(content.size()));
    // Results below ZINT_ERROR are warnings, for which zint has still made a symbol, so they pass.
    if (rc >= ZINT_ERROR)
        throw EReportTemplateError(std::string("the QR code cannot be made: ") + symbol->errtxt);
    if (ZBarcode_Buffer_Vector(symbol, 0) >= ZINT_ERROR || !symbol->vector)
        throw EReportTemplateError(std::string("the QR code cannot be drawn: ") + symbol->errtxt);
    const zint_vector* v = symbol->vector;
    // Markup numbers: the user's locale would write "21,5".
    const auto n = [](float f) { return NumberToText(static_cast<double>(f)); };
    const std::string w = n(v->width), hgt = n(v->height);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height) + "\" viewBox=\"0 0 " + w + " " + hgt + "\"><rect x=\"0\" y=\"0\" width=\"" + w +
                      "\" height=\"" + hgt + "\" fill=\"white\"/><path fill=\"black\" d=\"";
    // Each rectangle becomes a closed subpath of one path: x 2, y 3, width 4, height 1 gives M2
    // 3h4v1h-4Z.
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next)
        svg += "M" + n(r->x) + " " + n(r->y) + "h" + n(r->width) + "v" + n(r->height) + "h" + n(-r->width) + "Z";
    svg += "\"/></svg>";
    return svg;
}

void PrintBarcodeCommand(TQV_DocCommand& cmd, uint32_t h)
{
    TQV_Document& doc = *cmd.FDocument;
    // Built once per document and reused for every guest, so later changes to the report field do
    // not reach it.
    if (!doc.FBarcodeDataTemplate)
        doc.FBarcodeDataTemplate =
            std::make_unique<TMustacheTemplate>(doc.Evaluate("@REPORTDATA.TCK_BARCODE_DATA", &cmd));
    TQV_Guest* guest = doc.FRun.FCurrentContextGuest;
    // Outside a guest's cards there is nobody to encode, so nothing is printed.
    if (!guest)
        return;
    const std::string content = GetBarcodeData(doc, *guest, *doc.FBarcodeDataTemplate);
    if (content.empty())
        return;
    const int height = TextToIntDef(cmd.Attr("height"), 300);
    const int width = TextToIntDef(cmd.Attr("width"), 300);
    std::string svg;
    try {
        svg = BarcodeSvg(content, width, height);
    } catch (const EReportTemplateError& e) {
        // No partial code; the guest is named so that a ticket run does not count it.
        doc.FailedGuests.push_back(guest);
        TQVLogger::Log("Report: no barcode for guest " + guest->GetGuestName() + ": " + e.what());
        return;
    }
    doc.Output().PrintXml(h, "<BLOCK>" + svg + "</BLOCK>");
}

// Returns true when the command was one of the two handled here, and false so that the caller can
// try elsewhere.
bool ExecuteCardCommand(TQV_DocCommand& cmd, uint32_t h)
{
    TQV_Document& doc = *cmd.FDocument;
    if (cmd.Is("PLACECARDS")) {
        TGuestReport t(&doc);
        t.ApplyAttributes(cmd);
        TGuestReport* saved = doc.FRun.FCurrentGuestReport;
        // The report table lives on this stack frame, so the old pointer must come back on both
        // the normal and the throwing path. The child commands run before PrintPlaceCards reads
        // the table, so what they set on it counts for the selection.
        doc.FRun.FCurrentGuestReport = &t;
        try {
            for (const auto& child : cmd.FCommandList)
                child->Execute(h);
            PrintPlaceCards(cmd, t, h);
        } catch (...) {
            doc.FRun.FCurrentGuestReport = saved;
            doc.FRun.FCurrentContextGuest = nullptr;
            throw;
        }
        doc.FRun.FCurrentGuestReport = saved;
        return true;
    }
    if (cmd.Is("QV_BARCODE")) {
        PrintBarcodeCommand(cmd, h);
        return true;
    }
    return false;
}

} // namespace qv
