/*
 * Displays a card canvas in a widget and turns mouse and key input into changes to its objects.
 * Card positions are millimetres: GetPoint converts a pixel with the resolution that paintEvent
 * stored in FDPI and the zoom, and CardToPixel goes the other way. A left press chooses the
 * operation in FCurrentOp, mouse moves carry it on, and the release finishes it. The selection
 * exists twice, as FSelection here and as marks in the tree, and the selection methods keep the
 * two in step. The helpers at the top work out sizing, print scale and picture names without
 * needing a view.
 */
#include "cards/ui/cardview.h"

#include "cards/ui/cardtextinput.h"
#include "core/format.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "roomview/cursors.h"
#include "ui/gdiplus.h"
#include "ui/picturereader.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace qv {

namespace {

// Zero gives 0, so a side dragged to exactly nothing stays nothing when the aspect code multiplies
// by this sign.
float sign(float v) { return v < 0 ? -1.0f : (v > 0 ? 1.0f : 0.0f); }

// Nearest whole number, half to even.
float roundHalfEven(float v) { return float(std::nearbyint(double(v))); }

bool corner(THitTestRegion h) { return h == htLTHandle || h == htRTHandle || h == htRBHandle || h == htLBHandle; }

} // namespace

// Computes with signed sizes and turns them positive only at the end. Dragging the left handle of
// {10, 10, 40, 20} by dx 5 gives width 35 and X 15, so the right edge stays at 50. With keepAspect
// the height becomes 17.5 as well. A region that is no handle returns the rectangle unchanged.
TQVRectF CalcCardSizingRect(const TQVRectF& s, THitTestRegion handle, float dx, float dy, bool keepAspect)
{
    const float x0 = s.X, y0 = s.Y, w0 = s.Width, h0 = s.Height;
    // A rectangle without height has no ratio, so 1 stands in for the division by zero.
    const float r = h0 != 0 ? w0 / h0 : 1.0f;
    float w = w0, h = h0;
    bool left = false, top = false;
    switch (handle) {
    case htLTHandle: w = w0 - dx; h = h0 - dy; left = top = true; break;
    case htRTHandle: w = w0 + dx; h = h0 - dy; top = true; break;
    case htRBHandle: w = w0 + dx; h = h0 + dy; break;
    case htLBHandle: w = w0 - dx; h = h0 + dy; left = true; break;
    case htLHandle: w = w0 - dx; left = true; break;
    case htRHandle: w = w0 + dx; break;
    case htTHandle: h = h0 - dy; top = true; break;
    case htBHandle: h = h0 + dy; break;
    default: return s;
    }
    if (keepAspect) {
        if (corner(handle)) {
            // On a corner the side that is smaller in proportion decides. A 40 x 20 box has ratio
            // 2; pulling its right bottom corner by 20, 0 gives 60 x 20, and since 20 < 60 / 2 the
            // width falls back to 40. The signs are kept, so a drag across the opposite corner
            // still flips the box.
            if (std::fabs(h) < std::fabs(w) / r)
                w = sign(w) * std::fabs(h) * r;
            else if (std::fabs(w) < std::fabs(h) * r)
                h = sign(h) * std::fabs(w) / r;
        } else if (handle == htLHandle || handle == htRHandle) {
            // A side handle changes just one length, so that length leads and the other follows
            // it. The top edge stays put here and the height changes at the bottom.
            h = sign(h) * std::fabs(w) / r;
        } else {
            w = sign(w) * std::fabs(h) * r;
        }
    }
    TQVRectF out{x0, y0, w, h};
    // The origin moves by the change in size, which holds the opposite edge still. This has to
    // come after the aspect step, because that step may have changed w or h again.
    if (left)
        out.X = x0 - (w - w0);
    if (top)
        out.Y = y0 - (h - h0);
    // A handle dragged past the opposite edge leaves a negative size. With X 10 and width 40, the
    // right handle moved by -60 gives width -20, which becomes X -10 and width 20.
    if (out.Width < 0) {
        out.X += out.Width;
        out.Width = -out.Width;
    }
    if (out.Height < 0) {
        out.Y += out.Height;
        out.Height = -out.Height;
    }
    return out;
}

// The smaller ratio wins, so the card fits in both directions, with 15 mm kept free on each side.
// A page of 210 x 297 and a card of 90 x 50 give min(180 / 90, 267 / 50) = 2. A card without width
// or height gets 1 instead of a division by zero.
float CardPrintScale(float pageW, float pageH, float cardW, float cardH)
{
    if (cardW == 0 || cardH == 0)
        return 1.0f;
    return std::min((pageW - 30) / cardW, (pageH - 30) / cardH);
}

// Returns the bare file name to store in the card object, or an empty string when the path has no
// file name or copying fails. The copied flag is cleared first, so the early returns report false;
// mousePressEvent relies on it before it removes a file again.
std::string CardImageNameForFile(const std::string& path, bool* copied)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (copied)
        *copied = false;
    const std::string name = fs::path(path).filename().string();
    if (name.empty())
        return {};
    // Already where cards look for it: keep the bare name.
    const std::string resolved = GetImagePathOrUserCopy(name, "clipart");
    // An equal name is not enough: a different file that happens to share the name must go on to
    // the copy step. The overload with an error code reports false instead of throwing when a file
    // cannot be examined, which also leads to the copy.
    if (!resolved.empty() && fs::equivalent(fs::path(resolved), fs::path(path), ec))
        return name;
    // Other layouts may show a picture of that name: it is never replaced.
    try {
        return CopyToUserImages(path, copied, "clipart");
    } catch (const std::exception& e) {
        // The failure ends here as a log line and an empty name, so no exception runs through the
        // mouse handler, which shows its own message.
        TQVLogger::Log("Card picture \"" + path + "\" could not be copied: " + e.what());
        return {};
    }
}

