/*
 * Prints a room plan on paper or into a PDF, fitted on one sheet or tiled over several, and runs
 * the settings dialog with its live preview. The dialog edits a record of ROOMPRT_ text fields;
 * ReadPrintSettings turns that record into typed values in millimetres, from which the print
 * functions and the preview derive the same scale and tile grid. The host supplies the printer,
 * whose page layout decides the sheet sizes, and the system data that keeps the settings between
 * runs. The printer must therefore be oriented before the dialog opens, and the record read again
 * once it has closed. Modal dialogs can outlive the view, so the commands check it again after
 * them.
 */
#include "roomview/roomprint.h"

#include "core/dataset.h"
#include "core/format.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/guestlabels.h"
#include "model/modelutils.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "roomview/qvview.h"
#include "ui/controls/commondialogs.h"
#include "ui/gdiplus.h"
#include "ui/uiutils.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace fs = std::filesystem;

namespace {

// Null means that RoomPrintHost falls back to its built-in host. Nothing here deletes the
// registered host.
IQVRoomPrintHost* gRoomPrintHost = nullptr;

// The main window's answers for a program that registered none.
class RoomPrintDefaultHost : public IQVRoomPrintHost {
public:
    TGenericDataSet& SystemData() override { return FSystem; }
    TGenericDataSet& LocalData() override { return FLocal; }
    QPrinter& Printer() override
    {
        // Made on first use and then kept, so the printer and paper chosen in the setup dialog
        // still hold for the preview and the job.
        if (!FPrinter)
            FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        return *FPrinter;
    }
    bool PrinterSetup(QPrinter& printer) override
    {
        TQVPrintDialog dlg(&printer, QApplication::activeWindow());
        return dlg.exec() == QDialog::Accepted;
    }
    bool SaveDialog(const std::string& filter, const std::string& defaultExt, const std::string& startDir,
                    std::string& fileName) override
    {
        // "Text|pattern|Text|pattern": Qt names its filters by the texts only.
        QStringList names;
        const std::vector<std::string> parts = DelimitedTextToList(filter, '|', '\0');
        // SaveRoomPDF's "PDF File (pdf) (*.pdf)|*.pdf" splits into two parts: index 0 is taken and
        // the pattern at index 1 skipped, since Qt reads the pattern from the brackets in the
        // text.
        for (size_t i = 0; i < parts.size(); i += 2)
            names << QString::fromStdString(parts[i]);
        QFileDialog dlg(QApplication::activeWindow(), {}, QString::fromStdString(startDir));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilters(names);
        // A name typed without an extension gets this one, so "plan" becomes "plan.pdf".
        dlg.setDefaultSuffix(QString::fromStdString(defaultExt));
        // Cancelling leaves the caller's fileName as it was.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        fileName = dlg.selectedFiles().first().toStdString();
        return true;
    }
    void ShowError(const std::string& promptId, const std::string& arg) override { PromptError(promptId, {arg}); }

private:
    TGenericDataSet FSystem, FLocal;
    std::unique_ptr<QPrinter> FPrinter;
};

// The dialog's own fields: they describe this dialog only and are never remembered.
bool IsDialogOnlyField(const std::string& name)
{
    for (const char* f : {"ROOMPRT_QVVIEW", "ROOMPRT_PREVIEW", "ROOMPRT_PAGESREQUIRED", "ROOMPRT_PRINTER"})
        if (SameAsciiNoCase(name, f))
            return true;
    return false;
}

// The choice that stands for no area. It is stored in ROOMPRT_PRINTAREA_SEL like an area's name,
// and a lookup that yields null makes the drawing code take the whole room.
std::string WholeRoomText() { return GetUILText("UI_LABELS", "PRINTAREA_ROOM", "PRINTAREA_ROOM"); }

// Any other text, an empty field included, means a single sheet.
bool IsTiledType(const std::string& type) { return SameAsciiNoCase(type, "Tiled"); }

TPrintMargins ReadMargins(const TGenericDataSet& s)
{
    // The values fill TPrintMargins by position, so the order left, top, right, bottom has to
    // match its declaration.
    return {double(PrintLengthTextToMM(s.GetField("ROOMPRT_MARGIN_LEFT"))),
            double(PrintLengthTextToMM(s.GetField("ROOMPRT_MARGIN_TOP"))),
            double(PrintLengthTextToMM(s.GetField("ROOMPRT_MARGIN_RIGHT"))),
            double(PrintLengthTextToMM(s.GetField("ROOMPRT_MARGIN_BOTTOM")))};
}

TPrintAreaItem* FindPrintArea(TQV_Group& room, const std::string& name)
{
    // Null when the room has no areas; callers take null as the whole room, not as an error.
    TPrintAreas* areas = room.GetPrintAreas();
    return areas && areas->Count() > 0 ? areas->GetByName(name) : nullptr;
}

TViewOptions ReadPrintOptions(const TGenericDataSet& s, TViewOptions display)
{
    // The screen's options are the starting point. CUSTOM drops them all, so with nothing but
    // ROOMPRT_SEATNUMBERS at "1" the result is voSeatNumbers alone, whatever the screen shows.
    TViewOptions vo = display;
    if (SameAsciiNoCase(s.GetField("ROOMPRT_DISPLAY"), "CUSTOM")) {
        vo = {};
        // Exactly "1" counts as on; an empty or missing field is off.
        const auto on = [&s](const char* f) { return s.GetField(f) == "1"; };
        if (on("ROOMPRT_SEAT")) {
            // The formats exclude one another, so at most one seat option goes in. An unknown
            // format adds none.
            const std::string f = s.GetField("ROOMPRT_SEATFORMAT");
            if (SameAsciiNoCase(f, "GUESTROLE1"))
                vo.Include(voGuestRole1);
            else if (SameAsciiNoCase(f, "GUESTROLE3"))
                vo.Include(voGuestRole3);
            else if (SameAsciiNoCase(f, "SEATOCCUPANCY"))
                vo.Include(voSeatOccupied);
        }
        if (on("ROOMPRT_GUESTNAMES")) {
            const std::string f = s.GetField("ROOMPRT_GUESTNAMEFORMAT");
            if (SameAsciiNoCase(f, "guestnames_firstlast"))
                vo.Include(voGuestLabelsFull);
            else if (SameAsciiNoCase(f, "guestnames_last"))
                vo.Include(voGuestLabelsLast);
            else if (SameAsciiNoCase(f, "guestnames_first"))
                vo.Include(voGuestLabelsFirst);
            else if (SameAsciiNoCase(f, "guestnames_custom"))
                vo.Include(voGuestLabelsCustom);
        }
        const std::pair<const char*, TViewOption> flags[] = {
            {"ROOMPRT_TABLENAMES", voTableLabels},       {"ROOMPRT_SEATNUMBERS", voSeatNumbers},
            {"ROOMPRT_MENUS", voMenus},                  {"ROOMPRT_GUESTSTATE", voGuestStates},
            {"ROOMPRT_POSGUESTLINKS", voPosGuestLinks},  {"ROOMPRT_NEGGUESTLINKS", voNegGuestLinks},
            {"ROOMPRT_DISTANCE", voDistanceCircle},      {"ROOMPRT_INFOLABELS", voInfoLabels}};
        for (const auto& [field, option] : flags)
            if (on(field))
                vo.Include(option);
    }
    // Outside the CUSTOM branch, so it applies to the screen's options too. It can only add: a
    // display that already has high contrast keeps it.
    if (s.GetFieldAsBoolean("ROOMPRT_HIGHCONTRAST", false))
        vo.Include(voHighContrast);
    return vo;
}

// Sets the view mode objects draw by for as long as it lives.
class RoomPrintModeScope {
public:
    // The old mode is read in the initializer, before the body replaces it. The mode is shared by
    // everything that paints, so the destructor puts it back on early returns and exceptions as
    // well.
    explicit RoomPrintModeScope(TViewmode mode) : FOld(GetPaintViewMode()) { SetPaintViewMode(mode); }
    ~RoomPrintModeScope() { SetPaintViewMode(FOld); }
    // A copy would restore the old mode a second time, possibly after someone else has set a new
    // one.
    RoomPrintModeScope(const RoomPrintModeScope&) = delete;
    RoomPrintModeScope& operator=(const RoomPrintModeScope&) = delete;

private:
    TViewmode FOld;
};

void EnsureDrawingObjects()
{
    // GridPen serves as the sign that InitDrawingObjects has run. The print functions and the
    // preview call this before they touch the shared pens, brushes and fonts.
    if (!GridPen)
        InitDrawingObjects();
}

// The room at the canvas's current origin and scale: an area moves to the origin and
// clips what lies outside it.
void DrawRoomOn(const IQVCanvasPtr& cvs, TQV_Group& room, const TPrintAreaItem* area, TViewOptions vo,
                bool infoLabels, const TQVRect* visible = nullptr)
{
    if (area) {
        // With an area at (200, 100) the room point (200, 100) lands on the origin. The clip
        // follows the shift and is given in room coordinates, so it needs no conversion.
        cvs->TranslateTransform(float(-area->FAreaRect.X), float(-area->FAreaRect.Y));
        cvs->SetClip(area->FAreaRect);
    }
    // The order is the stacking: room, then info labels, then the guest overlay on top.
    room.DrawGPObject(cvs, 0, 0, vo, dsPrinting, visible);
    if (infoLabels && vo.Contains(voInfoLabels))
        room.DrawInfoLabels(cvs, 0, 0);
    DrawGuestOverlay(room, cvs, 0, 0, vo, visible);
    // Only the clip is undone here. The area's shift stays on the canvas, so a caller that draws
    // on must Save before and Restore after.
    if (area)
        cvs->ResetClip();
}

// One sheet's scale: the extent fitted between the margins.
double SingleSheetScale(const TSheetMetrics& sh, const TPrintMargins& m, TQV_Group& room, const TPrintAreaItem* area)
{
    double w = room.GetWidth(), h = room.GetHeight();
    if (area) {
        // An empty area or room would lead to a division by zero below, so it gets a neutral
        // scale.
        if (area->FAreaRect.Width < 1 || area->FAreaRect.Height < 1)
            return 1.0;
        w = area->FAreaRect.Width;
        h = area->FAreaRect.Height;
    } else if (w == 0 || h == 0) {
        return 1.0;
    }
    // Millimetres of paper per room unit; the smaller ratio makes both directions fit. A 1000 x
    // 800 room on 210 x 297 paper with margins of 10 gives min(190/1000, 277/800) = 0.19 and
    // prints 190 x 152 mm. Small rooms are enlarged the same way.
    return std::min((sh.PW - m.Left - m.Right) / w, (sh.PH - m.Top - m.Bottom) / h);
}

// The scissors: U+2702 of a font every system here has.
IQVFontPtr ScissorsFont()
{
    return GetGraphicsFactory()->CreateFont("DejaVu Sans", 10, FontStyle::Regular, TQVGraphicsUnit::qvGuPoint);
}
const char* const kScissors = "\u2702";

struct RoomPrintMarkTexts {
    std::string HCut, VCut, HAlign, VAlign;
};

RoomPrintMarkTexts MarkTexts()
{
    // The texts fill HCut, VCut, HAlign and VAlign by position. DrawSheetMarks passes three
    // numbers to each: this page, the total and the neighbour's page. A translation has to take
    // them in that order.
    return {GetUILText("UI_LABELS", "ROOMPRT_HCUTMARK_INSTRUCTIONS",
                       "This is page %d of %d pages. Cut here along the dash-dotted line and place below page %d."),
            GetUILText("UI_LABELS", "ROOMPRT_VCUTMARK_INSTRUCTIONS",
                       "This is page %d of %d pages. Cut here along the dash-dotted line and place right of page %d."),
            GetUILText("UI_LABELS", "ROOMPRT_HALIGNMARK_INSTRUCTIONS",
                       "This is page %d of %d pages. Place page %d about two millimeters above the dotted line."),
            GetUILText("UI_LABELS", "ROOMPRT_VALIGNMARK_INSTRUCTIONS",
                       "This is page %d of %d pages. Place page %d about two millimeters left of the dotted line.")};
}

void DrawSheetMarks(const IQVCanvasPtr& cvs, const TSheetMetrics& sh, const TTileSheet& t, int64_t total,
                    int32_t o, const RoomPrintMarkTexts& texts, const IQVFontPtr& scissors)
{
    // Works in millimetres from the corner of the printable area. The caller must have undone the
    // room's shift and scale first, or the marks would be scaled with the room.
    const float lw = float(modelutils::Round(sh.pw)), lh = float(modelutils::Round(sh.ph));
    const float pw = float(sh.pw), ph = float(sh.ph), fo = float(o);
    const auto text = [&](const std::string& fmt, int32_t neighbour, const TQVRectF& r) {
        // For sheet 3 of 6 with sheet 1 above it, the top text reads "This is page 3 of 6 pages"
        // and ends in "place below page 1".
        cvs->DrawString(Format(fmt, t.Page, total, neighbour), Arial8PtFont, r, CenterCenterFormat, BlackBrush);
    };
    if (t.TopCut) {
        // The white fill wipes the room out of the 5 mm strip that is cut off, so that the
        // instructions stay readable. This is why the marks are drawn after the room.
        cvs->FillRectangle(WhiteBrush, 0.f, 0.f, lw, 5.f);
        cvs->DrawLine(MaroonDashDotPen, 0.f, 5.f, lw, 5.f);
        cvs->DrawString(kScissors, scissors, TQVPointF{7, 1}, BlackBrush);
        text(texts.HCut, t.TopPage, TQVRectF{0, 0, lw - 5, 5});
    }
    if (t.LeftCut) {
        // Starts at 5, below the top strip, so that it does not erase the text just written there.
        cvs->FillRectangle(WhiteBrush, 0.f, 5.f, 5.f, lh);
        cvs->DrawLine(MaroonDashDotPen, 5.f, 0.f, 5.f, lh);
        const uint32_t state = cvs->Save();
        cvs->TranslateTransform(0, lh);
        // After the move to the bottom left corner and the turn, x runs up the sheet and y to the
        // right: a point (x, y) lands at (y, lh - x). The text rectangle {5, 0, lh - 5, 5} thus
        // covers the left strip from 5 mm above the bottom to the top.
        cvs->RotateTransform(-90);
        cvs->DrawString(kScissors, scissors, TQVPointF{fo + 2, 1}, BlackBrush);
        text(texts.VCut, t.LeftPage, TQVRectF{5, 0, lh - 5, 5});
        cvs->Restore(state);
    }
    if (t.BottomAlign) {
        // Lies 2 mm inside the overlap: with ph 280 and an overlap of 10 the line is at 272 and
        // the text takes the 8 mm below it. Nothing is wiped here, because this strip remains part
        // of the picture.
        cvs->DrawLine(DarkGreyDotPen, 0.f, ph - fo + 2, float(sh.PW), ph - fo + 2);
        text(texts.HAlign, t.BottomPage, TQVRectF{fo, ph - fo + 2, lw, fo - 2});
    }
    if (t.RightAlign) {
        cvs->DrawLine(DarkGreyDotPen, pw - fo + 2, 0.f, pw - fo + 2, float(sh.PH));
        const uint32_t state = cvs->Save();
        // Same turn as for the left cut, with the origin at the start of the overlap; the
        // rectangle's y of 2 then puts the text directly to the right of the dotted line.
        cvs->TranslateTransform(pw - fo, lh);
        cvs->RotateTransform(-90);
        text(texts.VAlign, t.RightPage, TQVRectF{0, 2, lh, fo});
        cvs->Restore(state);
    }
}

std::string GridErrorText(TTileGridError e)
{
    // The result is empty for None, so a caller can assign it without testing the error first.
    switch (e) {
    case TTileGridError::OverlapTooWide:
        return GetUILText("UI_LABELS", "ROOMPRT_OVERLAP_TOO_WIDE",
                          "The overlap reaches the printable width of the sheet. Choose a smaller overlap.");
    case TTileGridError::OverlapTooHigh:
        return GetUILText("UI_LABELS", "ROOMPRT_OVERLAP_TOO_HIGH",
                          "The overlap reaches the printable height of the sheet. Choose a smaller overlap.");
    case TTileGridError::TooManySheets:
        return Format(GetUILText("UI_LABELS", "ROOMPRT_TOO_MANY_PAGES",
                                 "More than %d pages would be printed. Choose a smaller width."),
                      kMaxTiledSheets);
    case TTileGridError::None: break;
    }
    return {};
}

// The preview widget laid over the form's render area.
class RoomPrintPreviewOverlay : public QWidget {
public:
    using TPaint = std::function<void(IQVCanvas&, const TQVRect&)>;
    // The area owns the overlay as its Qt parent, while the dialog is held by a QPointer, so a
    // paint after the dialog has gone draws nothing.
    RoomPrintPreviewOverlay(QWidget* area, TRoomPrintConfigForm* dialog, TPaint paint)
        : QWidget(area), FDialog(dialog), FPaint(std::move(paint))
    {
        setObjectName(QStringLiteral("ROOMPRT_PREVIEW_PAINTER"));
        // Clicks go through to the area below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        area->installEventFilter(this);
        fit();
        // Qt does not show a child by itself when it is added to a parent that is already visible.
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parent() && e->type() == QEvent::Resize)
            fit();
        // False lets the area handle the event as usual; the overlay only listens.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!FDialog)
            return;
        try {
            // The painter is declared before the canvas, so the canvas that draws on it is
            // destroyed first.
            QPainter p(this);
            IQVCanvasPtr cvs = CreateCanvasOnPainter(p);
            FPaint(*cvs, TQVRect{0, 0, width(), height()});
        } catch (const std::exception&) {
            // A preview that cannot be drawn stays empty; the dialog goes on.
        }
    }

private:
    void fit()
    {
        // Inside the area's one-pixel frame.
        if (auto* area = parentWidget())
            setGeometry(area->rect().adjusted(1, 1, -1, -1));
    }

