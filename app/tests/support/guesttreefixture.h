#pragma once
// The guest trees' fakes: a main window answering the trees' calls (settings, menus,
// filters, rights, editor and quick entry recorded) over an event with real rooms,
// tables, seats, guests and groups.

#include "app/guesttreehost.h"
#include "core/inifiles.h"
#include "event/filters.h"
#include "seatuifixture.h"
#include "ui/controls/menus.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qv::testing {

class FakeGuestTreeMainForm : public IQVGuestTreeMainForm {
public:
    FakeGuestTreeMainForm();
    ~FakeGuestTreeMainForm() override;

    TCustomIniFile* UserSettings() override { return Settings.get(); }
    const TCustomIniFile* ProgramConfig() const override { return Program.get(); }
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override { return Menus.GetItemById(id); }
    const TQV_FilterSet* FilterSet() const override { return &Filters; }
    TQV_Filter* GetFilter(const std::string& id) const override;
    QColor WindowColor() const override { return QColor(236, 240, 246); }
    bool UserLoggedIn() const override { return LoggedIn; }
    bool CheckAuthorization(const std::string& right) override { return !LoggedIn || !Denied.count(right); }
    bool HasAuthCategory(int category) const override { return Categories.count(category) > 0; }
    void LocateSeatOfGuest(TQV_Guest* guest) override { Located.push_back(guest); }
    void DoFindGuestSeat(TQV_Guest* guest) override { Found.push_back(guest); }
    void ForgetContext() override { ++Forgets; }
    void ShowEditorPage(bool activate) override { EditorPages.push_back(activate); }
    void EDITGROUPExecute(TQV_GuestGroup* group) override { EditedGroups.push_back(group); }
    void UpdateGuestActions() override { ++ActionUpdates; }
    void UpdateActionTabs() override { ++TabUpdates; }
    void RemovePerson() override { ++Removals; }
    void SetBlinkTimer(bool on) override { Blinking = on; }
    IQVSeatingProgress* SeatingProgress() override { return Progress; }
    bool EditorShown() override { return EditorVisible; }
    bool EditorInEditMode() override { return EditorEditing; }
    TQV_Guest* EditorGuest() override { return Editing; }
    bool EditorSetGuest(TQV_Guest* guest, bool editing) override;
    bool QuickEntryShown() override { return QuickVisible; }
    void QuickEntrySelectRow(TQV_Guest* guest) override { QuickRows.push_back(guest); }
    void SetSelectFromList(bool on) override { SelectFlag = on; }
    bool SelectingFromGrid() override { return false; }
    void FillQuickEntry() override { ++QuickFills; }
    TQV_GuestGroup* ADDGROUPExecute() override { return NewGroup; }
    TImageList* StateImages() override { return States; }

    TQV_FilterSet Filters;
    TQV_MenuList Menus;
    std::unique_ptr<TUTF8IniFile> Settings;
    std::unique_ptr<TUTF8IniFile> Program;
    bool LoggedIn = false;
    std::set<std::string> Denied;
    std::set<int> Categories{0, 1, 2, 3, 4};
    std::vector<TQV_Guest*> Located;
    std::vector<TQV_Guest*> Found;
    int Forgets = 0;
    std::vector<bool> EditorPages;
    std::vector<TQV_GuestGroup*> EditedGroups;
    int ActionUpdates = 0;
    int TabUpdates = 0;
    int Removals = 0;
    bool Blinking = false;
    IQVSeatingProgress* Progress = nullptr;
    bool EditorVisible = false;
    bool EditorEditing = false;
    bool CancelApply = false;  // the editor's apply question is cancelled
    TQV_Guest* Editing = nullptr;
    std::vector<std::pair<TQV_Guest*, bool>> EditorCalls;
    bool QuickVisible = false;
    bool SelectFlag = false;
    std::vector<TQV_Guest*> QuickRows;
    int QuickFills = 0;
    TQV_GuestGroup* NewGroup = nullptr;
    TImageList* States = nullptr;
};

// An event with groups: guests join groups made on demand by id.
class GuestTreeWorld : public SeatUIWorld {
public:
    TQV_GuestGroup* Group(const std::string& name);
    TQV_Guest* AddMember(const std::string& first, const std::string& last, TQV_GuestGroup* group);
    // What the main window does on the guest list's change notice.
    void NotifyGuests() { host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange); }
};

} // namespace qv::testing