TQV_CardViewControl::TQV_CardViewControl(QWidget* parent) : QWidget(parent)
{
    // Strong focus lets a click or Tab bring the keys here. Mouse tracking delivers moves with no
    // button held, which the cursor change in mouseMoveEvent depends on. The opaque attribute
    // stops Qt from erasing the background, so paintEvent must fill the whole widget itself.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TQV_CardViewControl::~TQV_CardViewControl()
{
    // The tree is detached only if it still points to this view, since another view may have taken
    // it over. FObjTree must be null or alive at this point, because FView is read through it.
    if (FObjTree && FObjTree->FView == this)
        FObjTree->SetView(nullptr);
}

// Takes a tree or null and does not delete the old one. The old tree is released while FObjTree
// still points to it. The pointers to objects and the running operation are dropped before the
// switch, so nothing here goes on acting on objects of the former tree.
void TQV_CardViewControl::SetObjTree(TQV_CardCanvas* tree)
{
    if (FObjTree && FObjTree->FView == this)
        FObjTree->SetView(nullptr);
    FSelection.clear();
    FEditObject = nullptr;
    FContextMenuObject = nullptr;
    FLastClickedObj = nullptr;
    FDraggedLine = nullptr;
    FCurrentOp = TCardOperationType::opNone;
    FObjTree = tree;
    if (FObjTree)
        FObjTree->SetView(this);
    update();
}

// The zoom is a percentage, with 100 for life size. It is stored unchecked: at zero or less
// GetPoint answers 0, 0 and paintEvent stops after the background.
void TQV_CardViewControl::SetZoomFactor(int32_t zoom)
{
    FZoomFactor = zoom;
    FitSize();
    update();
}

void TQV_CardViewControl::SetCurrentEditMode(TCardEditMode m)
{
    FCurrentEditMode = m;
    Changed();
}

void TQV_CardViewControl::SetShowGrid(bool on)
{
    FShowGrid = on;
    update();
}

void TQV_CardViewControl::SetGridUnit(TQVUnit u)
{
    // The grid image needs no reset here, because PrepareGrid compares the unit with the one the
    // image was drawn for.
    FGridUnit = u;
    update();
}

void TQV_CardViewControl::SetGridMod(int32_t m)
{
    // PrepareGrid takes the line number modulo this value, so zero would be a division by zero.
    FGridMod = std::max(1, m);
    update();
}

// The position is in millimetres. paintEvent draws it only when it is above zero, so 0 or a
// negative value hides the line.
void TQV_CardViewControl::SetHorzHelpLinePos(float v)
{
    FHorzHelpLinePos = v;
    update();
}

void TQV_CardViewControl::SetVertHelpLinePos(float v)
{
    FVertHelpLinePos = v;
    update();
}

// For changes to the card itself: marks the designer as modified, if there is one, and then
// notifies. Changed alone notifies without that mark, which suits selection and mode changes.
void TQV_CardViewControl::SetModified()
{
    if (ICardDesigner* d = GetCardDesigner())
        d->SetEModified(true);
    Changed();
}

void TQV_CardViewControl::Changed()
{
    if (OnChanged)
        OnChanged();
}

TQVPointF TQV_CardViewControl::GetPoint(const QPointF& pixel) const
{
    // Until paintEvent has stored a resolution there is nothing to divide by, so the answer is the
    // card's origin.
    if (FDPI.X <= 0 || FDPI.Y <= 0 || FZoomFactor <= 0)
        return {0, 0};
    const double z = FZoomFactor / 100.0;
    // At 96 dpi and zoom 200, pixel 192 is 192 / 96 * 25.4 / 2 = 25.4 mm.
    return {float(pixel.x() / FDPI.X * 25.4 / z), float(pixel.y() / FDPI.Y * 25.4 / z)};
}

QPointF TQV_CardViewControl::CardToPixel(const TQVPointF& p) const
{
    const double z = FZoomFactor / 100.0;
    return {p.X / 25.4 * FDPI.X * z, p.Y / 25.4 * FDPI.Y * z};
}

// ---- selection -----------------------------------------------------------------------

TQV_CardObjectList TQV_CardViewControl::SelectedObjects()
{
    // Asks the tree for its marked objects instead of using FSelection, so it must run before the
    // selection is cleared. The types named here are the same ones that IsDraggable accepts; keep
    // the two lists equal.
    TQV_CardObjectList out;
    if (FObjTree)
        FObjTree->GetSelection(out, {qvCardText, qvCardTextField, qvCardImage, qvCardObjGroup, qvCardBarcode});
    return out;
}

// The bounding box of the selection in whole millimetres. Each edge is rounded by itself, half to
// even, not the width: an object at 0.5 with width 1 reaches from 0 to 2. If rounding leaves no
// width or height, the result is the same empty rectangle as for no selection.
TQVRect TQV_CardViewControl::SelectionRect() const
{
    if (FSelection.empty())
        return {};
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (const TQV_CardObject* o : FSelection) {
        const TQVRectF& r = o->FRect;
        minX = std::min(minX, int32_t(roundHalfEven(r.X)));
        minY = std::min(minY, int32_t(roundHalfEven(r.Y)));
        maxX = std::max(maxX, int32_t(roundHalfEven(r.X + r.Width)));
        maxY = std::max(maxY, int32_t(roundHalfEven(r.Y + r.Height)));
    }
    if (maxX - minX <= 0 || maxY - minY <= 0)
        return {};
    return {minX, minY, maxX - minX, maxY - minY};
}

// An object that is already selected leaves the selection as it is, even when exclusive is set;
// that is what lets a press on one of several selected objects drag them together. Null with
// exclusive clears the selection, and null without it changes nothing. Repaint and notification
// follow in each case.
void TQV_CardViewControl::SelectObject(TQV_CardObject* obj, bool exclusive)
{
    if (std::find(FSelection.begin(), FSelection.end(), obj) == FSelection.end() || !obj) {
        if (exclusive) {
            // Both records of the selection are emptied together; clearing one alone would leave
            // objects marked that this view no longer moves, or the reverse.
            if (FObjTree)
                FObjTree->ClearSelection();
            FSelection.clear();
        }
        if (obj && std::find(FSelection.begin(), FSelection.end(), obj) == FSelection.end()) {
            FSelection.push_back(obj);
            if (FObjTree)
                FObjTree->SelectObject(obj);
        }
    }
    update();
    Changed();
}

void TQV_CardViewControl::DeselectObject(TQV_CardObject* obj)
{
    FSelection.erase(std::remove(FSelection.begin(), FSelection.end(), obj), FSelection.end());
    if (FObjTree && obj)
        FObjTree->DeselectObject(obj);
    update();
    Changed();
}

void TQV_CardViewControl::ClearSelection()
{
    // Goes through the objects themselves and needs no tree. The pointers in FSelection must
    // therefore still be alive, so an object has to be taken out of the list before it is
    // destroyed.
    for (size_t i = FSelection.size(); i-- > 0;)
        FSelection[i]->SetSelected(false);
    FSelection.clear();
    update();
    Changed();
}

void TQV_CardViewControl::SelectObjectsInRect(TQVRectF r, bool exclusive)
{
    // A band drawn up or to the left arrives with negative sizes: {50, 40, -20, -10} becomes {30,
    // 30, 20, 10}.
    if (r.Width < 0) {
        r.X += r.Width;
        r.Width = -r.Width;
    }
    if (r.Height < 0) {
        r.Y += r.Height;
        r.Height = -r.Height;
    }
    if (exclusive)
        SelectObject(nullptr, true);
    if (!FObjTree)
        return;
    TQV_CardObjectList found;
    FObjTree->SelectObjectsInRect(r, found);
    // The objects are added one by one without exclusive, so each joins those before it. Listeners
    // are notified once per object.
    for (TQV_CardObject* o : found)
        SelectObject(o, false);
}

TQV_CardObject* TQV_CardViewControl::GetClickedObject(const TQVPointF& p, bool exclusive)
{
    if (!FObjTree)
        return nullptr;
    int32_t area = 0;
    TQV_CardObject* o = nullptr;
    // The exclusive search differs in its third argument and comes first; if it finds nothing, the
    // plain search decides. mousePressEvent asks for it when Shift is not held.
    if (exclusive)
        o = FObjTree->GetObjectAt(p, TQVAffine(), true, false, area);
    if (!o)
        o = FObjTree->GetObjectAt(p, TQVAffine(), false, false, area);
    return o;
}

// Tests the selected objects before the help lines, so a line lying under a selected object cannot
// be grabbed there. There is no early exit among the objects: if several are hit, the one later in
// FSelection wins. The line handed out is the list's own item, and mouseMoveEvent moves the help
// line through it.
THitTestRegion TQV_CardViewControl::HitTestSelection(const TQVPointF& p, TQV_CardObject*& obj, THelpLineItem*& line)
{
    THitTestRegion region = htNone;
    obj = nullptr;
    line = nullptr;
    for (TQV_CardObject* o : FSelection) {
        TQVPointF op;
        THitTestRegion r = htNone;
        if (o->HitTest(p, op, r)) {
            region = r;
            obj = o;
        }
    }
    if (obj || !FHelpLines)
        return region;
    for (size_t i = 0; i < FHelpLines->Count(); ++i) {
        THelpLineItem& h = FHelpLines->GetItem(i);
        // The reach is 2 mm on the card, not a number of pixels, so it grows on screen with the
        // zoom: about 8 pixels at 96 dpi and zoom 100, about 15 at zoom 200. The first line in
        // reach is taken.
        if (h.HelpLineType == hlHorz && std::fabs(p.Y - h.Position) < 2.0f) {
            line = &h;
            return htHorzHelpLine;
        }
        if (h.HelpLineType == hlVert && std::fabs(p.X - h.Position) < 2.0f) {
            line = &h;
            return htVertHelpLine;
        }
    }
    return htNone;
}

void TQV_CardViewControl::QVViewContextPopup(const QPoint& pixel)
{
    // Cleared first, so a click without a tree does not leave the object of an earlier menu
    // behind. The selection is not touched.
    FContextMenuObject = nullptr;
    if (!FObjTree)
        return;
    int32_t area = 0;
    FContextMenuObject = FObjTree->GetObjectAt(GetPoint(pixel), TQVAffine(), false, true, area);
}

void TQV_CardViewControl::contextMenuEvent(QContextMenuEvent* e)
{
    // The object under the pointer must be known before the menu opens, so that the menu's actions
    // can refer to it.
    QVViewContextPopup(e->pos());
    if (FPopupMenu)
        FPopupMenu->popup(e->globalPos());
}

// ---- operations ----------------------------------------------------------------------

void TQV_CardViewControl::FitSize()
{
    if (!FObjTree)
        return;
    // The tree has to settle its own size first, because FRect is read below.
    FObjTree->FitSize();
    const QSize parentSize = parentWidget() ? parentWidget()->size() : QSize(0, 0);
    const double z = FZoomFactor / 100.0;
    // Before the first paint the screen's resolution stands in.
    const double dx = FDPI.X > 0 ? FDPI.X : logicalDpiX(), dy = FDPI.Y > 0 ? FDPI.Y : logicalDpiY();
    // A card 90 mm wide at 96 dpi and zoom 100 needs 340 pixels, plus 15 to spare, so 355. The
    // view is never made smaller than its parent, so it also covers the space around a small card.
    const int w = std::max(int(std::lround(FObjTree->FRect.Width / 25.4 * dx * z + 15)), parentSize.width());
    const int h = std::max(int(std::lround(FObjTree->FRect.Height / 25.4 * dy * z + 15)), parentSize.height());
    setGeometry(0, 0, w, h);
}

void TQV_CardViewControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    update();
}