    QPointer<TRoomPrintConfigForm> FDialog;
    TPaint FPaint;
};

} // namespace

// Null brings the built-in host back. The print commands hold the host by reference for their
// whole run, dialogs included, so a host must not be destroyed or replaced by its owner's cleanup
// while one is running.
void SetRoomPrintHost(IQVRoomPrintHost* host) { gRoomPrintHost = host; }

IQVRoomPrintHost& RoomPrintHost()
{
    if (gRoomPrintHost)
        return *gRoomPrintHost;
    // Built when it is first needed and kept until the program ends, together with its printer and
    // data sets.
    static RoomPrintDefaultHost fallback;
    return fallback;
}

// ---- settings --------------------------------------------------------------------------

TQVRect PrintedExtent(TQV_Group& room, const TPrintAreaItem* area)
{
    // In room units, and at least 1 x 1, so that callers can divide by either side: an empty room
    // gives {0, 0, 1, 1}.
    TQVRect r = area ? area->FAreaRect : TQVRect{0, 0, room.GetWidth(), room.GetHeight()};
    r.Width = std::max(r.Width, 1);
    r.Height = std::max(r.Height, 1);
    return r;
}

TRoomPrintSettings ReadPrintSettings(const TGenericDataSet& settings, TQV_Group& room, TViewOptions display)
{
    TRoomPrintSettings s;
    // The area is a pointer obtained from the room, not a copy. Read the settings after the dialog
    // has closed and use them before the room's areas can change.
    s.PrintArea = FindPrintArea(room, settings.GetField("ROOMPRT_PRINTAREA_SEL"));
    s.Margins = ReadMargins(settings);
    s.Tiled = IsTiledType(settings.GetField("ROOMPRT_PRINTTYPE"));
    if (s.Tiled) {
        // An area prints at its own scale and proportions, as the dialog counts it.
        const TQVRect ext = PrintedExtent(room, s.PrintArea);
        // The width is the one size the user enters; the height follows from the proportions of
        // the extent. These fields are filled for tiled prints only.
        s.OutputWidth = PrintLengthTextToMM(settings.GetField("ROOMPRT_WIDTH"));
        s.OutputHeight = TiledOutputHeight(s.OutputWidth, ext.Width, ext.Height);
        s.Overlap = TiledOverlapMM(settings.GetField("ROOMPRT_OVERLAP"));
    }
    s.Options = ReadPrintOptions(settings, display);
    return s;
}

