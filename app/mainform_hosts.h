/*
 * Lets rooms, data windows, guest trees, imports and printing reach the main window through narrow
 * interfaces instead of the form class itself. A call arrives through one of the bases and is
 * answered with the help of the form reference and the few things kept here, such as the printer,
 * the menu roles and the data windows. The main window steers the life of the windows from
 * outside: it asks for the guest trees first and the page windows later, passes on a language
 * switch, and has the windows freed before it deletes its room panes.
 */
#pragma once
// The main window as the host of the room list's views, the rooms' context actions,
// the data windows, the guest windows and trees, and the commands' windows; one
// object the main window owns, registered while it lives.

#include "app/guesttreehost.h"
#include "app/guestwindowshost.h"
#include "app/mainform_commands.h"
#include "event/importhost.h"
#include "event/rooms.h"
#include "event/ui/roomactions.h"
#include "forms/ui/datawindow.h"
#include "forms/ui/formscontext.h"
#include "roomview/roomprint.h"
#include "roomview/tbview.h"
#include "ui/controls/controlservices.h"
#include "ui/imagelist.h"

namespace qv {

// A declaration is enough because only a reference to the form is held here. Code that calls into
// the form, such as the implementation, needs the full class from app/mainform.h.
class TQVMainForm;

// A single override here answers for each base that declares a virtual with the same signature, so
// changing one body can change what several callers see. Converting a pointer to this object into
// one of its bases may also shift the address, so pointers to different bases should not be
// compared as raw addresses.
class TMainFormWindowHosts : public IQVRoomWindowsHost,
                             public IQVRoomActionHost,
                             public IQVDataWindowHost,
                             public IQVGuestWindowsHost,
                             public IQVGuestTreeMainForm,
                             public IQVCommandWindows,
                             public IQVTableDesignerMainForm,
                             public IQVImportHost,
                             public IQVFormsContext,
                             public IQVRoomPrintHost,
                             public IQVListListener {
public:
    // The form must outlive this object. BuildRegions creates it as its last step, when the dock
    // manager, the left site and the page control already exist, and then hands it to the commands
    // if there are any yet.
    explicit TMainFormWindowHosts(TQVMainForm& form);
    ~TMainFormWindowHosts() override;

    // Makes the guest trees (left site), then the page windows: event data, quick
    // entry and the guest editor (FormShow).
    void CreateGuestTrees();
    // CreateToolWindows calls this after the guest trees exist and the table library is docked in
    // the left site, and before the remaining window factories run.
    void CreatePageWindows();
    // DestroyWindows calls this while the room panes, the rooms and the main window's own tool
    // windows still exist; they are deleted after it.
    void FreeWindows();
    // The guest editor's and the data windows' unapplied edits applied or dropped as the
    // user says; false when the user cancels (or an apply failed), which keeps them.
    bool SettlePageWindows();
    // The main window calls this late in its own language switch, after its actions, menus, tool
    // windows, room views and table editor have been updated.
    void ApplyLanguage();
    // The data windows and the view lists follow a newly opened event.
    void FollowOpenEvent();

    // ---- IQVRoomWindowsHost, IQVRoomActionHost ----
    bool IsMultiRoomView(IQVTableView* view) override;
    void CloseRoomView(IQVTableView* view) override;
    void UpdateRoomLists() override;
    void RegisterAction(QAction* action) override;
    void UnregisterAction(QAction* action) override;
    void ExecuteRoomCommand(const std::string& command, QVContextAction* action) override;

    // ---- IQVDataWindowHost ----
    QColor DataFormColor() override;
    TQV_Event* DataWindowEvent() override;
    TGenericDataSet* DataWindowPlanData() override;
    void MarkEventModified() override;
    void RebuildGuestForm() override;

    // ---- IQVGuestWindowsHost and IQVGuestTreeMainForm ----
    void GuestDataChange(TQV_Guest* guest) override;
    TCustomIniFile* UserSettings() override;
    // The const and the non-const form are separate virtuals, and both are marked override, so the
    // bases between them declare both. Dropping either one would leave a pure virtual unanswered
    // or stop the code from compiling. The same holds for MenuDefinition.
    const TCustomIniFile* ProgramConfig() override;
    const TCustomIniFile* ProgramConfig() const override;
    const TQV_MenuItem* MenuDefinition(const std::string& id) override;
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override;
    TQV_Defaulter* Defaulter() override;
    void TranslateActionList(const std::vector<QAction*>& actions) override;
    QColor ColorMapColor() const override;
    bool GuestTreeVisible() override;
    void UpdateGuestNode(TQV_Guest* guest) override;
    void RefillGroupTree() override;
    void SelectGuestInTree(TQV_Guest* guest) override;
    bool SelectingFromTree() override;
    bool SelectingFromGrid() override;
    void SetSelectFromList(bool on) override;
    const TQV_FilterSet* FilterSet() const override;
    TQV_Filter* GetFilter(const std::string& id) const override;
    QColor WindowColor() const override;
    TImageList* StateImages() override;
    TImageList* GroupStateImages() override;
    TMyDockManager* DockManager() override;
    bool CheckAuthorization(const std::string& right) override;
    bool UserLoggedIn() const override;
    bool CanModifyObject(TQV_GuestBase* object) override;
    bool CanModifyObject(IQV_RESTObject* object) override;
    bool HasAuthCategory(int category) const override;
    void LocateSeatOfGuest(TQV_Guest* guest) override;
    void DoFindGuestSeat(TQV_Guest* guest) override;
    bool SEATGUEST_SELUpdate() override;
    IQVSeatingProgress* SeatingProgress() override;
    void ForgetContext() override;
    bool EditorShown() override;
    bool EditorInEditMode() override;
    TQV_Guest* EditorGuest() override;
    bool EditorSetGuest(TQV_Guest* guest, bool editing) override;
    void ShowEditorPage(bool activate) override;
    bool QuickEntryShown() override;
    void QuickEntrySelectRow(TQV_Guest* guest) override;
    void FillQuickEntry() override;
    TQV_GuestGroup* ADDGROUPExecute() override;
    void EDITGROUPExecute(TQV_GuestGroup* group) override;
    void UpdateGuestActions() override;
    void UpdateActionTabs() override;
    void RemovePerson() override;
    void SetBlinkTimer(bool on) override;

    // ---- IQVCommandWindows ----
    QWidget* GuestTreeWindow() override;
    QWidget* GuestListWindow() override;
    TFormSeatTree* SeatTree() override;
    QWidget* TicketWindow() override;
    TFormRelationMatrix* RelationMatrix() override;
    TTableView* ContextTableView() override;
    TRoom* ContextRoom() override;
    void ForgetTabContext() override;
    TCommandExecMode ExecMode() override;
    TViewmode RoomViewMode() override;
    void ActivateViewPage(IQVTableView* view) override;
    void UpdateWorkAreas() override;
    bool EditorEditing() override;
    void EditInEditor(TQV_Guest* guest) override;
    void SeatSelectedGuests(QAction* roomAction) override;

    // ---- IQVTableDesignerMainForm ----
    bool GetSystemFlag(const std::string& field, bool dflt) override;
    void SetSystemField(const std::string& field, const std::string& value) override;
    std::string GetSystemField(const std::string& field, const std::string& dflt) override;
    float GetSeatScaleFactor() override;
    TTableLibrary* TableLibrary() override;
    // The argument count picks the overload: one string is the message itself, while the
    // two-string form further down takes a prompt id and an argument for it.
    void ShowError(const std::string& message) override;
    QWidget* MainWindow() override;

    // The open event's roles as the seat-role menus read them; none without an event.
    const IQVMenuRoleConfig* MenuRoleConfig();

    // ---- IQVImportHost (imports show the shared progress window) ----
    void SetInImport(bool value) override;
    void BeginListUpdate() override;
    void EndListUpdate() override;
    void SetBusyCursor(bool busy) override;
    IQVImportProgress* ImportProgress() override;
    void PromptInfo(const std::string& promptId, const TImportArgs& args) override;
    void PromptWarning(const std::string& promptId, const TImportArgs& args) override;
    bool PromptYesNo(const std::string& promptId, const TImportArgs& args) override;
    TImportAnswer PromptYesNoAll(const std::string& promptId, const TImportArgs& args) override;
    void ShowLogWindow() override;

    // ---- IQVFormsContext ----
    std::vector<TPickerEntry> Entries(TPickerKind kind) override;
    bool Exists(TPickerKind kind, const std::string& key) override;
    std::string RunCommand(const std::string& action) override;
    std::string ActionCaption(const std::string& action) override;
    QPixmap Image(const std::string& list, int32_t index) override;
    int32_t ActionImageIndex(const std::string& action) override;
    // Hands out the bare counter, which starts at 0. A caller that keeps the last value can tell
    // by comparing the two whether the count has moved since, without being called back.
    uint64_t RoleChangeCount() override { return FRoleChanges; }
    TQVListenerLists& Listeners() override;
    void ListNotice(TListNotice notice) override;

    // ---- IQVRoomPrintHost ----
    TGenericDataSet& SystemData() override;
    TGenericDataSet& LocalData() override;
    QPrinter& Printer() override;
    bool PrinterSetup(QPrinter& printer) override;
    bool SaveDialog(const std::string& filter, const std::string& defaultExt, const std::string& startDir,
                    std::string& fileName) override;
    void ShowError(const std::string& promptId, const std::string& arg) override;

private:
    // Not owned: the form holds this object in its FWindowHosts, so the ownership runs the other
    // way.
    TQVMainForm& FForm;
    std::unique_ptr<QPrinter> FPrinter;
    std::unique_ptr<IQVMenuRoleConfig> FMenuRoles;
    // Being an untyped pointer, this can be compared as an identity but not used to reach the
    // object behind it without a cast. It starts as null.
    const void* FMenuRolesOf = nullptr;
    uint64_t FRoleChanges = 0;
    int FBusyDepth = 0;
    // Held by value, so it is built and destroyed with this object. Members go in reverse order of
    // declaration, which means the data windows are destroyed before the menu roles and the
    // printer.
    TDataWindows FData;
    bool FGuestWindows = false;
    // A plain pointer that keeps no event alive. An address alone cannot tell a new event from a
    // freed one that had the same place in memory; a GUID kept beside it can.
    TQV_Event* FFollowedEvent = nullptr;
    TGUID FFollowedGuid;
    // The pickers' button faces: normal, hot, pushed, and the glyph for the classic style.
    std::unique_ptr<TQVImageList2> FUtilImages;
};

} // namespace qv