// The step is first narrowed against the whole selection and then applied equally, which keeps the
// objects' distances and stops the move at the left and top edge. Objects at X 3 and 20 moved by
// -10 go by -3, to 0 and 17. Nothing limits the move to the right or downwards.
void TQV_CardViewControl::MoveSelection(float dx, float dy)
{
    for (const TQV_CardObject* o : FSelection) {
        dx = std::max(dx, -o->FRect.X);
        dy = std::max(dy, -o->FRect.Y);
    }
    for (TQV_CardObject* o : FSelection)
        o->MoveRelative(dx, dy);
    SetModified();
    update();
}

// Builds the group under the parent of the first object and then removes the originals from their
// own parents. The order matters, since CreateFromList reads the objects. Gives null for an empty
// list. The method neither selects the group nor calls Changed.
TQV_CardObject* TQV_CardViewControl::Group(const TQV_CardObjectList& selobjs)
{
    if (selobjs.empty())
        return nullptr;
    TQV_CardObject* parent = selobjs.front()->FParent;
    TQV_CardObjectGroup* g = TQV_CardObjectGroup::CreateFromList(selobjs, parent);
    for (size_t i = selobjs.size(); i-- > 0;) {
        TQV_CardObject* o = selobjs[i];
        // RemoveChild hands back the owning pointer, and here it is dropped, so the object may be
        // gone afterwards. That is why the pointers this view holds to it are cleared first.
        FSelection.erase(std::remove(FSelection.begin(), FSelection.end(), o), FSelection.end());
        if (o == FEditObject)
            FEditObject = nullptr;
        if (o == FContextMenuObject)
            FContextMenuObject = nullptr;
        if (o == FLastClickedObj)
            FLastClickedObj = nullptr;
        if (o->FParent)
            o->FParent->RemoveChild(o);
    }
    if (parent)
        parent->TreeChange();
    return g;
}

