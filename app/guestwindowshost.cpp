/*
 * Supplies the standard answers for a guest windows host that does not override them. Requests
 * about guest nodes go to each frame in GuestTreeFrames(), those about the group tree and the
 * selection to the frame of the guest tree window, if there is one. Configuration and defaulter
 * are looked up afresh on each call and may be null. GuestWindowsHost() chooses between the
 * registered host and the built-in one each time, so a host has to be unregistered with nullptr
 * before it is destroyed.
 */
#include "app/guestwindowshost.h"

#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/services.h"
#include "event/defaults.h"
#include "model/eventhost.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/menus.h"

#include <memory>

namespace qv {

namespace {
// Without a main window no command follows a guest's change.
class TNoGuestWindowsHost final : public IQVGuestWindowsHost {
public:
    void GuestDataChange(TQV_Guest*) override {}
    bool SelectingFromTree() override { return false; }
};
TNoGuestWindowsHost gDefaultGuestWindowsHost;
IQVGuestWindowsHost* gGuestWindowsHost = nullptr;
}  // namespace

const TQV_MenuItem* IQVGuestWindowsHost::MenuDefinition(const std::string& id)
{
    static std::unique_ptr<TQV_MenuList> menus;
    // The empty list is stored before the load is tried. If the file cannot be loaded, the error
    // is logged once, the empty list stays, and later calls neither retry nor log again.
    if (!menus) {
        menus = std::make_unique<TQV_MenuList>();
        try {
            menus = std::make_unique<TQV_MenuList>(GetInstallConfigPath("menus.xml"));
        } catch (const std::exception& e) {
            TQVLogger::Log(e.what());
        }
    }
    return menus->GetItemById(id);
}

void IQVGuestWindowsHost::TranslateActionList(const std::vector<QAction*>& actions)
{
    TranslateActionListImages(nullptr, actions);
}

const TCustomIniFile* IQVGuestWindowsHost::ProgramConfig()
{
    IQVMainForm* mf = CoreServices().MainForm;
    return mf ? mf->ProgramConfig() : nullptr;
}

TQV_Defaulter* IQVGuestWindowsHost::Defaulter()
{
    IQVEventHost* h = GetEventHost();
    // The cast also gives null when the defaulter is of another type, so callers need a single
    // test.
    return h ? dynamic_cast<TQV_Defaulter*>(h->GetDefaulter()) : nullptr;
}

bool IQVGuestWindowsHost::GuestTreeVisible()
{
    return GuestTreeWindow() && GuestTreeWindow()->isVisible();
}

void IQVGuestWindowsHost::UpdateGuestNode(TQV_Guest* guest)
{
    for (TGuestTreeviewFrame* f : GuestTreeFrames())
        f->UpdateGuest(guest);
}

void IQVGuestWindowsHost::RefillGroupTree()
{
    if (TFormGuestTree* w = GuestTreeWindow(); w && w->GuestTreeviewFrame)
        w->GuestTreeviewFrame->FillGroupTree();
}

void IQVGuestWindowsHost::BeginGuestListEdit()
{
    for (TGuestTreeviewFrame* f : GuestTreeFrames())
        f->BeginGuestListEdit();
}

void IQVGuestWindowsHost::EndGuestListEdit()
{
    for (TGuestTreeviewFrame* f : GuestTreeFrames())
        f->EndGuestListEdit();
}

void IQVGuestWindowsHost::AddGuestNode(TQV_Guest* guest)
{
    // The frames' UpdateGuestNode is meant here; the host's own UpdateGuestNode calls their
    // UpdateGuest instead.
    for (TGuestTreeviewFrame* f : GuestTreeFrames())
        f->UpdateGuestNode(guest);
}

void IQVGuestWindowsHost::SelectGuestInTree(TQV_Guest* guest)
{
    if (TFormGuestTree* w = GuestTreeWindow(); w && w->GuestTreeviewFrame)
        w->GuestTreeviewFrame->SelectGuest(guest, false, true);
}

IQVGuestWindowsHost& GuestWindowsHost()
{
    return gGuestWindowsHost ? *gGuestWindowsHost : gDefaultGuestWindowsHost;
}

void SetGuestWindowsHost(IQVGuestWindowsHost* host)
{
    gGuestWindowsHost = host;
}

}  // namespace qv