TSheetMetrics PrinterSheetMetrics(QPrinter& printer, bool* monochrome)
{
    TQVRectF printable;
    TQVSizeF paper;
    TQVResolution res;
    bool mono = false;
    GetPrinterPageMetrics(printer, printable, paper, res, mono);
    // Optional: the preview asks for it, to show a monochrome printer's output in greys.
    if (monochrome)
        *monochrome = mono;
    TSheetMetrics sh;
    // PW and PH take the paper, pw and ph the printable part, offX and offY its distance from the
    // paper's corner. The names differ only in case, and mixing them up shifts margins and tiles.
    sh.PW = paper.Width;
    sh.PH = paper.Height;
    sh.pw = printable.Width;
    sh.ph = printable.Height;
    sh.offX = printable.X;
    sh.offY = printable.Y;
    return sh;
}

// ---- printing ----------------------------------------------------------------------------

bool PrintRoomSingle(QPrinter& printer, TQV_Group& room, const TRoomPrintSettings& s, TViewmode mode)
{
    EnsureDrawingObjects();
    printer.setDocName(QStringLiteral("QV PrintJob"));
    const TSheetMetrics sh = PrinterSheetMetrics(printer);
    const double scale = SingleSheetScale(sh, s.Margins, room, s.PrintArea);
    QPainter painter;
    // A printer that cannot start gives false before the paint mode has been touched.
    if (!painter.begin(&printer))
        return false;
    RoomPrintModeScope modeScope(mode);
    {
        // The inner block ends the canvas before the painter is ended.
        IQVCanvasPtr cvs = CreateCanvasOnPainter(painter);
        cvs->SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
        // Margins count from the paper's edge, but the painter starts at the printable area: a
        // margin of 10 with an offset of 4 moves by 6. The move comes before the scaling, so it
        // stays in millimetres.
        cvs->TranslateTransform(float(s.Margins.Left - sh.offX), float(s.Margins.Top - sh.offY));
        cvs->ScaleTransform(float(scale), float(scale));
        DrawRoomOn(cvs, room, s.PrintArea, s.Options, true);
    }
    return painter.end();
}

