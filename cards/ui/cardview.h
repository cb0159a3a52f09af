#pragma once
// TQV_CardViewControl: the design surface of the card designer. It shows one card
// canvas at a zoom with grid and help lines, and turns mouse and keys into
// selection, moving, resizing, creation of texts, pictures and QR codes and the
// placing of help lines. Positions are card millimetres; pixels relate to them by
// px = mm / 25.4 * dpi * zoom / 100, the resolution learnt at each paint.

#include "cards/cardobjs.h"
#include "drawing/graphics.h"
#include "model/helplines.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

class QPrinter;
class QAction;
class QMenu;

namespace qv {

enum class TCardEditMode : uint8_t { remSelect, remText, remTextRect, remImage, remBarcode };
enum class TCardOperationType : uint8_t {
    opNone, opStartDrag, opDragging, opRotating, opSizing, opDrawing, opSelecting, opRectangle, opLineSizing,
    opHelpLineDrag
};

// The clipboard format of card objects: the UTF-8 "card-objects" XML.
inline constexpr const char* kCardObjectMime = "Quorvel CardObject";

// What the text editor answers for a new text.
struct TCardTextValues {
    std::string Text;
    std::string FontName = "Arial";
    int32_t FontSize = 18;
    uint8_t FontStyle = 0;
    uint32_t FontColor = 0xFF000000;
    TAlignment Alignment = taLeftJustify;
};

// The resize rule of a handle: the rectangle from the one at the press, the pointer's
// offset since then and whether the aspect ratio is kept.
TQVRectF CalcCardSizingRect(const TQVRectF& start, THitTestRegion handle, float dx, float dy, bool keepAspect);
// The page scale that fits a card into the page less 30 mm each way.
float CardPrintScale(float pageW, float pageH, float cardW, float cardH);
// A picked picture file kept by the name cards store: a file of the picture folders
// keeps its bare name; one from elsewhere is copied into the user's picture folder
// first, never over a different picture of that name (a free name "logo-2.png" then).
// Empty when the copy fails; copied tells whether a new file was made.
std::string CardImageNameForFile(const std::string& path, bool* copied = nullptr);

class TQV_CardViewControl : public QWidget, public ICardView {
    Q_OBJECT
public:
    explicit TQV_CardViewControl(QWidget* parent = nullptr);
    ~TQV_CardViewControl() override;

    // ---- what the host sets ----
    TQV_CardCanvas* ObjTree() const { return FObjTree; }
    void SetObjTree(TQV_CardCanvas* tree);
    THelpLines* HelpLines() const { return FHelpLines; }
    void SetHelpLines(THelpLines* lines) { FHelpLines = lines; }
    int32_t ZoomFactor() const { return FZoomFactor; }
    void SetZoomFactor(int32_t zoom);
    QAction* ZoomAction() const { return FZoomAction; }
    void SetZoomAction(QAction* a) { FZoomAction = a; }
    TCardEditMode CurrentEditMode() const { return FCurrentEditMode; }
    void SetCurrentEditMode(TCardEditMode m);
    bool ShowGrid() const { return FShowGrid; }
    void SetShowGrid(bool on);
    TQVUnit GridUnit() const { return FGridUnit; }
    void SetGridUnit(TQVUnit u);
    int32_t GridMod() const { return FGridMod; }
    void SetGridMod(int32_t m);
    float HorzHelpLinePos() const { return FHorzHelpLinePos; }
    void SetHorzHelpLinePos(float v);
    float VertHelpLinePos() const { return FVertHelpLinePos; }
    void SetVertHelpLinePos(float v);
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* m) { FPopupMenu = m; }

    // The drawing settings the designer keeps here for the objects made next.
    std::string CurrentFontName = "Arial";
    int32_t CurrentFontSize = 18;
    uint8_t CurrentFontStyles = 0;
    uint32_t CurrentFontColor = 0xFF000000;
    TAlignment CurrentAlignment = taLeftJustify;
    uint32_t CurrentFillColor = 0xFFFFFFFF;
    uint32_t CurrentLineColor = 0xFF000000;
    float CurrentLineWidth = 1.0f;

    // ---- selection ----
    TQV_CardObjectList SelectedObjects();
    int32_t SelectionCount() const { return int32_t(FSelection.size()); }
    const TQV_CardObjectList& Selection() const { return FSelection; }
    // Bounding box of the selection in whole millimetres (x, y, w, h); zeros for none.
    TQVRect SelectionRect() const;
    void SelectObject(TQV_CardObject* obj, bool exclusive);
    void DeselectObject(TQV_CardObject* obj);
    void ClearSelection();
    void ClearEditObject() { FEditObject = nullptr; }
    void SelectObjectsInRect(TQVRectF selrect, bool exclusive);
    TQV_CardObject* ContextMenuObject() const { return FContextMenuObject; }
    void SetContextMenuObject(TQV_CardObject* o) { FContextMenuObject = o; }
    void QVViewContextPopup(const QPoint& pixel);

