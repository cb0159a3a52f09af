#include "app/guesttreehost.h"

namespace qv {

namespace {
// Without a main window there is no seat to show, no editor, quick entry or tab row.
class TNoGuestTreeMainForm final : public IQVGuestTreeMainForm {
public:
    void LocateSeatOfGuest(TQV_Guest*) override {}
    void DoFindGuestSeat(TQV_Guest*) override {}
    void SetBlinkTimer(bool) override {}
    void ForgetContext() override {}
    void ShowEditorPage(bool) override {}
    void QuickEntrySelectRow(TQV_Guest*) override {}
    void FillQuickEntry() override {}
    void EDITGROUPExecute(TQV_GuestGroup*) override {}
    void UpdateGuestActions() override {}
    void UpdateActionTabs() override {}
    void RemovePerson() override {}
};
TNoGuestTreeMainForm gDefaultGuestTreeMainForm;
IQVGuestTreeMainForm* gGuestTreeMainForm = nullptr;
} // namespace

void SetGuestTreeMainForm(IQVGuestTreeMainForm* host) { gGuestTreeMainForm = host; }

IQVGuestTreeMainForm& GuestTreeMainForm() { return gGuestTreeMainForm ? *gGuestTreeMainForm : gDefaultGuestTreeMainForm; }

} // namespace qv
