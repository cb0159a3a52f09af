#pragma once
// TTableView: the dockable window showing one room (or, as the multi-room pane, any
// room through its selector). It owns the view control inside a scroll box, with
// rulers, the zoom box, the mode and property bars, the status bar and the two
// context menus; its commands are TRoomViewCommands. The room is never owned: the
// room's root group binds the pane through SetView.

#include "drawing/graphics.h"
#include "model/roomgroup.h"
#include "roomview/panescale.h"
#include "roomview/qvview.h"
#include "roomview/roomviewhost.h"
#include "ui/controls/dockform.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QSpinBox;
class QTimer;
class QToolButton;

namespace qv {

class TColorPickCombo;
class TFlatComboBox;
class TNumericEdit;
class TQVColoredStatusBar;
class TQVScrollBox;
class TQVToolbar;
class TRoomViewCommands;
class TTableView;

// One tick of a ruler: its place in pixels along the ruler (before the scroll
// shift), its length across, and whether it carries a label (Index / 10 units).
struct TRulerTick {
    int32_t Index = 0;
    double Pos = 0;
    int32_t Length = 0;
    bool Labelled = false;
};
// The ticks a ruler of that length draws at the scroll position; zoom in percent.
std::vector<TRulerTick> ComputeRulerTicks(TQVUnit unit, double sf, int32_t zoom, int32_t scroll, int32_t length,
                                          bool horizontal);

// A ruler of the pane: painting and the help lines pulled from it go to the pane.
class TQVPaneRuler : public QWidget {
    Q_OBJECT
public:
    TQVPaneRuler(TTableView* pane, Qt::Orientation orientation, QWidget* parent);
    Qt::Orientation Orientation() const { return FOrientation; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    TTableView* FPane;
    Qt::Orientation FOrientation;
};

// The unit box at the rulers' corner: shows the unit, a click cycles it.
class TQVUnitBox : public QWidget {
    Q_OBJECT
public:
    TQVUnitBox(TTableView* pane, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    TTableView* FPane;
};

class TTableView : public TDockableForm, public IQVRoomViewHost, public IQVTableView {
    Q_OBJECT
public:
    // FormCreate: builds the pane; manager none takes the main window's.
    explicit TTableView(TMyDockManager* manager = nullptr);
    // FormDestroy.
    ~TTableView() override;

    // ---- room binding ----
    void SetRoom(TQV_Group* room) override;
    TQV_Group* Room() const { return FRoom; }
    void UpdateRoomList();
    void UpdateCaption() override;
    void SetCaption(const std::string&) override { UpdateCaption(); }
    std::string GetCurrentRoomName() const;
    void AddTable(std::unique_ptr<TQV_Object> obj);
    uint32_t SeatCount();
    bool EMultiRoomView() const { return FMultiRoomView; }
    void SetEMultiRoomView(bool on);

    // Nothing docks into a room pane.
    TAlign CalcDockZoneRect(QRect&, QPoint) override { return TAlign::alNone; }

    // ---- IQVTableView ----
    void TreeChanged() override;
    // A change of the shown room made in this pane: marked where the room is, so that it
    // reaches the service too.
    void RoomEdited();
    void FitSize() override;
    void Invalidate() override;
    void InvalidateRulers() override;
    void UpdateFormUIL() override;
    void UpdateFormColors() override {}
    void SetBlinkObject(TQV_Object* obj) override { FQVView->SetBlinkObject(obj); }
    void ScrollIntoView(TQV_Object* obj) override { FQVView->ScrollIntoView(obj); }

    // ---- IQVRoomViewHost ----
    TViewmode GetViewMode() const override { return FViewMode; }
    void SetToolChecked(const std::string& action, bool checked) override;
    int32_t NextZoomStep(int32_t zoom, bool up) override;
    void ApplyZoom(int32_t zoom, const TQVRect& rcnew) override;
    bool DragOver(QDragMoveEvent* e) override;
    void ExecuteAction(const std::string& action) override;
    IQVTableView* AsTableView() override { return this; }

    // ---- modes, zoom, units ----
    TViewmode Viewmode() const { return FViewMode; }
    void SetViewmode(TViewmode mode);
    int32_t ZoomFactor() const { return FQVView->zoomfactor(); }
    void SetZoomFactor(int32_t zoom);
    // As SetZoomFactor, then the zoom box shows the matching step or the text.
    void SetEZoomFactor(int32_t zoom);
    TRoomEditMode CurrentEditMode() const { return FQVView->CurrentEditMode(); }
    void SetCurrentEditMode(TRoomEditMode mode) { FQVView->SetCurrentEditMode(mode); }
    TQVUnit RulerUnit() const { return FRulerUnit; }
    void SetRulerUnit(TQVUnit unit);
    void CycleRulerUnit();
    bool RulersVisible() const { return FRulersShown; }
    void SetRulersVisible(bool on);
    bool ShowGrid() const { return FShowGrid; }
    void SetShowGrid(bool on);
    // ZoomComboExit: the typed zoom (digits only, 10 .. 200) becomes the zoom.
    void ZoomComboExit();