// Returns false on failure, with the grid's error in why. If why is None then, the cause lies
// elsewhere, for example in a painter that did not begin or a page that could not be started.
bool PrintRoomTiled(QPrinter& printer, TQV_Group& room, const TRoomPrintSettings& s, TViewmode mode,
                    TTileGridError* why)
{
    EnsureDrawingObjects();
    printer.setDocName(QStringLiteral("QV PrintJob"));
    const RoomPrintMarkTexts texts = MarkTexts();
    const TSheetMetrics sh = PrinterSheetMetrics(printer);
    const TQVRect ext = PrintedExtent(room, s.PrintArea);
    // One factor for both directions: 600 mm for a room 1200 units wide gives 0.5 mm per unit, so
    // 800 units of height take 400 mm.
    const double scale = s.OutputWidth / ext.Width;
    const TTileGrid grid = CalcTileGrid(sh, s.Margins, s.OutputWidth, s.OutputHeight, s.Overlap);
    if (why)
        *why = grid.Error;
    if (!grid.Valid() || s.OutputWidth <= 0)
        return false;
    const IQVFontPtr scissors = ScissorsFont();
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    RoomPrintModeScope modeScope(mode);
    for (int32_t j = 0; j < grid.Rows; ++j)
        for (int32_t k = 0; k < grid.Columns; ++k) {
            const TTileSheet t = TileSheet(grid, sh, s.Margins, s.Overlap, j, k);
            // The painter opens on the first page, so a new one is requested from the second sheet
            // on. Ending the painter before returning closes the broken job.
            if (t.Page > 1 && !printer.newPage()) {
                painter.end();
                return false;
            }
            IQVCanvasPtr cvs = CreateCanvasOnPainter(painter);
            cvs->SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
            const uint32_t state = cvs->Save();
            cvs->TranslateTransform(float(t.OriginX), float(t.OriginY));
            cvs->ScaleTransform(float(scale), float(scale));
            // Only what the sheet shows goes into the job: a tiled print of a large
            // room would otherwise carry the whole room on every sheet.
            const double pad = 10 / scale;
            // The sheet's left edge in room units. With OriginX -190 and scale 0.5 the sheet
            // starts at 380; the pad of 10 mm is 20 units, so x0 is 360. An area's corner is added
            // because DrawRoomOn subtracts it again.
            const double x0 = (-t.OriginX) / scale + (s.PrintArea ? s.PrintArea->FAreaRect.X : 0) - pad;
            const double y0 = (-t.OriginY) / scale + (s.PrintArea ? s.PrintArea->FAreaRect.Y : 0) - pad;
            // Continuing the example, a printable width of 200 mm gives 200 / 0.5 + 2 * 20 = 440,
            // so the rectangle runs from 360 to 800 while the sheet shows 380 to 780. The pad
            // keeps objects at the edge from being left out.
            const TQVRect visible{int32_t(std::floor(x0)), int32_t(std::floor(y0)),
                                  int32_t(std::ceil(sh.pw / scale + 2 * pad)),
                                  int32_t(std::ceil(sh.ph / scale + 2 * pad))};
            DrawRoomOn(cvs, room, s.PrintArea, s.Options, false, &visible);
            // Drops the room's shift, scale and area offset, so that the marks are placed in plain
            // millimetres on the sheet.
            cvs->Restore(state);
            cvs->SetPageScale(1);
            DrawSheetMarks(cvs, sh, t, grid.Sheets(), s.Overlap, texts, scissors);
        }
    return painter.end();
}

