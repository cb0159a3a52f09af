#pragma once
// TQV_TableViewControl: the drawing surface of the table designer. It is the room
// view control in the table designer's mode (same coordinates, grid, snapping,
// zoom computations, hit regions, cursors, rubber band and drag and drop) with what
// differs: drawn objects are table segments, groups are designer groups, the
// segment library is the drag source it takes, the modified flag is the editor
// window's, and every zoom it is given stays within 10 .. 200.

#include "roomview/qvview.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <string>
#include <vector>

class QAction;

namespace qv {

class IQVObjectPrompts;
class TCustomIniFile;
class TGenericDataSet;
class TQV_MenuItem;
class TQV_TEGroup;
class TListDragObject;
class TTableLibrary;

// What the table designer's windows ask of the main window beyond the room view's
// calls. Every call but the two settings calls has a default that works without a
// main window (the real dialogs, "menus.xml" of the program folder).
class IQVTableDesignerMainForm {
public:
    virtual ~IQVTableDesignerMainForm() = default;
    // A Boolean system setting ("TE_SHOW_TABLE_DROPPED_MESSAGE").
    virtual bool GetSystemFlag(const std::string& field, bool dflt) = 0;
    virtual void SetSystemField(const std::string& field, const std::string& value) = 0;
    // A system setting as text; dflt when unset.
    virtual std::string GetSystemField(const std::string& field, const std::string& dflt)
    {
        (void)field;
        return dflt;
    }
    // World units per centimetre (60 / seat width in cm).
    virtual float GetSeatScaleFactor() { return 1.0f; }
    // The main window's ZOOM action (its data holds the zoom); none without one.
    virtual QAction* ZoomAction() { return nullptr; }
    // The "menus.xml" definition of that id, and the definitions' generation number.
    virtual const TQV_MenuItem* MenuDefinition(const std::string& id);
    virtual int32_t MenuGeneration() { return 1; }
    // The save dialog: filter text ("Objects (*.qvo)|*.qvo"), default extension and
    // initial folder; false when cancelled.
    virtual bool SaveDialog(const std::string& filter, const std::string& ext, const std::string& folder,
                            std::string& fileName);
    // The process-wide table library; none before it is read.
    virtual TTableLibrary* TableLibrary() { return nullptr; }
    // The name, description and hint dialog of library objects.
    virtual IQVObjectPrompts& ObjectPrompts();
    // Yes/No/Cancel question by prompt id with one argument: mrYes, mrNo or mrCancel.
    virtual int AskYesNoCancel(const std::string& promptId, const std::string& arg);
    // The information prompt with a "do not show again" box: mrDontShowAgain when ticked.
    virtual int InfoDontShow(const std::string& promptId);
    // The application's exception box.
    virtual void ShowError(const std::string& message);
    // The dynamic prompt on a form template; true on OK.
    virtual bool EditInForm(const std::string& form, TGenericDataSet& data);
    // The window the designer's windows dock into and take their place from.
    virtual QWidget* MainWindow() { return nullptr; }
    // The main window's colour (the controls' colour map without one) and its tool-bar colour.
    virtual QColor FormColor();
    virtual QColor ToolbarColor() { return FormColor(); }
    // A picture of the main window's status-bar images by index; without one the
    // shipped pictures in the main window's order. Null when there is none.
    virtual QImage StatusBarImage(int32_t index);
};

void SetTableDesignerMainForm(IQVTableDesignerMainForm* form);

class TNamedImageList;
// Captions, hints and pictures of the designer windows' actions; a disabled action
// shows the grey copy of its picture that the list makes.
void TranslateDesignerActions(TNamedImageList& images, const std::vector<QAction*>& actions);
IQVTableDesignerMainForm* GetTableDesignerMainForm();
// The registered main window, else a default one (settings read as their defaults).
IQVTableDesignerMainForm& TableDesignerMainForm();

// The layered program configuration of the main window; without one the shipped
// "qvconfig.ini" of the program folder (none when it cannot be read).
const TCustomIniFile* DesignerProgramConfig();
std::string ReadDesignerConfig(const std::string& section, const std::string& key, const std::string& dflt);
// The key and value lines of a section, in file order.
std::vector<std::pair<std::string, std::string>> ReadDesignerConfigSection(const std::string& section);

// The clipboard format of designer segments: the segments' XML as UTF-8.
inline constexpr const char* kTableEditorSegmentsMime = "application/x-qv-tableeditor-segments";

inline constexpr int32_t kMinDesignZoom = 10;
inline constexpr int32_t kMaxDesignZoom = 200;
int32_t ClampDesignZoom(int32_t zoom);

class TQV_TableViewControl : public TQV_ViewControl {
    Q_OBJECT
public:
    explicit TQV_TableViewControl(QWidget* parent = nullptr);
    ~TQV_TableViewControl() override;

    void SetDesignTree(TQV_TEGroup* tree);
    TQV_TEGroup* DesignTree() const { return FDesignTree; }
    bool IsEmpty() const;

    // Every zoom goes through here: clamped to 10 .. 200.
    void SetZoom(int32_t zoom);
    // False (and nothing changes) below 1.
    bool SetGridModChecked(int32_t v);

    // The editor window's modified flag; without one it reads false and ignores writes.
    void SetModifiedFlag(bool* flag) { FModifiedFlag = flag; }
    bool EModified() const { return FModifiedFlag && *FModifiedFlag; }
    void SetEModified(bool v);
    // Told after every write of the flag.
    std::function<void()> OnModifiedChanged;

    // Copies the selection as "QV TableEditor Segments" (and as text), clearing the
    // selection; pastes only that format, each paste with identities of its own.
    void CopySelectionToClipboard();
    bool PasteFromClipboard();
    static bool CanPaste();

    // The designer keeps its display options to itself: the room view's stored
    // options are not touched.
    void SetViewOption(TViewOption vopt, bool bOn);
    // A context click at a canvas point, as the canvas takes one (the object under it).
    void ContextPopupAt(const QPoint& p);

    // The pane's zoom steps (ascending) for click zooms.
    void SetZoomSteps(std::vector<int32_t> steps) { FZoomSteps = std::move(steps); }
    // The pane's hooks: checks a tool action, runs a named command
    // ("REMOVEOBJECT" is the pane's segment removal), edge auto-scroll.
    std::function<void(const std::string&, bool)> OnToolChecked;
    std::function<void(const std::string&)> OnExecute;
    std::function<bool(QDragMoveEvent*)> OnDragOverHook;

protected:
    void markModified() override;
    std::unique_ptr<TQV_Object> NewDrawnObject(TRoomEditMode tool, const TQVPoint& p) override;
    std::unique_ptr<TQV_Object> NewPictureObject(const TQVPoint& p, const std::string& name,
                                                 const std::string& path) override;
    void GroupDropped(TDragSourceType src, TQV_Object* obj) override;
    std::unique_ptr<TQV_ObjectGroup> NewObjectGroup() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    // Several selected segments travel together as a list.
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    class THost;
    void startListDrag();
    // Moves the list to the pointer and snaps it.
    void moveList(TListDragObject& list, const QPoint& p);
    QPoint FListLastPos;
    // Ctrl at the start of a drag: copies of the dragged objects stay where they were.
    void leaveCopiesBehind();
    QPoint FPressPos;
    std::unique_ptr<THost> FDesignHost;
    TQV_TEGroup* FDesignTree = nullptr;
    bool* FModifiedFlag = nullptr;
    std::vector<int32_t> FZoomSteps{10, 25, 50, 75, 100, 125, 150, 200};
};

} // namespace qv
