#pragma once
// TQV_ViewControl: the floor plan of one room, for designing the room and for
// seating guests. It lives in its pane's scroll area, is always as large as the
// room at the current zoom, paints only what is exposed through the drawing
// layer's canvas, and owns the mouse and keyboard state machine, drag and drop and
// the clipboard of room objects.
//
// Pixels are the control's own coordinates; pixel = world × zoom / 100 with the
// zoom an integer percentage. Objects the control remembers are watched: when
// one is freed or leaves the room the control forgets it.

#include "drawing/canvas.h"
#include "model/qvobjs.h"
#include "model/types.h"
#include "roomview/roomviewhost.h"

#include <QCursor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QDrag;
class QScrollArea;
class QTimer;

namespace qv {

class TQV_Group;
class TQV_ObjectGroup;
class TQV_Guest;
class TQV_Seat;
class THelpLineItem;
class THelpLines;
class TPrintAreaItem;
class TPrintAreas;
class TGuestDragObject;
class TGroupDragObject;
class TQVDragPayload;

enum class TRoomEditMode : uint8_t {
    remSelect, remLine, remRect, remRoundRect, remOval, remText, remLabel, remImage, remZoomObj, remZoomRect,
    remPrintArea, remPanning, remPanningTemp
};
using enum TRoomEditMode;

enum class TOperationType : uint8_t {
    opNone, opStartDrag, opDragging, opRotating, opSizing, opDrawing, opSelecting, opLineSizing, opZooming,
    opZoomObject, opHelpLineDrag, opLabelDrag, opPrintArea, opPrintAreaModify
};
using enum TOperationType;

enum class TZoomMode : uint8_t { zmZoomIn, zmZoomOut };
using enum TZoomMode;

enum class TMagnetMode : uint8_t { mmGridMagnetic, mmHelpLineMagnetic };
using enum TMagnetMode;
using TMagnetModes = TQVSet<TMagnetMode, uint8_t>;

// The clipboard format of room objects.
inline constexpr const char* kQuorvelObjectMime = "application/x-quorvel-object";

// R(x): nearest integer, halves to the even neighbour.
int32_t RoundEven(double x);
// Floor when the signed fraction is below one half, else ceiling.
int32_t RoundHalfUp(double x);

// What a hint at a point shows.
struct TRoomHint {
    std::string Text;
    QRect CursorRect;  // control pixels
    QPoint Pos;        // control pixels
    int32_t ExtraHideMs = 0;
};

class TQV_ViewControl : public QWidget {
    Q_OBJECT
public:
    explicit TQV_ViewControl(QWidget* parent = nullptr, IQVRoomViewHost* host = nullptr);
    ~TQV_ViewControl() override;

    // ---- binding ----
    void SetObjTree(TQV_Group* room);
    TQV_Group* ObjTree() const { return FObjTree; }
    TViewmode ViewMode() const;
    // The room designer or the table designer: objects are edited.
    bool Designing() const;
    IQVRoomViewHost* Host() const { return FHost; }
    void SetHost(IQVRoomViewHost* host) { FHost = host; }
    std::function<void(TQV_ViewControl*)> OnZoomChanged;

    // ---- coordinates ----
    TQVPoint ScreenToView(const TQVPoint& pt) const;
    TQVSize ScreenToView(const TQVSize& sz) const;
    TQVRect ScreenToView(const TQVRect& rc) const;
    TQVPoint ViewToScreen(const TQVPoint& pt) const;
    TQVSize ViewToScreen(const TQVSize& sz) const;
    TQVRect ViewToScreen(const TQVRect& rc) const;
    TQVPoint GetPoint(const TQVPoint& pt) const;
    QPoint SCrollPos() const;
    void SetSCrollPos(const QPoint& pos);

    // ---- zoom and size ----
    int32_t zoomfactor() const { return FZoomFactor; }
    void SetZoomFactor(int32_t zoom);
    // The zoom action: its data holds the zoom, which the control takes at once.
    void SetZoomAction(QAction* action);
    QAction* ZoomAction() const { return FZoomAction; }
    void FitSize();
    void ScrollRectIntoView(const TQVRect& rc);
    void ScrollIntoView(TQV_Object* obj);
    int32_t ZoomToFit(TQV_Object* obj, TQVRect& rcnew) const;
    int32_t ZoomRectangle(const TQVRect& rc, TZoomMode zm, TQVRect& rcnew) const;
    int32_t ZoomStepAt(const TQVPoint& pt, TZoomMode zm, TQVRect& rcnew) const;
    static TQV_Object* GetZoomObject(TQV_Object* obj);