    // ---- operations ----
    void FitSize();
    void MoveSelection(float dx, float dy);
    TQV_CardObject* Group(const TQV_CardObjectList& selobjs);
    void CopySelectionToClipboard();
    // False (and nothing pasted) without our format or with text the reader refuses.
    bool PasteFromClipboard();
    static bool CanPaste();
    void DuplicateSelection();
    bool CanDuplicate() const { return !FSelection.empty(); }
    // Prints the card on one page; false when the print dialog was cancelled.
    bool Print();
    // Card point of a pixel of this control; (0, 0) until the first paint.
    TQVPointF GetPoint(const QPointF& pixel) const;
    QPointF CardToPixel(const TQVPointF& p) const;
    void SetHorzHelpLine(float pos);
    void SetVertHelpLine(float pos);
    TCardOperationType CurrentOp() const { return FCurrentOp; }
    // How often the grid image was built (it is built again only when its key changes).
    int32_t GridBuildCount() const { return FGridBuilds; }

    // ---- ICardView ----
    void InvalidateView() override { update(); }

    // ---- the host's hooks ----
    // The text editor for a new text; false on cancel. Default: the card text editor.
    std::function<bool(TCardTextValues&)> EditNewText;
    // The picture chooser from a start folder; false when cancelled.
    std::function<bool(const std::string& startFolder, std::string& fileName)> SelectImage;
    // The start folder of the picture chooser (the "CARDIMG_IMPORTDIR" setting).
    std::function<std::string()> ImageImportDir;
    // Delete pressed on the control: the host removes the selection.
    std::function<void()> OnRemoveRequested;
    // A message for the user (a paste refused).
    std::function<void(const std::string&)> ShowMessage;
    // The print dialog on the printer; false when cancelled.
    std::function<bool(QPrinter&)> PrintDialog;
    // Drags over the control (the host's auto-scroll).
    std::function<void(const QPoint& pos)> OnDragOverHook;
    // Told after every change of the selection or the design (the host's status).
    std::function<void()> OnChanged;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }
    void resizeEvent(QResizeEvent* e) override;

private:
    void SetModified();
    void Changed();
    TQV_CardObject* GetClickedObject(const TQVPointF& p, bool exclusive);
    THitTestRegion HitTestSelection(const TQVPointF& p, TQV_CardObject*& obj, THelpLineItem*& line);
    TQVRectF CalcSizingRect(const TQVPointF& p, bool keepAspect) const;
    bool RunTextEditor(TCardTextValues& v);
    void AddCreated(TQV_CardObjectPtr obj);
    void SelectNextObject(bool previous, bool add);
    void PrepareGrid();
    static bool IsDraggable(const TQV_CardObject* o);

    TQV_CardCanvas* FObjTree = nullptr;
    THelpLines* FHelpLines = nullptr;
    THelpLineItem* FDraggedLine = nullptr;
    TQVPointF FDragStartPos, FLastDragPos;
    QAction* FZoomAction = nullptr;
    QMenu* FPopupMenu = nullptr;
    int32_t FZoomFactor = 0;
    TCardOperationType FCurrentOp = TCardOperationType::opNone;
    TQVPointF FSizingStartPt;
    THitTestRegion FSizingHandle = htNone;
    TQVRectF FSizingRect;
    QImage FGridImage;
    QSize FCachedGridImageSize;
    int32_t FCachedGridImageZoomFactor = -1, FCachedGridMod = -1;
    TQVUnit FCachedGridUnit = TQVUnit::qvUnitCentimeter;
    int32_t FGridBuilds = 0;
    TQVPointF FSelectionStartPt;
    TQV_CardObject* FEditObject = nullptr;
    TQV_CardObjectList FSelection;
    TQV_CardObject* FContextMenuObject = nullptr;
    TQV_CardObject* FLastClickedObj = nullptr;
    TCardEditMode FCurrentEditMode = TCardEditMode::remSelect;
    TQVRectF FSelectionRect;
    float FHorzHelpLinePos = -1, FVertHelpLinePos = -1;
    TQVPointF FDPI;
    bool FShowGrid = false;
    TQVUnit FGridUnit = TQVUnit::qvUnitCentimeter;
    int32_t FGridMod = 10;
};

} // namespace qv
