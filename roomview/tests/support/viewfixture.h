#pragma once
// A room view as the program shows it: a pane (scroll area) holding the control,
// over a real event with tables, seats, guests and the seat assignment; a pane and
// a main window that record what the control asks of them; helpers that send real
// mouse, key and drag events.

#include "roomview/qvview.h"
#include "seaterfixture.h"
#include "ui/tests/qtapp.h"

#include "model/guestdrag.h"
#include "model/tables.h"
#include "ui/controls/textinput.h"

#include <QMimeData>
#include <QScrollArea>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv::testing {

class TTestPane : public QScrollArea, public IQVRoomViewHost, public IQVTableView {
public:
    TTestPane();
    ~TTestPane() override;

    // ---- IQVRoomViewHost ----
    TViewmode GetViewMode() const override { return Mode; }
    void SetToolChecked(const std::string& action, bool checked) override
    {
        ToolCalls.push_back(action + (checked ? "=1" : "=0"));
    }
    int32_t NextZoomStep(int32_t zoom, bool up) override;
    void ApplyZoom(int32_t zoom, const TQVRect& rcnew) override;
    bool DragOver(QDragMoveEvent*) override
    {
        ++DragOvers;
        return true;
    }
    void ExecuteAction(const std::string& action) override;
    void SetAsContextView() override { ++ContextViews; }
    IQVTableView* AsTableView() override { return this; }

    // ---- IQVTableView ----
    void TreeChanged() override { ++TreeChanges; }
    void FitSize() override { View->FitSize(); }
    void Invalidate() override { View->update(); }

    TQV_ViewControl* View;
    TViewmode Mode = vmRoomDesigner;
    std::vector<int32_t> ZoomSteps{10, 25, 50, 75, 100, 125, 150, 200};
    std::vector<std::string> ToolCalls;
    std::vector<std::string> Actions;
    struct TZoomCall {
        int32_t Zoom;
        TQVRect Rect;
    };
    std::vector<TZoomCall> Zooms;
    int DragOvers = 0, ContextViews = 0, TreeChanges = 0;
};

// The main window's room view calls, answered from fields and recorded.
class TRecordingMainForm : public IQVRoomViewMainForm {
public:
    TRecordingMainForm() { SetRoomViewMainForm(this); }
    ~TRecordingMainForm() override { SetRoomViewMainForm(nullptr); }
    bool AutoGroupTables() override
    {
        ++AutoGroupAsked;
        return AutoGroupAnswer;
    }
    bool SelectImagePath(std::string& filename) override
    {
        filename = ImageFile;
        return !ImageFile.empty();
    }
    void UpdateGuestTree() override { ++GuestTreeUpdates; }
    void SelectGuestInTree(TQV_Guest* guest, bool toggle, bool clearOthers) override
    {
        TreeSelections.push_back({guest, toggle, clearOthers});
    }
    IQVSeatingProgress* SeatingProgress() override { return &Progress; }
    bool PromptQuery(const std::string& formId, std::string& value) override
    {
        Queries.push_back(formId);
        value = QueryAnswer;
        return QueryOk;
    }
    bool EditText(IQVTextObject& text) override
    {
        ++TextDialogs;
        if (!TextOk)
            return false;
        text.SetText(TextAnswer);
        return true;
    }
    void PromptError(const std::string& promptId, const std::string& arg) override
    {
        Errors.push_back(promptId + ":" + arg);
    }
    void AddTableView(IQVTableView* view) override { Panes.push_back(view); }
    void RemoveTableView(IQVTableView* view) override { std::erase(Panes, view); }
    void UpdateRoomLists() override { ++RoomListUpdates; }
    void SetSystemField(const std::string& name, const std::string& value) override { SystemFields[name] = value; }

    bool AutoGroupAnswer = false;
    int AutoGroupAsked = 0;
    std::string ImageFile;
    int GuestTreeUpdates = 0;
    struct TTreeSelect {
        TQV_Guest* Guest;
        bool Toggle, ClearOthers;
    };
    std::vector<TTreeSelect> TreeSelections;
    FakeProgress Progress;
    std::vector<std::string> Queries;
    std::string QueryAnswer = "Area";
    bool QueryOk = true;
    int TextDialogs = 0;
    bool TextOk = true;
    std::string TextAnswer = "Welcome";
    std::vector<std::string> Errors;
    std::vector<IQVTableView*> Panes;
    int RoomListUpdates = 0;
    std::map<std::string, std::string> SystemFields;
};

// An event with one room shown in a pane at zoom 100, 800 by 600, with the
// recording main window; the room starts in the room designer.
class RoomViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A factory round table with n chairs, its top-left corner at (x, y); its seats
    // join the seat assignment.
    TQV_Table* AddRoundTable(int32_t n, int32_t x, int32_t y);
    // A rectangle shape (x, y, w, h) in the room.
    TQV_Object* AddRect(int32_t x, int32_t y, int32_t w, int32_t h);
    TQV_Seat* Seat(TQV_Table* t, int32_t i) { return t->GetTableSeat(i); }

    // Real input events to the control, in its pixels.
    void Press(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton);
    void Move(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButtons b = Qt::LeftButton);
    void Release(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton);
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers m = Qt::NoModifier, int steps = 4);
    void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier);

    // Drag events carrying a registered payload; answers whether the control accepted.
    uint64_t Register(std::shared_ptr<TQVDragPayload> p);
    bool DragMoveTo(uint64_t token, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier);
    bool DropAt(uint64_t token, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier);
    std::unique_ptr<QMimeData> MimeOf(uint64_t token);
    // The drag enters the control (once per drag) and leaves it.
    void EnterWith(uint64_t token, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier);
    void Leave();
    // Lets queued calls run (the seating started after a drop).
    void ProcessEvents();

    // The pane's picture, written into the build folder.
    std::string Screenshot(const std::string& name);
    QImage Grab();

    SeaterWorld W;
    TRecordingMainForm Main;
    std::unique_ptr<TTestPane> Pane;
    TQV_ViewControl* View = nullptr;
    std::vector<uint64_t> Tokens;
    uint64_t FEntered = 0;
};

} // namespace qv::testing
