// The main window as the imports' host, as the pickers' view of the open event and as
// the room printing's host.

#include "app/mainform.h"
#include "app/mainform_commands.h"
#include "app/mainform_hosts.h"
#include "app/roleimages.h"
#include "core/dataset.h"
#include "core/paths.h"
#include "core/uil.h"
#include "core/widgets/logform.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/roledata.h"
#include "event/ui/importprogress.h"
#include "model/guests.h"
#include "ui/controls/commondialogs.h"
#include "ui/dialogs/prompts.h"
#include "ui/imagelist.h"
#include "ui/namedimagelist.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPrinter>

#include <map>
#include <string>

namespace qv {

namespace {

// Answers what imports, pickers, room printing and the role menu ask of the main window, largely
// by passing the call on to the form. Roles reach the menu through wrappers that hold just an id
// and refer back to their config, hence this early declaration. Pickers get their keys from
// Entries and have them checked by Exists: GUID texts for guests and groups, decimal ids for
// roles. The role config, printer and utility images are made on first use and then kept by the
// host.
class TShellMenuRoleConfig;

// A role as the seat-role menu reads it; looked up by id on each call, so a role freed
// meanwhile reads as empty instead of dangling.
class TShellMenuRole : public IQVMenuRole {
public:
    TShellMenuRole(const TShellMenuRoleConfig& config, int32_t id) : FConfig(config), FId(id) {}
    int32_t RoleId() const override { return FId; }
    int32_t GetImageIndex() const override;
    std::string GetDisplayName() const override;
    std::vector<const IQVMenuRole*> GetSubRoleList() const override;

private:
    // The config owns its wrappers, so this reference stays valid as long as the wrapper itself.
    const TShellMenuRoleConfig& FConfig;
    int32_t FId;
};

// Presents the role list to the menu without copying it. It holds a reference, so it must not
// outlive the TRoleConfig it was made for.
class TShellMenuRoleConfig : public IQVMenuRoleConfig {
public:
    explicit TShellMenuRoleConfig(TRoleConfig& roles) : FRoles(roles) {}
    TQV_Role* Role(int32_t id) const { return FRoles.RoleList().FindRoleByID(id); }
    // Asks the role list first, so a role that is gone gives null even if its wrapper still
    // exists.
    const IQVMenuRole* FindRoleByID(int32_t id) const override
    {
        if (!Role(id))
            return nullptr;
        // The first lookup of an id makes its wrapper; later ones return the same pointer, which
        // stays good as long as this config.
        auto& slot = FWrappers[id];
        if (!slot)
            slot = std::make_unique<TShellMenuRole>(*this, id);
        return slot.get();
    }
    int32_t GetRoleImageIndexByID(int32_t id) const override { return FRoles.GetRoleImageIndexByGUID(IDToGUID(id)); }
    std::string GetRoleNameByID(int32_t id) const override { return FRoles.GetRoleNameByID(id); }

private:
    TRoleConfig& FRoles;
    // Mutable because the const lookup fills it on demand.
    mutable std::map<int32_t, std::unique_ptr<TShellMenuRole>> FWrappers;
};

int32_t TShellMenuRole::GetImageIndex() const
{
    const TQV_Role* r = FConfig.Role(FId);
    // A role that no longer exists has image -1, meaning none.
    return r ? r->GetImageIndex() : -1;
}

std::string TShellMenuRole::GetDisplayName() const
{
    const TQV_Role* r = FConfig.Role(FId);
    return r ? r->GetDisplayName() : std::string();
}

// Sub-roles are looked up again by id, so the result holds wrappers owned by the config, and null
// entries or roles missing from the list are left out.
std::vector<const IQVMenuRole*> TShellMenuRole::GetSubRoleList() const
{
    std::vector<const IQVMenuRole*> out;
    if (const TQV_Role* r = FConfig.Role(FId))
        for (const TQV_Role* sub : r->GetSubRoleList())
            if (const IQVMenuRole* m = sub ? FConfig.FindRoleByID(sub->GetRoleID()) : nullptr)
                out.push_back(m);
    return out;
}

// Takes a key with or without braces: one that does not start with "{" is wrapped in a pair before
// parsing. False means that the text is no GUID.
bool PickerGuid(const std::string& key, TGUID& guid)
{
    const std::string braced = !key.empty() && key.front() == '{' ? key : "{" + key + "}";
    return TryBracedTextToGUID(braced, guid);
}

} // namespace

const IQVMenuRoleConfig* TQVMainForm::GetRoleConfig() const
{
    return FWindowHosts ? FWindowHosts->MenuRoleConfig() : nullptr;
}

// Null without an open event or a usable role config. The pointer should be fetched again for each
// use, since the adapter can be replaced.
const IQVMenuRoleConfig* TMainFormWindowHosts::MenuRoleConfig()
{
    auto* roles = dynamic_cast<TRoleConfig*>(FForm.GetRoleConfig());
    if (!FForm.Event() || !roles)
        return nullptr;
    // A different role config means a new adapter; the old one, with all wrappers it handed out,
    // is destroyed here.
    if (!FMenuRoles || FMenuRolesOf != roles) {
        FMenuRoles = std::make_unique<TShellMenuRoleConfig>(*roles);
        FMenuRolesOf = roles;
    }
    return FMenuRoles.get();
}

// ---- IQVImportHost ----------------------------------------------------------------------

void TMainFormWindowHosts::SetInImport(bool value)
{
    // Set before UpdateActions, because enable checks such as that of ADDTABLE read this flag
    // through LongJobRunning.
    FForm.FInImport = value;
    FForm.UpdateActions();
}

void TMainFormWindowHosts::BeginListUpdate() { FForm.BeginListUpdate(); }
void TMainFormWindowHosts::EndListUpdate() { FForm.EndListUpdate(); }

// Qt stacks override cursors, so every call with true needs one with false. The depth counts this
// host's own: after two true calls a third false does nothing, instead of taking off a cursor set
// elsewhere.
void TMainFormWindowHosts::SetBusyCursor(bool busy)
{
    if (busy) {
        ++FBusyDepth;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (FBusyDepth > 0) {
        --FBusyDepth;
        QApplication::restoreOverrideCursor();
    }
}

IQVImportProgress* TMainFormWindowHosts::ImportProgress() { return &ImportProgressWindow(); }

void TMainFormWindowHosts::PromptInfo(const std::string& promptId, const TImportArgs& args)
{
    CallWithPromptArgs(args, [&](TPromptArgs a) { qv::PromptInfo(promptId, a); });
}

void TMainFormWindowHosts::PromptWarning(const std::string& promptId, const TImportArgs& args)
{
    CallWithPromptArgs(args, [&](TPromptArgs a) { qv::PromptWarning(promptId, a); });
}

bool TMainFormWindowHosts::PromptYesNo(const std::string& promptId, const TImportArgs& args)
{
    // Any result other than mrYes, such as a closed dialog, counts as no.
    return CallWithPromptArgs(args, [&](TPromptArgs a) { return qv::PromptYesNo(promptId, mbNo, a); }) == mrYes;
}

TImportAnswer TMainFormWindowHosts::PromptYesNoAll(const std::string& promptId, const TImportArgs& args)
{
    switch (CallWithPromptArgs(args, [&](TPromptArgs a) { return qv::PromptYesNoAll(promptId, mbNo, a); })) {
    case mrYes: return TImportAnswer::Yes;
    case mrNo: return TImportAnswer::No;
    case mrNoToAll: return TImportAnswer::NoToAll;
    case mrYesToAll: return TImportAnswer::YesToAll;
    // Whatever is not one of the four answers cancels the import's question.
    default: return TImportAnswer::Cancel;
    }
}

void TMainFormWindowHosts::ShowLogWindow() { ShowLogConsole(); }

// ---- IQVFormsContext --------------------------------------------------------------------

std::vector<TPickerEntry> TMainFormWindowHosts::Entries(TPickerKind kind)
{
    std::vector<TPickerEntry> out;
    TQV_Event* ev = FForm.Event();
    if (!ev)
        return out;
    switch (kind) {
    case TPickerKind::Guest: {
        const TGuestList& guests = ev->GetGuestList();
        out.reserve(size_t(guests.GetCount()));
        for (int32_t i = 0; i < guests.GetCount(); ++i) {
            const TQV_Guest* g = guests.GetGuest(i);
            // The GUID text is the key that Exists later parses back through PickerGuid.
            out.push_back({GUIDToString(g->GetGUID()), g->GetGuestName2(), g->GetRoleImageIndex()});
        }
        break;
    }
    case TPickerKind::Group: {
        const TGuestGroupList& groups = ev->GetGuestGroupList();
        out.reserve(size_t(groups.GetCount()));
        for (int32_t i = 0; i < groups.GetCount(); ++i) {
            const TQV_GuestGroup* g = groups.GetGroup(i);
            out.push_back({GUIDToString(g->GetGroupGUID()), g->GetGuestName(), g->GetImageIndex()});
        }
        break;
    }
    case TPickerKind::Role: {
        auto* config = dynamic_cast<TRoleConfig*>(FForm.GetRoleConfig());
        if (!config)
            break;
        TQV_RoleList& roles = config->RoleList();
        for (int32_t i = 0; i < roles.count(); ++i) {
            const TQV_Role* r = roles.GetRole(i);
            // The role with id 0 and the guest group roles are not offered for picking.
            if (r->GetRoleID() == 0 || r->GetRoleKind() == TRoleKind::rtGuestGroupRole)
                continue;
            out.push_back({std::to_string(r->GetRoleID()), r->GetDisplayName(), r->GetImageIndex()});
        }
        break;
    }
    }
    return out;
}

// Checks a key as Entries writes it against the present event or role list; a malformed key is
// simply false.
bool TMainFormWindowHosts::Exists(TPickerKind kind, const std::string& key)
{
    if (kind == TPickerKind::Role) {
        auto* config = dynamic_cast<TRoleConfig*>(FForm.GetRoleConfig());
        try {
            size_t used = 0;
            const int id = std::stoi(key, &used);
            // The whole key must be the number: "12abc" parses as 12 but uses only 2 of its 5
            // characters, so it is rejected. Text without a number, or one too large for an int,
            // makes stoi throw and ends in false.
            return config && used == key.size() && config->RoleList().FindRoleByID(id) != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    }
    TQV_Event* ev = FForm.Event();
    TGUID guid;
    if (!ev || !PickerGuid(key, guid))
        return false;
    return kind == TPickerKind::Guest ? ev->GetGuest(guid) != nullptr : ev->GetGroup(guid) != nullptr;
}

// The two adding commands return the key of the new guest or group, or an empty text when none was
// made. Other commands are triggered by name and return an empty text, as an unknown one does.
std::string TMainFormWindowHosts::RunCommand(const std::string& action)
{
    if (action == "ADDPERSON_QUICK") {
        if (TQV_Guest* g = FForm.Commands().ADDPERSON_QUICKExecute())
            return GUIDToString(g->GetGUID());
        return {};
    }
    if (action == "ADDGROUP") {
        if (TQV_GuestGroup* g = FForm.Commands().ADDGROUPExecute(true))
            return GUIDToString(g->GetGroupGUID());
        return {};
    }
    if (QAction* a = FForm.FindAction(action)) {
        a->trigger();
    }
    return {};
}

std::string TMainFormWindowHosts::ActionCaption(const std::string& action)
{
    return GetUILText("ACTION_CAPTIONS", action, action);
}

// Finds the list by name and returns the picture as a pixmap of its own; an unknown list, a
// negative index or a strip that is not loaded gives a null pixmap.
QPixmap TMainFormWindowHosts::Image(const std::string& list, int32_t index)
{
    TImageList* images = nullptr;
    if (list == "TinyRoleImages")
        images = &FForm.RoleImageLists().TinyRoleImages();
    else if (list == "RelMatrixImages")
        images = FForm.RelMatrixImages();
    else if (list == "ActionImages")
        images = FForm.ActionImages();
    else if (list == "UtilImageList1") {
        // Only the indexes up to 3 are served from this list.
        if (index > 3)
            return {};
        // Read from disk on the first request and kept for the later ones.
        if (!FUtilImages)
            FUtilImages = std::make_unique<TQVImageList2>(GetImagePath("utilbuttons.png", "system"), 16, 20);
        images = FUtilImages.get();
    }
    if (!images || index < 0)
        return {};
    // An index within Count() is a separate image; anything beyond it is tried as a part of the
    // strip.
    if (index < images->Count())
        return QPixmap::fromImage(images->GetImage(index));
    // Strip lists keep their pictures in one strip: draw the one asked for.
    auto* strip = dynamic_cast<TQVImageList2*>(images);
    if (!strip || !strip->Loaded())
        return {};
    QPixmap pm(strip->SubImageWidth(), strip->SubImageHeight());
    // A new pixmap has undefined content, so it is cleared before the picture is drawn over it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    strip->DrawNormal(p, 0, 0, index, true);
    return pm;
}

int32_t TMainFormWindowHosts::ActionImageIndex(const std::string& action)
{
    QAction* a = FForm.FindAction(action);
    // Stays false for a missing action, and toInt leaves it false for a missing or non-numeric
    // property; each case gives -1.
    bool ok = false;
    const int i = a ? a->property("ImageIndex").toInt(&ok) : -1;
    return ok ? i : -1;
}

TQVListenerLists& TMainFormWindowHosts::Listeners() { return FForm.Listeners(); }

void TMainFormWindowHosts::ListNotice(TListNotice)
{
    // Counts every notice, whatever its kind.
    ++FRoleChanges;
}

// ---- IQVRoomPrintHost -------------------------------------------------------------------

TGenericDataSet& TMainFormWindowHosts::SystemData() { return FForm.SystemData(); }
TGenericDataSet& TMainFormWindowHosts::LocalData() { return FForm.LocalDataSet(); }

// One printer for the life of the host, so what is set on it in one printing still holds for the
// next.
QPrinter& TMainFormWindowHosts::Printer()
{
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *FPrinter;
}

// True only when the dialog was accepted; callers should not print otherwise.
bool TMainFormWindowHosts::PrinterSetup(QPrinter& printer)
{
    TQVPrintDialog dlg(&printer, &FForm);
    return dlg.exec() == QDialog::Accepted;
}

bool TMainFormWindowHosts::SaveDialog(const std::string& filter, const std::string& defaultExt,
                                      const std::string& startDir, std::string& fileName)
{
    return FForm.Dialogs().SaveFileName(filter, defaultExt, startDir, {}, fileName);
}

void TMainFormWindowHosts::ShowError(const std::string& promptId, const std::string& arg)
{
    qv::PromptError(promptId, {arg});
}

} // namespace qv