void TQV_CardViewControl::CopySelectionToClipboard()
{
    // The list is fetched before the marks are cleared, because SelectedObjects reads those marks.
    // The copies are then made from unselected objects, and the view has no selection afterwards.
    const TQV_CardObjectList sel = SelectedObjects();
    ClearSelection();
    // This vector owns the copies, while list holds plain pointers to them, so it must live until
    // the XML is written. Growing it moves the owning pointers, not the objects, so earlier
    // entries in list stay valid.
    std::vector<TQV_CardObjectPtr> copies;
    TQV_CardObjectList list;
    for (const TQV_CardObject* o : sel) {
        copies.push_back(o->CreateCopy(nullptr));
        list.push_back(copies.back().get());
    }
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<card-objects>\n";
    WriteCardObjectListXML(list, xml);
    xml << "</card-objects>\n";
    const std::string text = xml.str();
    // The clipboard takes ownership of the mime object, so it is not deleted here. The same XML
    // goes out twice: as plain text for other programs and under the card type, the one CanPaste
    // looks for.
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(text));
    mime->setData(kCardObjectMime, QByteArray::fromStdString(text));
    QGuiApplication::clipboard()->setMimeData(mime);
}

bool TQV_CardViewControl::CanPaste()
{
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    return m && m->hasFormat(kCardObjectMime);
}

bool TQV_CardViewControl::PasteFromClipboard()
{
    if (!FObjTree || !CanPaste())
        return false;
    const std::string text = QGuiApplication::clipboard()->mimeData()->data(kCardObjectMime).toStdString();
    // Read into a scratch canvas first: a refused text adds nothing, not half of it.
    TQV_CardCanvas scratch(nullptr, FObjTree->FRect);
    if (!ParseCardObjects(&scratch, text)) {
        if (ShowMessage)
            ShowMessage(GetUILText("PROMPT_TEXTS", "CARD_PASTE_INVALID",
                                   "The clipboard holds no card objects that can be read."));
        return false;
    }
    // Taking the first child each time shortens the scratch canvas until it is empty.
    while (scratch.ChildCount() > 0) {
        TQV_CardObjectPtr c = scratch.RemoveChild(scratch.GetFirstChild());
        // The parent must be changed to the real tree, because the scratch canvas is destroyed
        // when this method returns.
        c->FParent = FObjTree;
        FObjTree->AddChild(std::move(c));
    }
    FObjTree->TreeChange();
    FitSize();
    update();
    Changed();
    return true;
}

void TQV_CardViewControl::DuplicateSelection()
{
    if (!FObjTree)
        return;
    // As in copying, the list is read before the marks are cleared. The copies then form the new
    // selection, ready to be moved.
    const TQV_CardObjectList sel = SelectedObjects();
    ClearSelection();
    for (const TQV_CardObject* o : sel) {
        TQV_CardObject* c = FObjTree->AddChild(o->CreateCopy(FObjTree));
        // 5 mm to the right and down keeps the copy from covering its original exactly.
        c->MoveRelative(5, 5);
        SelectObject(c, false);
    }
    FObjTree->TreeChange();
    FitSize();
    update();
}

