#pragma once
// The main window's commands on guests, groups, rooms, tables and seats, the room and
// relation-matrix filters, finding a guest's seat with the blinking seat, zoom, and
// the status bar. One object, a child of the main window, made with its actions.

#include "app/statusbar.h"
#include "model/eventhost.h"
#include "model/types.h"

#include <QObject>
#include <QPointer>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QWidget;

namespace qv {

class IQVTableView;
class TFormRelationMatrix;
class TFormSeatTree;
class TGenericDataSet;
class TQVMainForm;
class TQVStatusBar;
class TQVValidateAction;
class TQV_Event;
class TQV_Filter;
class TQV_Group;
class TQV_Guest;
class TQV_GuestGroup;
class TQV_Object;
class TQV_Role;
class TRoom;
class TTableView;

enum class TCommandExecMode { Normal, Ticketing, Mailing };

// The windows and page state of the main window the commands act on. None of the
// windows need exist; the main window registers its own implementation.
class IQVCommandWindows {
public:
    virtual ~IQVCommandWindows() = default;
    // The guest-group tree window and the second guest list window; their commands
    // are actions named like the main window's.
    virtual QWidget* GuestTreeWindow() { return nullptr; }
    virtual QWidget* GuestListWindow() { return nullptr; }
    virtual TFormSeatTree* SeatTree() { return nullptr; }
    // The ticket window of the mode: ticketing's, or mailing's own.
    virtual QWidget* TicketWindow() { return nullptr; }
    virtual TFormRelationMatrix* RelationMatrix() { return nullptr; }
    // The room view of the tab context, and the room of a room context action.
    virtual TTableView* ContextTableView() { return nullptr; }
    virtual TRoom* ContextRoom() { return nullptr; }
    virtual void ForgetTabContext() = 0;
    virtual TCommandExecMode ExecMode() { return TCommandExecMode::Normal; }
    virtual TViewmode RoomViewMode() { return vmGuestMode; }
    virtual void UpdateRoomLists() = 0;
    // Shows the page the view sits on.
    virtual void ActivateViewPage(IQVTableView* view) = 0;
    // ROOM_DESIGNER, GUEST_PLACEMENT and the work-flow tabs follow the rooms.
    virtual void UpdateWorkAreas() = 0;
    virtual bool DragInProgress() { return false; }
    // The guest editor: its guest, whether it edits, and editing that guest again.
    virtual TQV_Guest* EditorGuest() { return nullptr; }
    virtual bool EditorEditing() { return false; }
    virtual void EditInEditor(TQV_Guest* guest) = 0;
    // Seats the guest tree's selection: in the room of a room's seat action, else in
    // every room.
    virtual void SeatSelectedGuests(QAction* roomAction) = 0;
};

// The commands' windows before the main window has made its own: nothing to forget,
// list, update, show, edit or seat yet.
class TNoCommandWindows final : public IQVCommandWindows {
public:
    void ForgetTabContext() override {}
    void UpdateRoomLists() override {}
    void ActivateViewPage(IQVTableView*) override {}
    void UpdateWorkAreas() override {}
    void EditInEditor(TQV_Guest*) override {}
    void SeatSelectedGuests(QAction*) override {}
};

// The dialogs the commands show; tests answer them.
class IQVCommandDialogs {
public:
    virtual ~IQVCommandDialogs() = default;
    virtual bool DynamicPrompt(const std::string& formId, TGenericDataSet& data, TQVValidateAction* validate);
    virtual bool Query(const std::string& formId, std::string& value);
    virtual void Info(const std::string& promptId, const std::string& arg);
};

// Also the model's questions (seating a cancelled guest, the group's properties).
class TMainFormCommands : public QObject, public IQVGuestPrompts {
    Q_OBJECT
public:
    explicit TMainFormCommands(TQVMainForm& form);
    ~TMainFormCommands() override;

    bool PromptYesNo(const std::string& promptId, const std::vector<std::string>& args) override;
    bool ShowDynamicPrompt(const std::string& formId, TGenericDataSet& dataset) override;
    void ShowWarning(const std::string& promptId, const std::vector<std::string>& args) override;

