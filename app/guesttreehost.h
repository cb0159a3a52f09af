#pragma once
// What the guest trees need of the main window: settings and definitions, rights of
// the logged-in user, the room views, the guest editor and quick-entry windows and a
// few main-window commands. The main window implements it and registers it; without
// one, the defaults answer (everything allowed, no other window shown).

#include "model/types.h"

#include <QColor>

#include <string>
#include <vector>

class QAction;

namespace qv {

class TCustomIniFile;
class TMyDockManager;
class TImageList;
class TQV_Filter;
class TQV_FilterSet;
class TQV_Guest;
class TQV_GuestBase;
class TQV_GuestGroup;
class TQV_MenuItem;
class IQVSeatingProgress;

class IQVGuestTreeMainForm {
public:
    virtual ~IQVGuestTreeMainForm() = default;

    // ---- settings, definitions, colours ----
    virtual TCustomIniFile* UserSettings() { return nullptr; }
    virtual const TCustomIniFile* ProgramConfig() const { return nullptr; }
    virtual const TQV_MenuItem* MenuDefinition(const std::string& id) const { (void)id; return nullptr; }
    virtual void TranslateActionList(const std::vector<QAction*>& actions) { (void)actions; }
    virtual const TQV_FilterSet* FilterSet() const { return nullptr; }
    virtual TQV_Filter* GetFilter(const std::string& id) const { (void)id; return nullptr; }
    virtual QColor WindowColor() const { return QColor(Qt::white); }
    virtual QColor ToolbarColor() const { return WindowColor(); }
    virtual TMyDockManager* DockManager() { return nullptr; }
    // The state pictures of guests and of groups (by their state index); none: not shown.
    virtual TImageList* StateImages() { return nullptr; }
    virtual TImageList* GroupStateImages() { return nullptr; }

    // ---- rights of the logged-in user (all granted without one) ----
    virtual bool UserLoggedIn() const { return false; }
    virtual bool CheckAuthorization(const std::string& right) { (void)right; return true; }
    virtual bool CanModifyObject(TQV_GuestBase* object) { (void)object; return true; }
    // The user's authorisation categories by number (0 default, 1 to 4 for A to D).
    virtual bool HasAuthCategory(int category) const { (void)category; return true; }

    // ---- room views ----
    virtual void LocateSeatOfGuest(TQV_Guest* guest) = 0;
    virtual void DoFindGuestSeat(TQV_Guest* guest) = 0;
    // The seats of the selected guests' linked guests blink while on.
    virtual void SetBlinkTimer(bool on) = 0;
    // The main window's own test of SEATGUEST_SEL: the event has a room.
    virtual bool SEATGUEST_SELUpdate() { return true; }
    virtual IQVSeatingProgress* SeatingProgress() { return nullptr; }
    // The main window forgets its context report, report view and room view.
    virtual void ForgetContext() = 0;

    // ---- the guest editor ----
    // On the active page of the page control, or floating.
    virtual bool EditorShown() { return false; }
    virtual bool EditorInEditMode() { return false; }
    virtual TQV_Guest* EditorGuest() { return nullptr; }
    // False when the user cancelled the question whether to apply pending changes.
    virtual bool EditorSetGuest(TQV_Guest* guest, bool editing) { (void)guest; (void)editing; return true; }
    // Shows the editor's tab sheet, switches the action tabs to the guest editor and,
    // with activate, puts the input focus into its form.
    virtual void ShowEditorPage(bool activate) = 0;

    // ---- quick entry ----
    virtual bool QuickEntryShown() { return false; }
    // True while a grid (the quick entry, the relation matrix) selects in the tree.
    virtual bool SelectingFromGrid() = 0;
    // Set while the tree selects a row of the quick entry, so that it does not select back.
    virtual void SetSelectFromList(bool on) = 0;
    virtual void QuickEntrySelectRow(TQV_Guest* guest) = 0;
    virtual void FillQuickEntry() = 0;

    // ---- main-window commands ----
    // ADDGROUP: the new group, none when the user cancelled.
    virtual TQV_GuestGroup* ADDGROUPExecute() { return nullptr; }
    virtual void EDITGROUPExecute(TQV_GuestGroup* group) = 0;
    // GUEST_PLACEMENT and GUEST_EDITOR re-evaluate their state.
    virtual void UpdateGuestActions() = 0;
    // The action tab control updates its tabs.
    virtual void UpdateActionTabs() = 0;
    // The main window's REMOVEPERSON (the standard delete action of the tree).
    virtual void RemovePerson() = 0;
};

// Without a main window there is no seat to show, no editor, quick entry or tab row.
class TNoGuestTreeMainForm : public IQVGuestTreeMainForm {
public:
    void LocateSeatOfGuest(TQV_Guest*) override {}
    void DoFindGuestSeat(TQV_Guest*) override {}
    void SetBlinkTimer(bool) override {}
    void ForgetContext() override {}
    void ShowEditorPage(bool) override {}
    bool SelectingFromGrid() override { return false; }
    void SetSelectFromList(bool) override {}
    void QuickEntrySelectRow(TQV_Guest*) override {}
    void FillQuickEntry() override {}
    void EDITGROUPExecute(TQV_GuestGroup*) override {}
    void UpdateGuestActions() override {}
    void UpdateActionTabs() override {}
    void RemovePerson() override {}
};

// nullptr goes back to the defaults; not owned.
void SetGuestTreeMainForm(IQVGuestTreeMainForm* host);
IQVGuestTreeMainForm& GuestTreeMainForm();

} // namespace qv
