#pragma once
// What the room view control asks of the two windows around it: the pane that
// holds it (view mode, tool actions, zoom list, scrolling to a zoomed rectangle,
// edge auto-scroll while dragging, the delete command) and the main window (the
// table-group question, the picture chooser, the guest tree, the seaters' progress
// window, prompts). The pane passes itself to the control; the main window
// registers its instance at start-up with SetRoomViewMainForm. Both are optional:
// without them the control still works with defaults (tests, previews).

#include "drawing/canvas.h"
#include "model/dragobjects.h"
#include "model/types.h"

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QDragMoveEvent;

namespace qv {

class IQVObjectLibrary;
class IQVObjectPrompts;
class IQVRole;
class TMyDockManager;
class TGenericDataSet;
class TQV_MenuItem;
class IQVSeatingProgress;
class IQVTableView;
class TQV_Guest;
class TQV_ViewControl;

// The room view pane (TTableView) as its view control sees it.
class IQVRoomViewHost {
public:
    virtual ~IQVRoomViewHost() = default;
    virtual TViewmode GetViewMode() const = 0;
    // Checks or unchecks a tool action ("TOOL_SELECT", "TOOL_PANNING").
    virtual void SetToolChecked(const std::string& action, bool checked) = 0;
    // The zoom list's next step above (up) or below the zoom; the zoom itself at the ends.
    virtual int32_t NextZoomStep(int32_t zoom, bool up) = 0;
    // Sets the control's zoom and scrolls rcnew (pixels at that zoom) into view.
    virtual void ApplyZoom(int32_t zoom, const TQVRect& rcnew) = 0;
    // OnDragOver: edge auto-scroll near the borders; answers whether the pane accepts.
    virtual bool DragOver(QDragMoveEvent*) { return true; }
    // Runs one of the pane's named commands ("REMOVEOBJECT").
    virtual void ExecuteAction(const std::string& action) = 0;
    // The main window's current context view becomes this pane. The main window follows
    // context menus itself, so a pane has nothing to do here.
    virtual void SetAsContextView() {}
    // The pane as the room knows it (RemoveView when the control goes); may be none.
    virtual IQVTableView* AsTableView() { return nullptr; }
};

// The main window's calls that only the room view makes.
class IQVRoomViewMainForm {
public:
    virtual ~IQVRoomViewMainForm() = default;
    // AutoGroupTables: "SYS_CREATETABLEGROUPS" 1 yes, 2 no, otherwise the user is asked.
    virtual bool AutoGroupTables() = 0;
    // SelectImagePath: the picture chooser; false when nothing was chosen.
    virtual bool SelectImagePath(std::string& filename) = 0;
    // The guest tree window: Update, and its frame's SelectGuest.
    virtual void UpdateGuestTree() = 0;
    virtual void SelectGuestInTree(TQV_Guest* guest, bool toggle, bool clearOthers) = 0;
    // The seaters' modal progress window for a run started from the view; may be none.
    virtual IQVSeatingProgress* SeatingProgress() { return nullptr; }
    // A text prompt on a form template (PromptQuery): true on OK with the text.
    virtual bool PromptQuery(const std::string& formId, std::string& value) = 0;
    // The text-object dialog: true on OK; text and settings in the adapter.
    virtual bool EditText(class IQVTextObject& text) = 0;
    // An error box by prompt id with one argument.
    virtual void PromptError(const std::string& promptId, const std::string& arg) = 0;

    // ---- what the room pane (TTableView) asks; defaults serve a program without a shell ----
    // The main window's list of open panes.
    virtual void AddTableView(IQVTableView* view) = 0;
    virtual void RemoveTableView(IQVTableView* view) = 0;
    // Where panes dock (the page control); none: a manager of the room views' own.
    virtual TMyDockManager* DockManager() { return nullptr; }
    // The mode the main window shows rooms in.
    virtual TViewmode CurrentRoomViewMode() { return vmGuestMode; }
    // The shared "ZOOM" action; none without a main window.
    virtual QAction* ZoomAction() { return nullptr; }
    // World units per centimetre (60 / the seat width in cm).
    virtual double GetSeatScaleFactor() { return 1.0; }
    // A definition of "menus.xml" by id; none when there is none.
    virtual const TQV_MenuItem* MenuDefinition(const std::string& id);
    // Every pane refills its room selector.
    virtual void UpdateRoomLists() = 0;
    // The main window's printing flag.
    virtual bool IsPrinting() { return false; }
    virtual void SetPrinting(bool) {}
    // The save dialog: filter "text|*.ext", default extension, initial folder; true with a name.
    virtual bool SaveFileDialog(const std::string& filter, const std::string& defaultExt,
                                const std::string& initialDir, std::string& fileName);
    // A dynamic prompt on a form template over the data set (ShowDynamicPrompt).
    virtual bool ShowDynamicPrompt(const std::string& formId, TGenericDataSet& data);
    // Writes a field of the system data set (the objects folder).
    virtual void SetSystemField(const std::string& name, const std::string& value) = 0;
    // The table library and its name prompts (favourites); none without them.
    virtual IQVObjectLibrary* TableLibrary() { return nullptr; }
    virtual IQVObjectPrompts* ObjectPrompts() { return nullptr; }
    // The application's exception box.
    virtual void ShowException(const std::string& text);
};

void SetRoomViewMainForm(IQVRoomViewMainForm* form);
IQVRoomViewMainForm* GetRoomViewMainForm();
// The registered main window, else the default one below.
IQVRoomViewMainForm& RoomViewMainForm();

// The main window with the real dialogs, for a program without its own: the table
// group setting of the open event's host (asking when it is neither 1 nor 2), the
// picture file dialog, the prompt forms. Guest tree calls do nothing.
class TQVDefaultRoomViewMainForm : public IQVRoomViewMainForm {
public:
    bool AutoGroupTables() override;
    bool SelectImagePath(std::string& filename) override;
    void UpdateGuestTree() override {}
    void SelectGuestInTree(TQV_Guest*, bool, bool) override {}
    // Without a main window there is no list of panes, no room selectors and no
    // system data set to write to.
    void AddTableView(IQVTableView*) override {}
    void RemoveTableView(IQVTableView*) override {}
    void UpdateRoomLists() override {}
    void SetSystemField(const std::string&, const std::string&) override {}
    bool PromptQuery(const std::string& formId, std::string& value) override;
    bool EditText(IQVTextObject& text) override;
    void PromptError(const std::string& promptId, const std::string& arg) override;
    bool IsPrinting() override { return FPrinting; }
    void SetPrinting(bool on) override { FPrinting = on; }

private:
    bool FPrinting = false;
};

} // namespace qv
