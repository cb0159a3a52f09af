#include "guesttreefixture.h"

#include "core/tests/support/temphome.h"
#include "event/guestdata.h"

namespace qv::testing {

FakeGuestTreeMainForm::FakeGuestTreeMainForm()
    : Settings(std::make_unique<TUTF8IniFile>(FreshScratchFile("guesttree", "user.ini"))),
      Program(std::make_unique<TUTF8IniFile>(FreshScratchFile("guesttree", "program.ini")))
{
    SetGuestTreeMainForm(this);
}

FakeGuestTreeMainForm::~FakeGuestTreeMainForm() { SetGuestTreeMainForm(nullptr); }

TQV_Filter* FakeGuestTreeMainForm::GetFilter(const std::string& id) const
{
    for (const auto& f : Filters.Filters())
        if (f->FilterID() == id)
            return f.get();
    return nullptr;
}

bool FakeGuestTreeMainForm::EditorSetGuest(TQV_Guest* guest, bool editing)
{
    EditorCalls.emplace_back(guest, editing);
    if (CancelApply && EditorEditing)
        return false;
    Editing = guest;
    if (!guest)
        EditorEditing = false;
    return true;
}

TQV_GuestGroup* GuestTreeWorld::Group(const std::string& name)
{
    TQV_GuestGroup* g = ev->GetGuestGroupList().GroupByIDOrNew(name);
    g->SetGroupName(name);
    return g;
}

TQV_Guest* GuestTreeWorld::AddMember(const std::string& first, const std::string& last, TQV_GuestGroup* group)
{
    TQV_Guest* g = AddGuest(first, last);
    if (group)
        g->SetGroup(group);
    return g;
}

} // namespace qv::testing