int64_t calculateNumberOfPages(QPrinter& printer, TQV_Group& room, const TPrintAreaItem* area, double w,
                               const TPrintMargins& m, int32_t overlap)
{
    // The extent's sides are never 0, so the ratio of height to width is always defined; 1200 x
    // 800 gives 0.667.
    const TQVRect ext = PrintedExtent(room, area);
    return CalculateNumberOfPages(PrinterSheetMetrics(printer), m, w, double(ext.Height) / ext.Width, overlap);
}

void PaintPrintPreview(QPrinter& printer, TQV_Group& room, const TGenericDataSet& settings, TViewOptions display,
                       TViewmode mode, IQVCanvas& canvas, const TQVRect& rect)
{
    EnsureDrawingObjects();
    const TRoomPrintSettings s = ReadPrintSettings(settings, room, display);
    bool mono = false;
    const TSheetMetrics sh = PrinterSheetMetrics(printer, &mono);
    // Without a paper size the fit below would divide by zero.
    if (sh.PW <= 0 || sh.PH <= 0)
        return;
    double scale = 0;
    int32_t columns = 1, rows = 1, o = 0;
    if (s.Tiled) {
        const TTileGrid grid = CalcTileGrid(sh, s.Margins, s.OutputWidth, s.OutputHeight, s.Overlap);
        if (!grid.Valid() || s.OutputWidth <= 0)
            return;  // the dialog says why
        // Same formula as in PrintRoomTiled; the two must change together, or the preview no
        // longer matches the print.
        scale = s.OutputWidth / PrintedExtent(room, s.PrintArea).Width;
        columns = grid.Columns;
        rows = grid.Rows;
        o = s.Overlap;
    } else {
        scale = SingleSheetScale(sh, s.Margins, room, s.PrintArea);
    }
    // Size of the sheets laid together. A single print comes here with one column, one row and no
    // overlap.
    const double paperW = TiledPaperWidth(sh, columns, o), paperH = TiledPaperHeight(sh, rows, o);
    // Pixels per millimetre, with 10 pixels kept free. For 410 x 310 pixels and paper of 210 x 297
    // it is min(400/210, 300/297), about 1.01.
    const double f = std::min((rect.Width - 10) / paperW, (rect.Height - 10) / paperH);
    // Stops for a widget of 10 pixels or less in either direction; written this way round, the
    // test also catches a value that is not a number.
    if (!(f > 0))
        return;
    RoomPrintModeScope modeScope(mode);
    const uint32_t outer = canvas.Save();
    canvas.SetPageUnit(TQVGraphicsUnit::qvGuPixel);
    canvas.SetPageScale(float(f));
    // The page scale multiplies this shift, so it is divided by f first: 20 pixels at f = 2 become
    // 10, which lands on 20 again.
    canvas.TranslateTransform(float(rect.X / f), float(rect.Y / f));
    // The shadow goes first, since the white sheet has to cover most of it.
    canvas.FillRectangle(GreyBrush, 5.f, 5.f, float(paperW), float(paperH));
    canvas.FillRectangle(WhiteBrush, 0.f, 0.f, float(paperW), float(paperH));
    canvas.DrawRectangle(BlackPen, 0.f, 0.f, float(paperW), float(paperH));

    const auto drawRoom = [&](IQVCanvas& c) {
        const uint32_t st = c.Save();
        c.SetInterpolationMode(TQVInterpolationMode(7));
        c.SetSmoothingMode(TQVSmoothingMode(4));
        c.SetTextRenderingHint(TQVTextRenderingHint(4));
        // Unlike in PrintRoomSingle no offset is subtracted, because the preview's origin is the
        // corner of the paper and not of the printable area.
        c.TranslateTransform(float(s.Margins.Left), float(s.Margins.Top));
        c.ScaleTransform(float(scale), float(scale));
        // DrawRoomOn wants a shared canvas; this one is borrowed for the call.
        DrawRoomOn(IQVCanvasPtr(&c, [](IQVCanvas*) {}), room, s.PrintArea, s.Options, true);
        c.Restore(st);
    };
    // For a monochrome printer the room is drawn into a bitmap of its own and copied through the
    // grey attributes; the sheet and the marks are drawn on the canvas directly.
    if (mono) {
        IQVBitmapPtr bmp = GetGraphicsFactory()->CreateBitmap(rect.Width, rect.Height, 0);
        IQVCanvasPtr bc = GetGraphicsFactory()->CreateCanvasFromImage(bmp);
        bc->SetPageUnit(TQVGraphicsUnit::qvGuPixel);
        bc->SetPageScale(float(f));
        drawRoom(*bc);
        // Releases the canvas before its bitmap is used as a source.
        bc.reset();
        const uint32_t st = canvas.Save();
        // The bitmap is already in pixels, so shift and scale are taken off for the copy. The
        // Restore brings them back for the overlap bands and sheet frames.
        canvas.ResetTransform();
        canvas.SetPageScale(1);
        canvas.DrawImage(bmp, rect, 0, 0, rect.Width, rect.Height, TQVGraphicsUnit::qvGuPixel,
                         GrayscaleImageAttributes);
        canvas.Restore(st);
    } else {
        drawRoom(canvas);
    }

    for (int32_t i = 1; i < columns; ++i) {
        // This comes to i * (pw - o): with PW 210, pw 200 and an overlap of 10 the second sheet
        // starts at 190. The band then begins 5 mm inside the printable edge and is o - 5 wide,
        // which leaves out the strip that is cut off.
        const double x = i * sh.PW - (sh.PW - sh.pw + o) * i;
        canvas.FillRectangle(HalfSilverBrush, float(x + sh.offX + 5), 0.f, float(o - 5), float(paperH));
    }
    for (int32_t j = 1; j < rows; ++j) {
        const double y = j * sh.PH - (sh.PH - sh.ph + o) * j + sh.offY + 5;
        canvas.FillRectangle(HalfSilverBrush, 0.f, float(y), float(paperW), float(o - 5));
    }
    // Frames every sheet at the same step as the bands, so neighbouring frames overlap just as the
    // sheets will.
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t k = 0; k < columns; ++k)
            canvas.DrawRectangle(HalfBlackPen, float(k * sh.PW - (sh.PW - sh.pw + o) * k),
                                 float(j * sh.PH - (sh.PH - sh.ph + o) * j), float(sh.PW), float(sh.PH));
    canvas.Restore(outer);
}