    // ---- view options and grid ----
    TViewOptions viewoptions() const { return FViewOptions; }
    void SetViewOptions(TViewOptions options);
    void SetViewOption(TViewOption vopt, bool bOn);
    bool ShowGrid() const { return FShowGrid; }
    void SetShowGrid(bool v);
    int32_t GridMod() const { return FGridMod; }
    void SetGridMod(int32_t v);
    TQVColor GridColor() const { return FGridColor; }
    void SetGridColor(TQVColor v);
    uint8_t GridUnit() const { return FGridUnit; }
    void SetGridUnit(uint8_t v);
    TMagnetModes MagnetModes() const { return FMagnetModes; }
    void SetMagnetModes(TMagnetModes m) { FMagnetModes = m; }
    TQVColor FCurrentFillColor = 0xFFFFFFFF;
    TQVColor FCurrentLineColor = 0xFF000000;
    float FCurrentLineWidth = 1.0f;

    // ---- help lines and print areas ----
    THelpLines* HelpLines() const;
    TPrintAreas* printAreas() const;
    int32_t HorzHelpLinePos() const { return FHorzHelpLinePos; }
    int32_t VertHelpLinePos() const { return FVertHelpLinePos; }
    void SetHorzHelpLinePos(int32_t v);
    void SetVertHelpLinePos(int32_t v);
    void SetHorzHelpLine(float value);
    void SetVertHelpLine(float value);
    void AddPrintAreaRect(const TQVRect& selrect, bool exclusive);

    // ---- selection ----
    void SelectObject(TQV_Object* obj, bool exclusive);
    void DeselectObject(TQV_Object* obj);
    void ClearSelection();
    void SelectObjectsInRect(const TQVRect& selrect, bool exclusive);
    TQV_ObjectList SelectedGuests();
    TQV_ObjectList SelectedSeats();
    TQV_ObjectList SelectedObjects();
    TQV_ObjectList SelectedLabels();
    int32_t SelectionCount();
    TQVRect SelectionRect() const;
    const TQV_ObjectList& Selection() const { return FSelection; }
    void SetBlinkObject(TQV_Object* obj);
    TQV_Object* GetBlinkObject() const { return FBlinkObj; }
    void ClearEditObject() { FEditObject = nullptr; }
    void MoveSelection(int32_t dx, int32_t dy);
    void SelectNextObject(bool addToSelection);
    void SelectPreviousObject(bool addToSelection);

    // ---- hit tests and hints ----
    TQV_Object* getObjectAt(const TQVPoint& pt) const;
    TQV_Object* FindObjectAt(const TQVPoint& pt, bool preferSelected) const;
    struct THandleHit {
        THitTestRegion Region = htNone;
        TQV_Object* Object = nullptr;
        THelpLineItem* HelpLine = nullptr;
        TPrintAreaItem* PrintArea = nullptr;
        TQVPointF Point;
    };
    THandleHit HitTestHandles(const TQVPoint& pt) const;
    // The hint at a point; false when none shows.
    bool DoShowHint(const QPoint& pt, TRoomHint& hint);
    // Both answer none once their object left the room or was freed.
    TQV_Object* ContextMenuObject() const;
    TPrintAreaItem* ContextPrintArea() const;