void TQV_CardViewControl::SetHorzHelpLine(float pos)
{
    // Adds a lasting line to the list, whereas SetHorzHelpLinePos holds a single position that the
    // next call replaces.
    if (FHelpLines)
        FHelpLines->AddHelpLine(hlHorz, pos);
    update();
}

void TQV_CardViewControl::SetVertHelpLine(float pos)
{
    if (FHelpLines)
        FHelpLines->AddHelpLine(hlVert, pos);
    update();
}

bool TQV_CardViewControl::Print()
{
    if (!FObjTree)
        return false;
    const float cw = FObjTree->FRect.Width, ch = FObjTree->FRect.Height;
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog, so the dialog opens with the orientation that suits the card and the
    // user can still change it.
    printer.setPageOrientation(cw > ch ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (PrintDialog) {
        if (!PrintDialog(printer))
            return false;
    } else {
        QPrintDialog dlg(&printer, this);
        if (dlg.exec() != QDialog::Accepted)
            return false;
    }
    printer.setDocName("Quorvel PrintJob");
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Read only after the dialog, since another paper or orientation may have been chosen there.
    const QRectF page = printer.pageLayout().paintRect(QPageLayout::Millimeter);
    IQVCanvasPtr cvs = CreateCanvasOnPainter(painter);
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
    const float scale = CardPrintScale(float(page.width()), float(page.height()), cw, ch);
    // A world scale, not the page scale: point fonts keep their size through the page
    // scale and would print small in the enlarged text boxes.
    cvs->ScaleTransform(scale, scale);
    // The card's own rectangle starts 15 mm into the page.
    cvs->TranslateTransform(15 / scale, 15 / scale);
    FObjTree->DrawGPObject(cvs, 15, 15, false);
    painter.end();
    return true;
}

// ---- painting ------------------------------------------------------------------------

void TQV_CardViewControl::PrepareGrid()
{
    // Redraws the grid image only when size, zoom, step or unit differ from the last build. It
    // needs the resolution and GridPen, which paintEvent provides before calling it.
    const QSize sz = size();
    if (!FGridImage.isNull() && FCachedGridImageSize == sz && FCachedGridImageZoomFactor == FZoomFactor &&
        FCachedGridMod == FGridMod && FCachedGridUnit == FGridUnit)
        return;
    ++FGridBuilds;
    FCachedGridImageSize = sz;
    FCachedGridImageZoomFactor = FZoomFactor;
    FCachedGridMod = FGridMod;
    FCachedGridUnit = FGridUnit;
    // At least one pixel each way, because an image without size would be null: it could not be
    // painted on and would never count as cached.
    FGridImage = QImage(std::max(1, sz.width()), std::max(1, sz.height()), QImage::Format_ARGB32_Premultiplied);
    FGridImage.fill(Qt::transparent);
    QPainter p(&FGridImage);
    IQVCanvasPtr cvs = CreateCanvasOnPainter(p);
    const double z = FZoomFactor / 100.0;
    // The basic step is a tenth of an inch or one millimetre, about 9.6 or 3.8 pixels at 96 dpi
    // and zoom 100. FGridMod then keeps every nth line, so 5 with millimetres draws a line every 5
    // mm.
    const double stepX = FGridUnit == TQVUnit::qvUnitInch ? FDPI.X / 10.0 * z : FDPI.X / 25.4 * z;
    const double stepY = FGridUnit == TQVUnit::qvUnitInch ? FDPI.Y / 10.0 * z : FDPI.Y / 25.4 * z;
    // Leaves the image transparent; the line counts below would otherwise divide by zero.
    if (stepX <= 0 || stepY <= 0)
        return;
    const long nx = std::lround(sz.width() / stepX), ny = std::lround(sz.height() / stepY);
    for (long i = 0; i <= nx; ++i)
        if (i % FGridMod == 0)
            cvs->DrawLine(GridPen, float(i * stepX), 0.0f, float(i * stepX), float(sz.height()));
    for (long i = 0; i <= ny; ++i)
        if (i % FGridMod == 0)
            cvs->DrawLine(GridPen, 0.0f, float(i * stepY), float(sz.width()), float(i * stepY));
}

void TQV_CardViewControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (!GetGraphicsFactory())
        return;
    // The pens are created on first use, and only after the check above, when a graphics factory
    // exists.
    if (!GridPen)
        InitDrawingObjects();
    IQVCanvasPtr cvs = CreateCanvasOnPainter(painter);
    // Stored for the mouse code: GetPoint and CardToPixel work with the resolution of the last
    // paint.
    FDPI = {cvs->GetDpiX(), cvs->GetDpiY()};
    if (!FObjTree || FZoomFactor <= 0)
        return;
    cvs->SetSmoothingMode(TQVSmoothingMode(4));
    cvs->SetTextRenderingHint(TQVTextRenderingHint::qvTrAntiAlias);
    const uint32_t st = cvs->Save();
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
    // The zoom is a world scale: text in points follows it as the boxes do (the page
    // scale leaves point fonts at their 100 % size, narrower than the text's stored width).
    const float z = FZoomFactor / 100.0f;
    cvs->ScaleTransform(z, z);
    FObjTree->DrawGPObject(cvs, 0, 0, true);
    // Takes back the zoom and the millimetre unit, so that grid, help lines and band can be drawn
    // in plain widget pixels on top of the card.
    cvs->Restore(st);
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuPixel);
    cvs->SetPageScale(1.0f);
    if (FShowGrid) {
        PrepareGrid();
        painter.drawImage(0, 0, FGridImage);
    }
    auto hline = [&](float mmY) {
        const float y = float(CardToPixel({0, mmY}).y());
        cvs->DrawLine(BlueDotPen, 0.0f, y, float(width()), y);
    };
    auto vline = [&](float mmX) {
        const float x = float(CardToPixel({mmX, 0}).x());
        cvs->DrawLine(BlueDotPen, x, 0.0f, x, float(height()));
    };
    if (FHelpLines)
        for (size_t i = 0; i < FHelpLines->Count(); ++i) {
            const THelpLineItem& h = FHelpLines->GetItem(i);
            if (h.HelpLineType == hlHorz)
                hline(h.Position);
            else
                vline(h.Position);
        }
    if (FHorzHelpLinePos > 0)
        hline(FHorzHelpLinePos);
    if (FVertHelpLinePos > 0)
        vline(FVertHelpLinePos);
    if (FCurrentOp == TCardOperationType::opSelecting || FCurrentOp == TCardOperationType::opRectangle) {
        const QPointF a = CardToPixel({FSelectionRect.X, FSelectionRect.Y});
        // The band keeps the direction in which it was drawn, so its sizes may be negative;
        // normalized below puts the corners in order.
        const QPointF b = CardToPixel({FSelectionRect.X + FSelectionRect.Width, FSelectionRect.Y + FSelectionRect.Height});
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(a, b).normalized());
    }
}

