#pragma once
// TTableEditorView: the table designer's working area. It owns the design tree,
// shows the design canvas in a scroll area between two rulers, carries the tool,
// property and zoom bars, the status bar and the context menu, and implements the
// designer's commands: tools, arrangement, grouping, removal, properties, view
// options, snapping, zoom, clipboard, saving the design into the table library and
// saving the selection as an objects file.

#include "drawing/graphics.h"
#include "model/roomgroup.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QContextMenuEvent;
class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace qv {

class TColorPickCombo;
class TNamedImageList;
class TQVDragPayload;
class TQV_Object;
class TQV_TEGroup;
class TQV_TableViewControl;
class TQVToolbar;

// One tick of a designer ruler: its place along the ruler (pixels, scroll not yet
// taken off), its extra length beyond the ruler's base length, and the whole unit
// it is labelled with (-1: no label).
struct TDesignRulerTick {
    int32_t Pos = 0;
    int32_t Extra = 0;
    int32_t Label = -1;
};
// The ticks covering a ruler of the given length scrolled by scroll pixels. Units
// other than seat, metre, foot and yard rule as metres.
std::vector<TDesignRulerTick> DesignRulerTicks(TQVUnit unit, double sf, int32_t zoom, int32_t scroll,
                                               int32_t length);

class TTableEditorView : public QWidget, public IQVTableView {
    Q_OBJECT
public:
    explicit TTableEditorView(QWidget* parent = nullptr);
    ~TTableEditorView() override;

    // ---- the design ----
    TQV_TEGroup* Tree() const { return FTree.get(); }
    TQV_TableViewControl* Canvas() const { return FQVView; }
    void NewTable();
    void LoadTable(TQV_Object* table);

    // The editor window's modified flag; without one it reads false.
    void SetModifiedFlag(bool* flag);
    bool Emodified() const;
    void SetEmodified(bool v);
    // Told after the flag was written through the pane or its canvas.
    std::function<void()> OnModifiedChanged;
    TQV_Object* ELoadedTableObject() const { return FLoadedTableObject; }
    void SetELoadedTableObject(TQV_Object* obj);
    std::function<void()> OnLoadedObjectChanged;

    // ---- commands ----
    QAction* FindAction(const std::string& name) const;
    const std::vector<QAction*>& Actions() const { return FActions; }
    // The update handlers: enabled, visible and checked states of every action.
    void UpdateActions();
    // The save commands; each answers whether the library was written.
    bool SaveAsTable();  // TE_SAVE_AS_TABLE: always a new object, caption updated
    bool SaveTableAs();  // TE_SAVE_TABLE_AS: a new object
    bool SaveTable();    // TE_SAVE_TABLE: replaces the loaded object
    bool SaveSelection(); // SAVE_SELECTION: the selection as a ".qvo" file

    // ---- zoom, rulers and status ----
    int32_t ZoomFactor() const;
    void SetZoomFactor(int32_t zoom);
    // As SetZoomFactor, and the zoom box shows it.
    void SetEZoomFactor(int32_t zoom);
    QComboBox* ZoomBox() const { return FZoomBox; }
    void ZoomTyped(); // the zoom box's text applied
    TQVUnit RulerUnit() const { return FRulerUnit; }
    void SetRulerUnit(TQVUnit unit);
    void CycleRulerUnit();
    QWidget* HorzRuler() const;
    QWidget* VertRuler() const;
    QWidget* UnitBox() const;
    bool RulersVisible() const;
    void ShowRulers(bool on);
    // Holds the rulers and the scroll box; bevelled while the rulers show.
    QFrame* ClientPanel() const { return FClientPanel; }
    int32_t SeatCount();
    // Panel 1 .. 3 of the status bar as last updated.
    QString StatusText(int panel) const;
    void UpdateStatusBar();
    QScrollArea* ScrollBox() const { return FScrollBox; }
    TColorPickCombo* FillColorPicker() const { return FFillPicker; }
    TColorPickCombo* LineColorPicker() const { return FLinePicker; }
    QComboBox* LineWidthBox() const { return FLineWidthBox; }
    QSpinBox* AngleEdit() const { return FAngleEdit; }
    QMenu* ContextMenu();

    // ---- help lines pulled from a ruler (the rulers' mouse handlers) ----
    void RulerPressed(bool horizontal);
    void RulerMoved(bool horizontal, const QPoint& globalPos);
    void RulerReleased(bool horizontal);

    // ---- edge auto-scroll while something is dragged over the canvas ----
    void AutoScrollTick(); // one tick of the 50 ms timer
    bool AutoScrolling() const;

    // ---- IQVTableView ----
    void TreeChanged() override;
    void FitSize() override;
    void Invalidate() override;
    void SetCaption(const std::string& caption) override;
    void InvalidateRulers() override;
    void UpdateFormUIL() override;
    void UpdateCaption() override;
    std::string Caption() const { return FCaption; }

protected:
    // Context clicks on the canvas and on the scroll box around it open the canvas's menu.
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    class TRuler;
    class TUnitBox;
    QAction* addAction(const char* name, std::function<void()> run, int32_t group = 0);
    void createActions();
    void buildBars();
    void bindTree();
    void setTool(int tool);
    TQV_Object* singleSelected();
    void removeSegments();
    void groupSegments();
    void ungroupSegments();
    void convertToSegments();
    void showGraphProperties();
    void showTextProperties();
    void applyAngle();
    void fillColourChanged(bool fill);
    void lineWidthChosen();
    void arrange(int how);
    bool saveToLibrary(TQV_Object* replace, bool askName);
    bool dragOverEdge(class QDragMoveEvent* e);
    void applyToolbarColors();

    std::unique_ptr<TQV_TEGroup> FTree;
    TQV_TableViewControl* FQVView = nullptr;
    QScrollArea* FScrollBox = nullptr;
    TRuler* FHorzRuler = nullptr;
    TRuler* FVertRuler = nullptr;
    TUnitBox* FUnitBox = nullptr;
    QWidget* FRulerTop = nullptr;
    QFrame* FClientPanel = nullptr;
    QComboBox* FZoomBox = nullptr;
    TColorPickCombo* FFillPicker = nullptr;
    TColorPickCombo* FLinePicker = nullptr;
    QSpinBox* FAngleEdit = nullptr;
    QComboBox* FLineWidthBox = nullptr;
    QLabel* FStatus[4] = {};
    QMenu* FContextMenu = nullptr;
    int32_t FContextMenuTag = 0;
    TQVToolbar* FDesignBar = nullptr;
    TQVToolbar* FLeftBar = nullptr;
    TQVToolbar* FZoomBar = nullptr;
    TQVToolbar* FPropertyBar = nullptr;
    QTimer* FScrollTimer = nullptr;
    int32_t FScrollTimerTag = 10;
    int FScrollEdge = 0;
    std::vector<QAction*> FActions;
    std::unique_ptr<TNamedImageList> FImages;
    // The drag being auto-scrolled for, and where it was last over the scroll box.
    std::weak_ptr<TQVDragPayload> FCurrentDragObject;
    QPoint FLastDragPos;
    bool* FModified = nullptr;
    TQV_Object* FLoadedTableObject = nullptr;
    bool FObjTreeChanged = true;
    int32_t FSeatCount = 0;
    TQVUnit FRulerUnit = TQVUnit::qvUnitMeter;
    bool FShowGrid = true;
    bool FTrackingHorzHelpLine = false;
    bool FTrackingVertHelpLine = false;
    std::string FCaption;
};

} // namespace qv