    // ---- tools and snapping ----
    TRoomEditMode CurrentEditMode() const { return FCurrentEditMode; }
    void SetCurrentEditMode(TRoomEditMode mode);
    TOperationType CurrentOp() const { return FCurrentOp; }
    void SetCurrentOp(TOperationType op) { FCurrentOp = op; }
    TZoomMode ZoomMode() const { return FZoomMode; }
    bool SnapPointF(TQVPointF& pt) const;
    bool SnapPoint(TQVPoint& pt) const;
    bool SnapObject(TQV_Object* obj) const;
    // The cursor number last set (0 default, -1 text beam, -2 four-way sizing).
    int32_t CursorNumber() const { return FCursorNumber; }
    TQVRect SelectionRectPixels() const { return FSelectionRect; }
    TQV_Object* EditObject() const { return FEditObject; }
    TQV_Object* LastClickedObj() const { return FLastClickedObj; }
    TQV_Object* HighlightObj() const { return FHighlightObj; }
    bool DraggedItemIsSet() const { return FDraggedObj || FDraggedGuest || FDraggedHelpLine || FDraggedPrintArea; }

    // ---- panning: the tracking timer with an injected clock (milliseconds) ----
    void SetClock(std::function<int64_t()> clock) { FClock = std::move(clock); }
    void TrackingTimerTick();
    bool TrackingTimerActive() const;
    float SpeedX() const { return FSpeedX; }
    float SpeedY() const { return FSpeedY; }

    // ---- drags the control starts: the payload goes to this hook (default: a QDrag) ----
    std::function<void(const std::shared_ptr<TQVDragPayload>&, uint64_t token)> OnStartDrag;
    // The drag that this control started ended.
    void DragFinished();
    // The picture that follows the mouse in a drag started here (a guest's); null for none.
    static QPixmap DragPixmap(TQVDragPayload& payload, QPoint& hotSpot);
    // The cursor the payload asked for at the last drag event over this control.
    const QCursor& DragCursor() const { return FDragCursor; }

    // ---- clipboard, duplicates and groups ----
    bool CanCopy() { return SelectionCount() > 0; }
    bool CanDuplicate() { return SelectionCount() > 0; }
    void CopySelectionToClipboard();
    bool PasteFromClipboard();
    void DuplicateSelection();
    TQV_Object* Group(const TQV_ObjectList& selobjs);

    // A guest drop of several guests seats them after the drop event returned; tests wait for it.
    int32_t PendingSeatRuns() const { return FPendingSeatRuns; }

    // ---- freed-object watch (called by the model's freed hooks) ----
    void ObjectFreed(const TQV_Object* obj);
    void GuestFreed(const TQV_Guest* guest);

protected:
    // What differs between the room and the table designer's canvas.
    virtual void markModified();
    // A new drawn object at p for a drawing tool (none: the tool draws nothing).
    virtual std::unique_ptr<TQV_Object> NewDrawnObject(TRoomEditMode tool, const TQVPoint& p);
    // A picture object for a picture chosen by the user: name is the stored name, path the file.
    virtual std::unique_ptr<TQV_Object> NewPictureObject(const TQVPoint& p, const std::string& name,
                                                         const std::string& path);
    // An object dropped from a drag of objects, placed and selected.
    virtual void GroupDropped(TDragSourceType, TQV_Object*) {}
    // The empty group that Group fills.
    virtual std::unique_ptr<TQV_ObjectGroup> NewObjectGroup();

    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool event(QEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }
    void hideEvent(QHideEvent* e) override;

private:
    struct TShift {
        bool Shift = false, Alt = false, Ctrl = false, Left = false, Double = false;
    };
    static TShift shiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b, bool dbl = false);

    QScrollArea* scrollBox() const;
    QSize clientSize() const;
    bool modelEditAllowed() const;
    void invalidateViews();
    void invalidatePixels(const TQVRect& rc);
    // The pixels the objects paint; none when their drawing reaches past their
    // bounds (info labels, guest labels, relation lines).
    std::optional<QRect> paintedArea(const TQV_ObjectList& objs);
    // After the objects moved: this view repaints their old and new place, the
    // room's other views repaint whole. Answers the place, none when all repaints.
    std::optional<QRect> invalidateMove(const std::optional<QRect>& before, const TQV_ObjectList& objs);
    void setCursorNumber(int32_t n);
    bool inRoom(const TQV_Object* obj) const;
    void forgetIfGone();
    void prepareGrid();
    void drawPrintAreas(const IQVCanvasPtr& cvs);
    void invalidateHelpLinePos(THelpLineType t, float pos);
    void invalidatePrintArea(const TPrintAreaItem& pa);
    TQVPoint worldOfPixel(int32_t x, int32_t y) const;
    void handsBackDisplacedGuests(TQV_Object* obj);
    void endSizing();