// ---- mouse ---------------------------------------------------------------------------

bool TQV_CardViewControl::IsDraggable(const TQV_CardObject* o)
{
    if (!o)
        return false;
    // Other types count as background, so a press on them starts a selection band instead of a
    // drag.
    switch (o->FObjType) {
    case qvCardText:
    case qvCardTextField:
    case qvCardImage:
    case qvCardObjGroup:
    case qvCardBarcode: return true;
    default: return false;
    }
}

// Returns false and leaves v untouched when the dialog is cancelled. The EditNewText hook, if set,
// takes the dialog's place entirely. With a null text object the shared editor starts a new text,
// and its values are read right after it closes.
bool TQV_CardViewControl::RunTextEditor(TCardTextValues& v)
{
    if (EditNewText)
        return EditNewText(v);
    TFormCardTextInput& ed = TFormCardTextInput::Instance();
    ed.SetETextObj(nullptr);
    if (ed.exec() != QDialog::Accepted)
        return false;
    v.Text = ed.EText();
    v.FontName = ed.EFontName();
    v.FontSize = ed.EFontSize();
    v.FontStyle = ed.EFontStyle();
    v.FontColor = ed.EFontColor();
    v.Alignment = ed.EAlignment();
    return true;
}

// Common end for each newly created object. The pointer returned by AddChild is used from then on,
// because obj has been moved away. The mode returns to selecting, so a tool places one object and
// the next click selects again.
void TQV_CardViewControl::AddCreated(TQV_CardObjectPtr obj)
{
    obj->FParent = FObjTree;
    TQV_CardObject* o = FObjTree->AddChild(std::move(obj));
    FObjTree->TreeChange();
    SelectObject(o, true);
    FCurrentOp = TCardOperationType::opNone;
    FitSize();
    update();
    SetCurrentEditMode(TCardEditMode::remSelect);
}