// ---- the dialog's record -------------------------------------------------------------------

void PrepareRoomPrintSettings(TGenericDataSet& settings, TQV_Group& room, IQVRoomPrintHost& host)
{
    TGenericDataSet& sys = host.SystemData();
    // Defaults come first so that the remembered values can replace them. The dialog's own fields
    // are then removed, in case either source contains them.
    settings.LoadDefaults("ROOM_PRINTING");
    settings.UpdateFrom(&sys, "ROOMPRT_");
    for (const std::string& f : settings.GetFieldList())
        if (IsDialogOnlyField(f))
            settings.RemoveField(f);

    const std::string whole = WholeRoomText();
    std::vector<std::string> choices{whole};
    if (TPrintAreas* areas = room.GetPrintAreas())
        for (size_t i = 0; i < areas->Count(); ++i)
            choices.push_back(areas->GetItems(i).FAreaName);
    host.LocalData().SetField("ROOM_AVAILABLE_PRINTAREAS", ListToCommaText(choices));
    // Set anew each time, since a remembered area name may belong to another room.
    settings.SetField("ROOMPRT_PRINTAREA_SEL", whole);

    // Only a missing width gets the default for this room; a remembered one stays.
    if (settings.GetField("ROOMPRT_WIDTH").empty())
        settings.SetField("ROOMPRT_WIDTH", DefaultPrintWidthText(room.GetWidth()));
    settings.SetField("ROOMPRT_PRINTER", host.Printer().printerName().toStdString());
    // Taken from the system data, else from the loaded defaults, else DISPLAY. The print type
    // below falls back to SINGLE in the same way.
    settings.SetField("ROOMPRT_DISPLAY",
                      sys.GetField("ROOMPRT_DISPLAY", settings.GetField("ROOMPRT_DISPLAY", "DISPLAY")));
    settings.SetField("ROOMPRT_PRINTTYPE",
                      sys.GetField("ROOMPRT_PRINTTYPE", settings.GetField("ROOMPRT_PRINTTYPE", "SINGLE")));
}

void RememberRoomPrintSettings(const TGenericDataSet& settings, IQVRoomPrintHost& host)
{
    // Two passes are needed. If an option was stored as "1" and is now off, the first loop does
    // not meet it in settings; the second finds it in the system data and empties it. Without
    // that, it would be on again next time.
    TGenericDataSet& sys = host.SystemData();
    for (const std::string& f : settings.GetFieldList())
        if (f.size() >= 8 && SameAsciiNoCase(std::string_view(f).substr(0, 8), "ROOMPRT_") && !IsDialogOnlyField(f))
            sys.SetField(f, settings.GetField(f));
    // An option switched off is an empty field, which the record does not list.
    for (const std::string& f : sys.GetFieldList())
        if (f.size() >= 8 && SameAsciiNoCase(std::string_view(f).substr(0, 8), "ROOMPRT_") && !IsDialogOnlyField(f) &&
            settings.GetField(f).empty())
            sys.SetField(f, "");
}

// ---- the dialog --------------------------------------------------------------------------------

TRoomPrintConfigForm::TRoomPrintConfigForm(QWidget* owner, TQV_ViewControl& view, IQVRoomPrintHost& host)
    : TDynamicPromptForm(owner), fView(&view), FHost(host)
{
    setObjectName(QStringLiteral("RoomPrintConfigForm"));
    FPrintConfig = new QAction(this);
    FPrintConfig->setObjectName(QStringLiteral("PRINT_CONFIG"));
    FPrintConfig->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", "PRINT_CONFIG", "Printer...")));
    connect(FPrintConfig, &QAction::triggered, this, [this] { PRINT_CONFIGExecute(); });
    FWidthChange = new QAction(this);
    FWidthChange->setObjectName(QStringLiteral("PRINTWIDTH_CHANGE"));
    connect(FWidthChange, &QAction::triggered, this, [this] { PRINTWIDTH_CHANGEExecute(); });
    // OK stays disabled while the settings give no usable print.
    FvalidateAction = new TQVValidateAction(this);
    FvalidateAction->OnUpdate = [this](TQVValidateAction* a) { a->setEnabled(SettingsUsable()); };
    FvalidateAction->OnExecute = [this](TQVValidateAction* a) { a->setEnabled(SettingsUsable()); };
}

TRoomPrintConfigForm::~TRoomPrintConfigForm() = default;

// Out of line: the view control is only declared in the header.
TQV_ViewControl* TRoomPrintConfigForm::View() const { return fView; }

QList<QAction*> TRoomPrintConfigForm::GetActionList()
{
    // Returns a new list; the base class's ActionList1 stays unchanged.
    return ActionList1 + QList<QAction*>{FPrintConfig, FWidthChange};
}

// Null while the dynamic form does not exist; callers have to test it.
TGenericDataSet* TRoomPrintConfigForm::local() const { return fdynform ? fdynform->localdata() : nullptr; }

TQV_Group* TRoomPrintConfigForm::room() const { return fView ? fView->ObjTree() : nullptr; }