    // ---- rulers and help lines ----
    void PaintRuler(QPainter& p, const TQVPaneRuler& ruler);
    std::vector<TRulerTick> RulerTicks(bool horizontal, int32_t scroll, int32_t length) const;
    void RulerMouseDown(const TQVPaneRuler& ruler);
    void RulerMouseMove(const TQVPaneRuler& ruler, const QPoint& pos);
    void RulerMouseUp(const TQVPaneRuler& ruler);
    bool TrackingHelpLine() const { return FTrackingHorzHelpLine || FTrackingVertHelpLine; }

    // ---- auto-scroll while dragging ----
    void ScrollTimerTick();
    bool ScrollTimerActive() const;
    TScrollEdge ScrollTimerKind() const { return FScrollTimerKind; }
    int32_t ScrollTimerTag() const { return FScrollTimerTag; }
    // Whether a drag is still in progress (tests set it; a real drag answers itself).
    std::function<bool()> DragInProgress;
    std::function<QPoint()> CursorPosInScrollBox;

    // ---- menus, status bar, actions ----
    void UpdateStatusBar();
    std::string StatusText(int panel) const;
    // The action update handlers, as run when the application is idle.
    void UpdateActions();
    QAction* FindAction(const std::string& name) const;
    const std::vector<QAction*>& Actions() const;
    // Rebuilds a context menu when the roles changed after it was built, then sets
    // its seat-role entries for the context object.
    void PreparePopup(QMenu* menu);
    QMenu* CurrentPopup() const;
    void ShowContextMenu(const QPoint& globalPos);

    // ---- children, by the names of the form ----
    TQV_ViewControl* FQVView = nullptr;
    TQVScrollBox* ScrollBox1 = nullptr;
    QWidget* ToolBar2 = nullptr;
    TQVToolbar* RoomSelBar = nullptr;
    TFlatComboBox* RoomSelCombo = nullptr;
    TQVToolbar* RoomZoomToolbar = nullptr;
    QComboBox* ZoomCombo = nullptr;
    TQVToolbar* RoomZoomToolbar1 = nullptr;
    QWidget* ToolButton4 = nullptr;
    TQVToolbar* DesignModeToolbar = nullptr;
    TQVToolbar* GuestModeToolbar = nullptr;
    TQVToolbar* RoomDesignerToolbarTop = nullptr;
    TColorPickCombo* QVColorBox2 = nullptr; // fill
    TColorPickCombo* QVColorBox1 = nullptr; // line
    TNumericEdit* AngleEdit = nullptr;
    QSpinBox* UpDown2 = nullptr;
    QComboBox* LineWidthCombo = nullptr;
    TQVToolbar* RoomDesignerToolbar = nullptr;
    TQVToolbar* RoomGuestmodeToolbar = nullptr;
    TQVColoredStatusBar* StatusBar1 = nullptr;
    QWidget* chdXPPanel3 = nullptr; // left, vertical ruler
    QWidget* chdXPPanel4 = nullptr; // top, unit box and horizontal ruler
    TQVPaneRuler* HorizontalRuler = nullptr;
    TQVPaneRuler* VerticalRuler = nullptr;
    TQVUnitBox* PaintBox3 = nullptr;
    QMenu* GuestMode_PopupMenu = nullptr;
    QMenu* DesignMode_PopupMenu = nullptr;
    QTimer* ScrollTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class TRoomViewCommands;
    void buildBars();
    void buildClient();
    void fillZoomList();
    void showZoomInBox(int32_t zoom);
    void zoomChanged();
    void applyToolbarOrder();
    void buildMenusAndToolbars();
    void readColours();
    void applyAngle(int32_t angle);
    // The turn typed in the angle box; the spin's when it holds no number.
    int32_t typedAngle() const;
    void colourPicked(bool fill);
    void lineWidthChosen();
    void roomChosen(int index);
    QPoint scrollBoxPos() const;
    bool dragInProgress() const;

    std::unique_ptr<TRoomViewCommands> FCommands;
    QTimer* FIdleTimer = nullptr;
    QPointer<QLabel> FPanels[4];
    std::vector<TZoomEntry> FZoomEntries;
    TQV_Group* FRoom = nullptr;
    TScrollEdge FScrollTimerKind = TScrollEdge::None;
    int32_t FScrollTimerTag = 0;
    bool FHasDragObject = false; // FCurrentDragObject
    TViewmode FViewMode = vmGuestMode;
    bool FObjTreeChanged = false;
    uint32_t FSeatCount = 0;
    TQVUnit FRulerUnit = TQVUnit::qvUnitMeter;
    bool FMultiRoomView = false;
    bool FShowGrid = false;
    bool FRulersShown = false;
    bool FTrackingHorzHelpLine = false;
    bool FTrackingVertHelpLine = false;
    bool FViewModeSet = false;
    bool FUpdatingZoomBox = false;
    bool FForwardingContext = false;
    uint64_t FGuestMenuStamp = 0, FDesignMenuStamp = 0;
};

} // namespace qv