void TQV_CardViewControl::mousePressEvent(QMouseEvent* e)
{
    if (!FObjTree)
        return;
    setFocus();
    const TQVPointF pt = GetPoint(e->position());
    if (e->button() != Qt::LeftButton)
        return;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    FLastClickedObj = GetClickedObject(pt, !shift);
    // A drag still marked as running at a new press is ended, so this press starts from a clean
    // state.
    if (FCurrentOp == TCardOperationType::opDragging)
        FCurrentOp = TCardOperationType::opNone;
    switch (FCurrentEditMode) {
    case TCardEditMode::remSelect: {
        TQV_CardObject* hitObj = nullptr;
        THelpLineItem* line = nullptr;
        const THitTestRegion region = HitTestSelection(pt, hitObj, line);
        switch (region) {
        case htLTHandle:
        case htRTHandle:
        case htRBHandle:
        case htLBHandle:
        case htLHandle:
        case htRHandle:
        case htTHandle:
        case htBHandle:
            // The rectangle and the point at the press are kept, and each move computes the new
            // size from them. Rounding therefore does not add up, and Shift can be pressed or
            // released midway.
            FSizingStartPt = pt;
            FEditObject = hitObj;
            FSizingHandle = region;
            FSizingRect = hitObj->FRect;
            FCurrentOp = TCardOperationType::opSizing;
            // The hit object comes from FSelection, so this call leaves the selection as it is and
            // only repaints and notifies.
            SelectObject(hitObj, true);
            return;
        case htHorzHelpLine:
        case htVertHelpLine:
            FDraggedLine = line;
            FCurrentOp = TCardOperationType::opHelpLineDrag;
            return;
        default:
            // Ctrl takes the object out of the selection, Shift adds it, and a plain press selects
            // it alone unless it is selected already.
            if (IsDraggable(FLastClickedObj)) {
                if (ctrl)
                    DeselectObject(FLastClickedObj);
                else
                    SelectObject(FLastClickedObj, !shift);
                update();
            } else {
                // With Shift the existing selection stays, so the band adds to it.
                SelectObject(nullptr, !shift);
                update();
                FSelectionStartPt = pt;
                FSelectionRect = {pt.X, pt.Y, 0, 0};
                FCurrentOp = TCardOperationType::opSelecting;
            }
        }
        break;
    }
    case TCardEditMode::remText: {
        TCardTextValues v;
        // An empty text counts like a cancelled dialog and creates nothing.
        if (RunTextEditor(v) && !v.Text.empty()) {
            AddCreated(TQV_CardTextObject::CreateText(pt.X, pt.Y, v.Text, v.FontName, v.FontSize, v.FontStyle,
                                                      v.FontColor, v.Alignment));
            return;
        }
        break;
    }
    case TCardEditMode::remTextRect:
        SelectObject(nullptr, false);
        update();
        FSelectionStartPt = pt;
        FSelectionRect = {pt.X, pt.Y, 0, 0};
        // The text is asked for in mouseReleaseEvent, when the size of the box is known.
        FCurrentOp = TCardOperationType::opRectangle;
        break;
    case TCardEditMode::remImage: {
        std::string folder = ImageImportDir ? ImageImportDir() : std::string();
        // A folder that is empty or only spaces falls back to the clipart folder.
        if (folder.find_first_not_of(' ') == std::string::npos)
            folder = GetImagePath("", "clipart");
        std::string file;
        const bool chosen = SelectImage && SelectImage(folder, file);
        if (chosen && !file.empty()) {
            // A picture the reader refuses is not added, and nothing is copied for it.
            if (const TPictureRead read = ReadPicture(file); read.Image.isNull()) {
                if (ShowMessage)
                    ShowMessage(Format(GetUILText("PROMPT_TEXTS", "CARD_IMAGE_NOT_READ",
                                                  "The picture \"%s\" was not added: %s"),
                                       std::filesystem::path(file).filename().string(),
                                       read.Refusal.empty() ? std::string("it is no readable picture") : read.Refusal));
                FCurrentOp = TCardOperationType::opNone;
                break;
            }
            bool copied = false;
            const std::string name = CardImageNameForFile(file, &copied);
            if (name.empty()) {
                if (ShowMessage)
                    ShowMessage(GetUILText("PROMPT_TEXTS", "CARD_IMAGE_NOT_COPIED",
                                           "The picture could not be copied into your picture folder."));
                FCurrentOp = TCardOperationType::opNone;
                break;
            }
            auto img = std::make_unique<TQV_CardImageObject>(pt.X, pt.Y, 0, 0, name);
            if (!img->EImage() || img->EImage()->GetWidth() == 0) {
                // The object could not load the picture under its card name. The file is removed
                // only if this call copied it, so a picture that was there before survives; a
                // failed removal is ignored.
                std::error_code ec;
                if (copied)
                    std::filesystem::remove(GetUserImagePath(name), ec);
                FCurrentOp = TCardOperationType::opNone;
                break;
            }
            if (const IQVImagePtr& pic = img->EImage()) {
                // Pixels become millimetres through the picture's own resolution, with 96 dpi when
                // it states none. 600 pixels at 300 dpi give 50.8 mm.
                const float hr = pic->GetHorizontalResolution() > 0 ? pic->GetHorizontalResolution() : 96;
                const float vr = pic->GetVerticalResolution() > 0 ? pic->GetVerticalResolution() : 96;
                img->FRect.Width = float(pic->GetWidth()) / hr * 25.4f;
                img->FRect.Height = float(pic->GetHeight()) / vr * 25.4f;
            }
            AddCreated(std::move(img));
            return;
        }
        FCurrentOp = TCardOperationType::opNone;
        break;
    }
    case TCardEditMode::remBarcode:
        AddCreated(std::make_unique<TQV_CardBarcodeObject>(pt.X, pt.Y, 100, 100, 58));
        return;
    }
    // Reached by the cases that break instead of returning. A band has already set FCurrentOp, so
    // no drag starts on top of it. Dragging proper begins with the first movement, so a plain
    // click moves nothing.
    if (FCurrentOp == TCardOperationType::opNone && IsDraggable(FLastClickedObj)) {
        FCurrentOp = TCardOperationType::opStartDrag;
        FDragStartPos = FLastDragPos = pt;
    }
}

TQVRectF TQV_CardViewControl::CalcSizingRect(const TQVPointF& p, bool keepAspect) const
{
    return CalcCardSizingRect(FSizingRect, FSizingHandle, p.X - FSizingStartPt.X, p.Y - FSizingStartPt.Y, keepAspect);
}

void TQV_CardViewControl::mouseMoveEvent(QMouseEvent* e)
{
    if (!FObjTree)
        return;
    const TQVPointF pt = GetPoint(e->position());
    const bool left = e->buttons() & Qt::LeftButton;
    switch (FCurrentOp) {
    case TCardOperationType::opStartDrag:
        // This event only switches the state. The distance is not lost, because FDragStartPos
        // still holds the press point and the next move is measured from there.
        if (pt.X != FDragStartPos.X || pt.Y != FDragStartPos.Y) {
            FLastClickedObj = nullptr;
            FCurrentOp = TCardOperationType::opDragging;
        }
        break;
    case TCardOperationType::opDragging:
        MoveSelection(pt.X - FDragStartPos.X, pt.Y - FDragStartPos.Y);
        SetModified();
        // MoveSelection moves relative to the current place, so the start must follow the pointer;
        // otherwise the same distance would be added again with each event.
        FDragStartPos = pt;
        break;
    default:
        break;
    }
    if (left && OnDragOverHook && FCurrentOp != TCardOperationType::opNone)
        OnDragOverHook(e->position().toPoint());
    if (left) {
        if (FCurrentOp == TCardOperationType::opHelpLineDrag && FDraggedLine) {
            // A horizontal line is placed by its Y and a vertical one by its X.
            FDraggedLine->Position = FDraggedLine->HelpLineType == hlHorz ? pt.Y : pt.X;
            SetModified();
            update();
        } else if (FCurrentOp == TCardOperationType::opSizing && FEditObject) {
            FEditObject->FRect = CalcSizingRect(pt, e->modifiers() & Qt::ShiftModifier);
            SetModified();
            // The object has to adapt to its new rectangle, so this comes after FRect is set and
            // before the repaint.
            FEditObject->UpdateObject();
            update();
        } else if (FCurrentOp == TCardOperationType::opSelecting || FCurrentOp == TCardOperationType::opRectangle) {
            FSelectionRect = {FSelectionStartPt.X, FSelectionStartPt.Y, pt.X - FSelectionStartPt.X,
                              pt.Y - FSelectionStartPt.Y};
            update();
        }
    } else if (FCurrentEditMode == TCardEditMode::remSelect) {
        TQV_CardObject* o = nullptr;
        THelpLineItem* line = nullptr;
        // Opposite handles share a cursor. A vertical help line moves sideways and so shares the
        // one of the left and right handles.
        switch (HitTestSelection(pt, o, line)) {
        case htObjArea: setCursor(Qt::SizeAllCursor); break;
        case htLTHandle:
        case htRBHandle: setCursor(RoomCursor(24)); break;
        case htRTHandle:
        case htLBHandle: setCursor(RoomCursor(25)); break;
        case htLHandle:
        case htRHandle:
        case htVertHelpLine: setCursor(RoomCursor(22)); break;
        case htTHandle:
        case htBHandle:
        case htHorzHelpLine: setCursor(RoomCursor(23)); break;
        default: unsetCursor();
        }
    }
}