// A single sheet is usable as soon as there are data and a room; a tiled print needs a positive
// width and a valid grid. For tiled prints the reason is filled on failure and emptied on success;
// without data or room it is left alone.
bool TRoomPrintConfigForm::SettingsUsable(std::string* reason) const
{
    TGenericDataSet* data = local();
    TQV_Group* r = room();
    if (!data || !r)
        return false;
    if (!IsTiledType(data->GetField("ROOMPRT_PRINTTYPE")))
        return true;
    // Empty view options will do here, because only the sizes are looked at.
    const TRoomPrintSettings s = ReadPrintSettings(*data, *r, {});
    if (s.OutputWidth <= 0) {
        if (reason)
            *reason = GetUILText("UI_LABELS", "ROOMPRT_WIDTH_MISSING", "Enter the width of the printed room.");
        return false;
    }
    const TTileGrid grid = CalcTileGrid(PrinterSheetMetrics(FHost.Printer()), s.Margins, s.OutputWidth,
                                        s.OutputHeight, s.Overlap);
    if (reason)
        *reason = GridErrorText(grid.Error);
    return grid.Valid();
}

void TRoomPrintConfigForm::FormShow()
{
    TDynamicPromptForm::FormShow();
    if (!fdynform)
        return;
    fdynform->updatefield("ROOMPRT_DISPLAY", true);
    fdynform->updatefield("ROOMPRT_PRINTTYPE", true);
    // The settings and the preview side by side need the whole page: grow the form
    // and the dialog by what the page's scroll area would otherwise hide.
    QSize grow(0, 0);
    // Content of 900 x 700 in a viewport of 800 x 600 asks for 100 x 100 more. Taking the larger
    // value from zero upwards means that the form never shrinks.
    for (QScrollArea* sa : fdynform->findChildren<QScrollArea*>())
        if (QWidget* w = sa->widget(); w && sa->isVisible())
            grow = grow.expandedTo(w->size() - sa->viewport()->size());
    if (grow.width() > 0 || grow.height() > 0) {
        fdynform->resize(fdynform->size() + grow);
        resize(size() + grow);
    }
    // Created once, even if the form is shown again.
    if (!FPreview)
        if (auto* area = fdynform->findChild<QWidget*>(QStringLiteral("ROOMPRT_PREVIEW"))) {
            QPointer<TRoomPrintConfigForm> self(this);
            FPreview = new RoomPrintPreviewOverlay(area, this, [self](IQVCanvas& cvs, const TQVRect& rc) {
                if (!self || !self->fView || !self->room() || !self->local())
                    return;
                // Reads the dialog's current fields at each paint, so the preview shows edits that
                // have not been confirmed yet.
                PaintPrintPreview(self->FHost.Printer(), *self->room(), *self->local(), self->fView->viewoptions(),
                                  self->fView->ViewMode(), cvs, rc);
            });
        }
    // Fills in the page count and height for the starting values.
    PRINTWIDTH_CHANGEExecute();
}

void TRoomPrintConfigForm::PRINT_CONFIGExecute()
{
    QPrinter& printer = FHost.Printer();
    // The result is not used: printer name, preview and page count are refreshed from the printer
    // either way.
    FHost.PrinterSetup(printer);
    SetFieldValue("ROOMPRT_PRINTER", printer.printerName().toStdString());
    if (fdynform)
        fdynform->updatefield("ROOMPRT_PREVIEW", true);
    if (FPreview)
        FPreview->update();
    PRINTWIDTH_CHANGEExecute();
}

void TRoomPrintConfigForm::PRINTWIDTH_CHANGEExecute()
{
    TGenericDataSet* data = local();
    TQV_Group* r = room();
    if (!data || !r)
        return;
    TPrintAreaItem* area = FindPrintArea(*r, data->GetField("ROOMPRT_PRINTAREA_SEL"));
    const TQVRect ext = PrintedExtent(*r, area);
    const int32_t w = PrintLengthTextToMM(data->GetField("ROOMPRT_WIDTH"));
    std::string message;
    // Either the page count or the reason why there is none. A single print leaves the message
    // empty, which clears one left over from a tiled setting.
    if (IsTiledType(data->GetField("ROOMPRT_PRINTTYPE"))) {
        std::string reason;
        if (SettingsUsable(&reason)) {
            const int64_t n = calculateNumberOfPages(FHost.Printer(), *r, area, w, ReadMargins(*data),
                                                     TiledOverlapMM(data->GetField("ROOMPRT_OVERLAP")));
            message = Format(GetUILText("UI_LABELS", "ROOMPRT_PAGESMSG", "%d pages will be printed."), n);
        } else {
            message = reason;
        }
    }
    SetFieldValue("ROOMPRT_PAGESREQUIRED", message);
    SetFieldValue("ROOMPRT_HEIGHT", std::to_string(TiledOutputHeight(w, ext.Width, ext.Height)));
    if (FPreview)
        FPreview->update();
    // Comes last, so that the OK button is judged by the same values that the fields now show.
    OK_BUTTONUpdate();
}

// ---- the commands ---------------------------------------------------------------------------

bool EditPrintSettings(TQV_ViewControl& view, TGenericDataSet& settings)
{
    TQV_Group* room = view.ObjTree();
    if (!room)
        return false;
    IQVRoomPrintHost& host = RoomPrintHost();
    PrepareRoomPrintSettings(settings, *room, host);
    // The dialog works on a copy. Cancelling discards the edits and remembers nothing, though the
    // caller's record already contains the prepared values.
    auto data = std::make_unique<TGenericDataSet>();
    data->Assign(&settings);
    // The dialog runs an event loop in which the view can be destroyed; the guard turns null then.
    QPointer<TQV_ViewControl> guard(&view);
    const bool ok = ShowDynamicDialog(
        [&view, &host](QWidget* owner) { return new TRoomPrintConfigForm(owner, view, host); }, "PRINTROOM", data);
    if (!ok || !guard)
        return false;
    settings.Assign(data.get());
    RememberRoomPrintSettings(settings, host);
    return true;
}