    void MouseDown(Qt::MouseButton button, TShift shift, int32_t x, int32_t y);
    void MouseMove(TShift shift, int32_t x, int32_t y);
    void MouseUp(Qt::MouseButton button, TShift shift, int32_t x, int32_t y);
    void startPanning(const QPoint& controlPos);
    void panningMove(const QPoint& controlPos, TShift shift);
    void endPanning();
    void hoverCursor(int32_t x, int32_t y, bool printAreasOnly);
    void startPlatformDrag();
    void placeText(const TQVPoint& p);
    void placePicture(const TQVPoint& p);

    // drag and drop
    void highlightSeat(TQV_Object* obj);
    void unhighlight();
    bool dragOverGuest(TGuestDragObject& g, TQV_Object* obj);
    bool dragOverGroup(TGroupDragObject& g, int32_t x, int32_t y);
    void applyDragCursor(TQVDragPayload* payload, bool accepted, TQV_Object* obj);
    void dropGuests(TGuestDragObject& g, TQV_Object* obj, bool escort);
    void scheduleAutoSeat(TQV_Object* table, const std::vector<TQV_Guest*>& guests);

    IQVRoomViewHost* FHost = nullptr;
    TQV_Group* FObjTree = nullptr;
    QPointer<QAction> FZoomAction;
    int32_t FZoomFactor = 0;
    TOperationType FCurrentOp = opNone;
    TZoomMode FZoomMode = zmZoomIn;
    TQVPointF FRotationCenter;
    float FStartAngle = 0, FAngleOffset = 0;
    TQVPoint FSizingStartPt;
    THitTestRegion FSizingHandle = htNone;
    TPrintAreaHandle FPrintAreaHandle = pahLeft;
    TQVPoint FSelectionStartPt;
    TQVPoint FDragStartPos, FLastDragPos;
    // FDraggedItem, by kind.
    TQV_Object* FDraggedObj = nullptr;
    TQV_Guest* FDraggedGuest = nullptr;
    THelpLineItem* FDraggedHelpLine = nullptr;
    float FHelpLineStartPos = 0; // where the dragged help line was picked up
    TPrintAreaItem* FDraggedPrintArea = nullptr;
    TQV_Object* FEditObject = nullptr;
    bool FEditIsNew = false;
    TQV_Object* FHighlightObj = nullptr;
    TQV_Object* FBlinkObj = nullptr;
    TQV_ObjectList FSelection;
    TQV_Object* FContextMenuObject = nullptr;
    TPrintAreaItem* FContextPrintArea = nullptr;
    TQV_Object* FLastClickedObj = nullptr;
    TRoomEditMode FCurrentEditMode = remSelect;
    TRoomEditMode FOldEditMode = remSelect;
    TViewOptions FViewOptions;
    TQVRect FSelectionRect;
    IQVBitmapPtr FGridImage;
    QSize FCachedGridImageSize;
    int32_t FCachedGridImageZoomFactor = 0, FCachedGridMod = 0;
    TQVColor FCachedGridColor = 0;
    int32_t FGridMod = 6;
    bool FShowGrid = false;
    TQVColor FGridColor = 0x400000FF;
    uint8_t FGridUnit = 0;
    int32_t FHorzHelpLinePos = 0, FVertHelpLinePos = 0;
    TMagnetModes FMagnetModes{mmGridMagnetic, mmHelpLineMagnetic};
    bool FDragging = false;
    QPoint FPrevScrollPos;
    int64_t FPrevTick = 0;
    float FSpeedX = 0, FSpeedY = 0;
    QPoint FStartPos;
    QTimer* FTrackingTimer = nullptr;
    std::function<int64_t()> FClock;
    int32_t FCursorNumber = 0;
    uint64_t FDragToken = 0;
    QDrag* FRunningDrag = nullptr; // ours, while its loop runs
    QCursor FDragCursor;
    uint64_t FWatchToken = 0;
    int32_t FPendingSeatRuns = 0;
    // Shift held at the last input event: it switches snapping off.
    bool FShiftDown = false;
};

} // namespace qv