void TQV_CardViewControl::mouseReleaseEvent(QMouseEvent* e)
{
    if (!FObjTree)
        return;
    const TQVPointF pt = GetPoint(e->position());
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // The start point stays exact and only the extent is rounded to whole millimetres, half to
    // even: 2.5 becomes 2 and 3.5 becomes 4.
    auto roundedBand = [&] {
        return TQVRectF{FSelectionStartPt.X, FSelectionStartPt.Y, roundHalfEven(pt.X - FSelectionStartPt.X),
                        roundHalfEven(pt.Y - FSelectionStartPt.Y)};
    };
    switch (FCurrentOp) {
    case TCardOperationType::opSelecting:
        FSelectionRect = roundedBand();
        SelectObjectsInRect(FSelectionRect, !shift);
        FCurrentOp = TCardOperationType::opNone;
        SetModified();
        update();
        break;
    case TCardOperationType::opHelpLineDrag:
        // Dragging a help line beyond the left or top edge of the card is how it is removed; one
        // at exactly 0 stays. The loop runs backwards because each deletion shifts the later
        // indexes.
        if (FHelpLines)
            for (size_t i = FHelpLines->Count(); i-- > 0;)
                if (FHelpLines->GetItem(i).Position < 0)
                    FHelpLines->Delete(i);
        // Must be dropped here, since the dragged line may be one of those just deleted.
        FDraggedLine = nullptr;
        FCurrentOp = TCardOperationType::opNone;
        update();
        break;
    case TCardOperationType::opRectangle: {
        FSelectionRect = roundedBand();
        TQVRectF r = FSelectionRect;
        if (r.Width < 0) {
            r.X += r.Width;
            r.Width = -r.Width;
        }
        if (r.Height < 0) {
            r.Y += r.Height;
            r.Height = -r.Height;
        }
        TCardTextValues v;
        // The mode is checked again, because it may have changed since the press. FCurrentOp still
        // says opRectangle while the editor is open, so the band stays visible behind it.
        if (FCurrentEditMode == TCardEditMode::remTextRect && RunTextEditor(v) && !v.Text.empty()) {
            AddCreated(TQV_CardTextObject::CreateTextRect(r, v.Text, v.FontName, v.FontSize, v.FontStyle,
                                                          v.FontColor, v.Alignment));
        } else {
            FCurrentOp = TCardOperationType::opNone;
            update();
        }
        break;
    }
    default:
        // Sizing and dragging need nothing more, as their changes were applied during the moves.
        FCurrentOp = TCardOperationType::opNone;
    }
    FDraggedLine = nullptr;
    FEditObject = nullptr;
}

// ---- keys ----------------------------------------------------------------------------

void TQV_CardViewControl::SelectNextObject(bool previous, bool add)
{
    if (!FObjTree)
        return;
    TQV_CardObject* ref = FSelection.empty() ? nullptr : FSelection.back();
    TQV_CardObject* parent = ref && ref->FParent ? ref->FParent : FObjTree;
    TQV_CardObject* next = nullptr;
    if (ref)
        next = previous ? parent->GetPreviousChild(ref) : parent->GetNextChild(ref);
    if (!next)
        next = previous ? parent->GetLastChild() : parent->GetFirstChild();
    if (next)
        SelectObject(next, !add);
}

void TQV_CardViewControl::keyPressEvent(QKeyEvent* e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // Arrow keys move by 1 mm, or by 10 mm with Shift.
    const float step = shift ? 10.0f : 1.0f;
    switch (e->key()) {
    case Qt::Key_Tab: SelectNextObject(false, e->modifiers() & Qt::ControlModifier); break;
    case Qt::Key_Backtab: SelectNextObject(true, e->modifiers() & Qt::ControlModifier); break;
    case Qt::Key_Left: MoveSelection(-step, 0); break;
    case Qt::Key_Right: MoveSelection(step, 0); break;
    case Qt::Key_Up: MoveSelection(0, -step); break;
    case Qt::Key_Down: MoveSelection(0, step); break;
    case Qt::Key_Delete:
        // The view does not delete objects itself; the owner of this hook decides what happens.
        if (OnRemoveRequested)
            OnRemoveRequested();
        break;
    // Returns before accept, so an unused key can travel on to the parent widget.
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

void TQV_CardViewControl::keyReleaseEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // A held key sends releases as well as presses. MoveSelection does not refit the view, so
        // this is done once, when the key is really let go.
        if (!e->isAutoRepeat())
            FitSize();
        break;
    default: QWidget::keyReleaseEvent(e);
    }
}

} // namespace qv