namespace {

void OrientFor(QPrinter& printer, TQV_Group& room)
{
    // 1200 x 800 gives landscape; a square room stays portrait. Callers do this before the dialog,
    // so the page count starts from it and a change made in the printer setup stands.
    printer.setPageOrientation(room.GetWidth() > room.GetHeight() ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool PrintWithSettings(QPrinter& printer, TQV_ViewControl& view, const TRoomPrintSettings& s, TTileGridError* why)
{
    // Callers must have made sure that the view still has a room. Only the tiled print reports
    // through why.
    TQV_Group& room = *view.ObjTree();
    return s.Tiled ? PrintRoomTiled(printer, room, s, view.ViewMode(), why)
                   : PrintRoomSingle(printer, room, s, view.ViewMode());
}

} // namespace

bool PrintRoom(TQV_ViewControl& view)
{
    IQVRoomPrintHost& host = RoomPrintHost();
    QPointer<TQV_ViewControl> guard(&view);
    try {
        TQV_Group* room = view.ObjTree();
        if (!room)
            return false;
        OrientFor(host.Printer(), *room);
        TGenericDataSet settings;
        // The room found above may have been replaced while the dialog was open, so it is checked
        // and fetched again from here on.
        if (!EditPrintSettings(view, settings) || !guard || !guard->ObjTree())
            return false;
        // Without an installed or chosen printer Qt's printer has neither a name nor a
        // file to write: say so and what to do instead, not merely that printing failed.
        if (host.Printer().printerName().isEmpty() && host.Printer().outputFileName().isEmpty()) {
            host.ShowError("ROOMPRINT_NOPRINTER", "");
            return false;
        }
        const TRoomPrintSettings s = ReadPrintSettings(settings, *view.ObjTree(), view.viewoptions());
        TTileGridError why = TTileGridError::None;
        const bool ok = PrintWithSettings(host.Printer(), view, s, &why);
        if (!ok) {
            // The message names the grid's problem if there is one, otherwise the printer.
            const std::string reason = why != TTileGridError::None ? GridErrorText(why)
                                                                   : host.Printer().printerName().toStdString();
            host.ShowError("ROOMPRINT_FAILED", reason);
        }
        view.update();
        return ok;
    } catch (const std::exception& e) {
        host.ShowError("ROOMPRINT_FAILED", e.what());
    }
    // Reached after an exception, when the view may already be gone.
    if (guard)
        guard->update();
    return false;
}

// Writes to a hidden temporary file beside the target and renames it when complete, so a failed
// print leaves an existing PDF untouched. The layout comes from the given printer, while the pages
// are drawn by a PDF printer of its own.
bool WriteRoomPDF(const std::string& fileName, QPrinter& layoutFrom, TQV_Group& room, const TRoomPrintSettings& s,
                  TViewmode mode, std::string& error)
{
    const fs::path target(fileName);
    // The temporary file has to be in the target's folder, because a rename does not work across
    // file systems. A bare file name means the current folder.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    // Replaces the six X in place, so "plan.pdf" may become ".plan.pdf.a1B2c3", and creates the
    // file so that no other program gets the same name.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The new file takes the old one's permissions, else the usual ones.
    struct stat st {};
    mode_t perms = 0;
    if (::stat(fileName.c_str(), &st) == 0) {
        // Keeps the permission bits and drops the file type. Without this step the PDF would keep
        // the owner-only access that mkstemp gives.
        perms = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. With a mask of 022
        // the file gets 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        perms = 0666 & ~mask;
    }
    ::fchmod(fd, perms);
    ::close(fd);
    bool ok = false;
    {
        // The block destroys the PDF printer before the file's size is checked and the file is
        // renamed.
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setPageLayout(layoutFrom.pageLayout());
        pdf.setOutputFileName(QString::fromStdString(tmp));
        TTileGridError why = TTileGridError::None;
        ok = s.Tiled ? PrintRoomTiled(pdf, room, s, mode, &why) : PrintRoomSingle(pdf, room, s, mode);
        // Without a grid error the cause is unknown here, and a general input/output error is
        // reported.
        if (!ok)
            error = why != TTileGridError::None ? GridErrorText(why) : std::string(std::strerror(EIO));
    }
    std::error_code ec;
    // An empty file counts as a failed write even if the print reported success. If the size
    // cannot be read, the call does not return 0, and the rename decides.
    if (ok && fs::file_size(tmp, ec) == 0) {
        ok = false;
        error = std::strerror(ENOSPC);
    }
    if (ok) {
        // Replaces an existing target in one step.
        fs::rename(tmp, target, ec);
        if (ec) {
            ok = false;
            error = ec.message();
        }
    }
    // Removes what a failed print, size check or rename left behind. The error text is already
    // set, so the outcome of the removal is ignored.
    if (!ok)
        fs::remove(tmp, ec);
    return ok;
}

bool SaveRoomPDF(TQV_ViewControl& view)
{
    IQVRoomPrintHost& host = RoomPrintHost();
    QPointer<TQV_ViewControl> guard(&view);
    try {
        TQV_Group* room = view.ObjTree();
        if (!room)
            return false;
        TGenericDataSet& sys = host.SystemData();
        const std::string filter =
            GetUILText("FILE_FILTERS", "PDF_FILES", "PDF File (pdf) (*.pdf)") + "|*.pdf";
        std::string file;
        if (!host.SaveDialog(filter, "pdf", sys.GetField("PDF_DATADIR", GetDocumentsFolder()), file) || file.empty())
            return false;
        // Remembered as soon as a file is chosen, even if the settings dialog is cancelled
        // afterwards.
        sys.SetField("PDF_DATADIR", fs::path(file).parent_path().string());
        // The save dialog, too, ran an event loop in which the view or its room may have gone.
        if (!guard || !guard->ObjTree())
            return false;
        // The host's printer supplies the page layout here, although nothing is printed on it.
        OrientFor(host.Printer(), *view.ObjTree());
        TGenericDataSet settings;
        if (!EditPrintSettings(view, settings) || !guard || !guard->ObjTree())
            return false;
        const TRoomPrintSettings s = ReadPrintSettings(settings, *view.ObjTree(), view.viewoptions());
        std::string error;
        const bool ok = WriteRoomPDF(file, host.Printer(), *view.ObjTree(), s, view.ViewMode(), error);
        if (!ok)
            host.ShowError("ROOMPDF_FAILED", file + ": " + error);
        return ok;
    } catch (const std::exception& e) {
        host.ShowError("ROOMPDF_FAILED", e.what());
    }
    return false;
}

} // namespace qv