    void SetWindows(IQVCommandWindows* windows);
    IQVCommandWindows& Windows() { return *FWindows; }
    void SetDialogs(std::unique_ptr<IQVCommandDialogs> dialogs);
    TQVStatusBar* StatusBar() const { return FStatusBar; }

    // ---- guests, rooms, tables and seats ----
    void ADDROOMExecute();
    void REMOVEROOMExecute();
    void RENAMEROOMExecute();
    void REMOVETABLEExecute(QObject* component);
    void UNSEATGUESTExecute(QObject* component);
    bool UNSEATGUESTUpdate();
    void SEATROLECLEARExecute(QObject* component);
    void SeatRoleItemClick(QObject* menuItem);
    void LocateSeatOfGuest(TQV_Guest* guest);
    void DoFindGuestSeat(TQV_Guest* guest);
    void StopBlinking();
    int32_t BlinkCounter() const { return FBlinkCounter; }
    QTimer& BlinkTimer() { return FBlinkTimer; }
    void BlinkTimerTimer();
    // ZOOM on the room view that triggered it (none: nothing).
    void ZOOMExecute(QObject* component);
    int32_t ZoomTag() const { return FZoomTag; }

    // ---- refresh commands ----
    // The guest whose data changed is the object in the GUESTDATACHANGE action's tag.
    void GUESTDATACHANGEExecute();
    void GUESTLISTCHANGEExecute();
    void SEATLISTCHANGEExecute();

    // ---- groups, guests, filters, roles ----
    TQV_Filter* RoomFilter() const { return FCurrentRoomFilter; }
    void ResetRoomFilter();
    void ApplyRoomFilter();
    void UpdateGuestScores();
    // The new group, none when cancelled; full: members made and sent to the service.
    TQV_GuestGroup* ADDGROUPExecute(bool full);
    void NEWGROUPNAME_VALIDATEExecute(TQVValidateAction* action);
    void NEWGROUPNAME_VALIDATEUpdate(TQVValidateAction* action);
    TQV_Guest* ADDPERSON_QUICKExecute();
    void DestroyRole(TQV_Role* role);
    // The cycle of a relation-matrix drop-down button: the item to run next after the
    // one whose action is named key.
    static QAction* NextCycleItem(const QList<QAction*>& items, const std::string& key);

    // The room view whose context menu holds component, else none.
    static TTableView* RoomViewOfComponent(QObject* component);
    // That view, else the room view that showed a context menu last.
    TTableView* ContextView(QObject* component) const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateRoomCommands();
    void CreateGuestCommands();
    void CreateFilterActions();
    // While a seating run, an import or another long job that pumps messages is active,
    // commands that change the model do nothing: no job is left holding a freed guest or seat.
    bool ModelLocked() const;
    QAction* Add(const std::string& name, std::function<void()> execute, std::function<bool()> enabled = {});
    QAction* Forward(const std::string& name, std::function<QWidget*()> window, bool update = true);
    TQV_Event* Event() const;
    TRoom* CommandRoom();
    void ShowFilterButton(QAction* action, bool columns);
    void ShowSorterButton(QAction* action, bool columns);
    void UpdateFilterButton(QAction* action, bool columns);
    void UpdateSorterButton(QAction* action, bool columns);

    TQVMainForm& FForm;
    TNoCommandWindows FNoWindows;
    IQVCommandWindows* FWindows = &FNoWindows;
    std::unique_ptr<IQVCommandDialogs> FDialogs;
    QPointer<TQVStatusBar> FStatusBar;
    QPointer<TTableView> FLastContextView;
    QTimer FBlinkTimer;
    int32_t FBlinkCounter = 0;
    int32_t FZoomTag = 100;
    TQV_Filter* FCurrentRoomFilter = nullptr;
    TQVValidateAction* FGroupValidate = nullptr;
    QTimer FUpdateTimer;
    QElapsedTimer FSinceIdleUpdate;  // since the end of the last idle update
};

} // namespace qv
