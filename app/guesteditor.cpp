/*
 * Shows one guest of the open event in a form that edits a local copy of his fields until they are
 * applied. SetGuest is the gate: it asks about unsaved edits, binds the form to the guest's data
 * through BindGuest and switches editing on or off. The custom actions derive one local field from
 * others and refresh its control, and applying ends in DynamicFormApplyData, which settles the
 * group and tells the host. The bound guest may be freed at any time, so code here gets him
 * through Guest(), which checks him against the open event. The modal editor runs the same steps
 * inside a dialog, and the free functions at the end work on the two shared editors.
 */
#include "app/guesteditor.h"

#include "app/guestwindowshost.h"
#include "app/quickentry.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/logger.h"
#include "core/widgets/msgdlg.h"
#include "event/defaults.h"
#include "forms/ui/dynframe.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "platform/xmlparser.h"
#include "ui/controls/menus.h"
#include "ui/dialogs/prompts.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDate>
#include <QDialog>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <QVBoxLayout>

namespace qv {

namespace {

// Becomes null by itself when the window is deleted elsewhere, for instance by its parent, so the
// free functions below can simply test it. The modal editor's plain pointer has no such help and
// must be reset by hand after a delete.
QPointer<TGuestForm1> gEditor;
TModalGuestForm1* gModal = nullptr;

// CreateActions makes one action for each name. A name passed to bind must stand in this list,
// because Action returns null for an unknown one and the connection would have no sender.
const char* const kEditorActions[] = {"GUESTINVITED_UPDATE", "BUILD_NAME",        "ROLE_UPDATE",
                                      "IMAGESEL_UPDATE",     "DEFAULTING",        "ESCORT_UPDATE",
                                      "ESCORTLINK_UPDATE",   "MODIFYBUTTON",      "CALC_AGE"};

std::string TrimmedField(const TGenericDataSet& data, const std::string& field)
{
    return std::string(TrimView(data.GetField(field)));
}

// Cuts spaces and control characters, all bytes below 33, from the end: "Anna \t" becomes "Anna".
// The unsigned cast matters where char is signed: UTF-8 bytes from 128 up would count as negative
// and be cut off too.
std::string TrimRight(std::string s)
{
    while (!s.empty() && static_cast<unsigned char>(s.back()) < 33)
        s.pop_back();
    return s;
}

// Finds the guest by key in the open event and returns him if he is the very object held and the
// frame, when given, is still bound to his data set. The held pointer is compared but not read
// through, so it may dangle. An empty key or no open event gives null.
TQV_Guest* LiveGuest(const TGUID& key, const TQV_Guest* held, const TdynamicFrame* frame)
{
    if (key.IsEmpty())
        return nullptr;
    IQVEvent* e = OpenEvent();
    TQV_Guest* g = e ? e->GetGuest(key) : nullptr;
    // Another object under the same GUID (an event read anew) is not the one bound.
    if (!g || g != held || (frame && const_cast<TdynamicFrame*>(frame)->ExternalDataset() != g->GetDataset()))
        return nullptr;
    return g;
}

}  // namespace

// ---- TGuestForm1 -------------------------------------------------------------------

TGuestForm1::TGuestForm1(TMyDockManager* manager)
    : TDockableForm("GUESTEDITOR", QString::fromStdString(GetUILText("FORM_CAPTIONS", "GUESTDATA", "GUESTDATA")),
                    manager)
{
    // The actions come first because BuildFrame hands them to the frame, and SetGuest further down
    // needs both.
    CreateActions();
    BuildFrame(ClientArea());
    FitUndockedSize();
    if (TQVPageControl* pages = manager ? manager->PageControl() : nullptr)
        pages->DockForm(this);
    ConfigurePopupMenu(GuestWindowsHost().MenuDefinition("GUESTFORM_CONTEXTMENU"), nullptr, GuestFormPopupMenu);
    SetGuest(nullptr, false);
    // Registered last, so that a list notice meets a window whose frame is already built. The
    // destructor takes the window off the list again.
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Add(TListenerKind::GuestList, this);
}

// Leaves fdynform null: the derived constructor builds the frame once the editor sits in its
// dialog, and registers the listener there too. Until then nothing may call a method that uses the
// frame. The dock manager is its own, so this editor stays out of the main window's pages.
TGuestForm1::TGuestForm1(TModalTag, QWidget* dialog)
    : TDockableForm("GUESTEDITOR_MODAL", QString::fromStdString(GetUILText("FORM_CAPTIONS", "GUESTDATA", "GUESTDATA")),
                    new TMyDockManager()),
      FModalHost(dialog)
{
    // Freed with this window, after the dockable base has left it.
    Manager()->setParent(this);
    CreateActions();
    CaptionBar()->hide();
}

TGuestForm1::~TGuestForm1()
{
    // Serves the modal editor as well, which adds itself to the same listener list in its own
    // constructor.
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Remove(TListenerKind::GuestList, this);
}

void TGuestForm1::CreateActions()
{
    AskApply = [](const std::string& id) { return PromptYesNoCancel(id); };
    GuestFormPopupMenu = new QMenu(this);
    for (const char* name : kEditorActions) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        GuestFormActions.push_back(a);
    }
    // Connects one action to its handler. Exceptions are caught and logged here because Qt does
    // not support them passing through its signal dispatch, so a failing handler must not let one
    // out.
    auto bind = [this](const char* name, void (TGuestForm1::*handler)()) {
        connect(Action(name), &QAction::triggered, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& e) {
                TQVLogger::Log(e.what());
            }
        });
    };
    bind("BUILD_NAME", &TGuestForm1::BUILD_NAMEExecute);
    bind("ROLE_UPDATE", &TGuestForm1::ROLE_UPDATEExecute);
    bind("IMAGESEL_UPDATE", &TGuestForm1::IMAGESEL_UPDATEExecute);
    bind("CALC_AGE", &TGuestForm1::CALC_AGEExecute);
    bind("DEFAULTING", &TGuestForm1::DEFAULTINGExecute);
    bind("ESCORT_UPDATE", &TGuestForm1::ESCORT_UPDATEExecute);
    bind("ESCORTLINK_UPDATE", &TGuestForm1::ESCORTLINK_UPDATEExecute);
    bind("MODIFYBUTTON", &TGuestForm1::MODIFYBUTTONExecute);
    // Rights and the editing state change outside the editor: follow them while idle.
    FIdleUpdate.setInterval(200);
    // The button state can lag an outside change by up to 200 ms. Code here that changes the guest
    // or the editing state calls UpdateActionStates itself instead of waiting.
    connect(&FIdleUpdate, &QTimer::timeout, this, [this] { UpdateActionStates(); });
    FIdleUpdate.start();
    ApplyWindowColor();
}

void TGuestForm1::ApplyWindowColor()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(226, 226, 240));
    setPalette(pal);
    // Without this a child widget does not paint its own palette's window colour, and the parent's
    // background would show.
    setAutoFillBackground(true);
}

void TGuestForm1::BuildFrame(QWidget* parent)
{
    auto* lay = new QVBoxLayout(parent);
    lay->setContentsMargins(0, 0, 0, 0);
    fdynform = new TdynamicFrame(parent);
    lay->addWidget(fdynform);
    QList<QAction*> actions;
    for (QAction* a : GuestFormActions)
        actions.append(a);
    fdynform->SetCustomActions(actions);
    fdynform->AskLeave = [](const std::string& id) { return PromptYesNoCancel(id); };
    fdynform->LoadForm2("GUESTDATA");
    fdynform->BuildForm();
    fdynform->FitSize();
    // The lambda calls a virtual method, so the modal editor's override runs although the callback
    // is set here.
    fdynform->OnApplyData = [this] { DynamicFormApplyData(); };
}

// Adds to the form's largest size the window border on both sides, 10 pixels of slack and, in
// height, a visible caption bar. A form of 400 by 300 with a border of 1 and a caption of 20 gives
// 412 by 332.
void TGuestForm1::FitUndockedSize()
{
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int caption = CaptionBar()->isVisible() ? CaptionBar()->sizeHint().height() : 0;
    const QSize m = fdynform->MaxSize();
    resize(2 * border + m.width() + 4 + 6, 2 * border + m.height() + 4 + caption + 6);
}

QAction* TGuestForm1::Action(const std::string& name) const
{
    for (QAction* a : GuestFormActions)
        if (a->objectName().compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

TGenericDataSet& TGuestForm1::Local()
{
    return *fdynform->localdata();
}

void TGuestForm1::SetLocal(const std::string& field, const std::string& value, bool internal)
{
    if (internal)
        Local().SetFieldInternal(field, value);
    else
        Local().SetField(field, value);
}

TQV_Guest* TGuestForm1::Guest() const
{
    return LiveGuest(FGuestKey, FGuest, fdynform);
}

bool TGuestForm1::InEditMode() const
{
    return fdynform->FormEnabled();
}

bool TGuestForm1::IsModified() const
{
    return fdynform->IsModified();
}

// Changes pointer, key and the frame's data set together. LiveGuest compares all three, so
// changing one alone would make Guest() return null. It asks nothing about unsaved edits; callers
// must have settled those first.
void TGuestForm1::BindGuest(TQV_Guest* guest)
{
    FGuest = guest;
    FGuestKey = guest ? guest->GetGUID() : TGUID{};
    fdynform->UserDataKey = guest ? guest->EKey() : std::string();
    fdynform->SetDataSet(guest ? guest->GetDataset() : nullptr);
}

// With the guest already shown, this just switches editing and asks nothing. With another one,
// unsaved edits are settled before the change. The lost case has a key whose guest is no longer
// found: SetGuest(nullptr) then compares null with null, and without that test the stale key would
// stay.
bool TGuestForm1::SetGuest(TQV_Guest* guest, bool bEnableForm)
{
    TQV_Guest* current = Guest();
    const bool lost = !current && !FGuestKey.IsEmpty();
    if (guest != current || lost) {
        // A guest that left the list has no record to apply to: its edits go unasked.
        if (current && fdynform->IsModified()) {
            // Asked while the old guest is still bound, so that Yes applies the edits to him. An
            // answer other than Yes or No leaves guest, edits and editing state as they were.
            const int answer = AskApply("GUESTDATA_MODIFIED_APPLY");
            if (answer == mrYes)
                fdynform->ApplyDataAction()->trigger();
            else if (answer != mrNo)
                return false;
        }
        BindGuest(guest);
    }
    // Guest() is looked up again after binding: a guest who is not in the open event's list stays
    // read-only even when editing was asked for.
    fdynform->SetFormEnabled(Guest() != nullptr && bEnableForm);
    UpdateActionStates();
    return true;
}

// Lets go of the guest merely to have SetGuest ask about unsaved edits. If the user agrees, the
// same guest is bound again with the editing state remembered beforehand; if he cancels, the guest
// was not let go at all.
bool TGuestForm1::GuestLeaveFormCheck()
{
    TQV_Guest* g = Guest();
    const bool editing = InEditMode();
    if (!SetGuest(nullptr, false))
        return false;
    SetGuest(g, editing);
    return true;
}

void TGuestForm1::UpdateActionStates()
{
    if (QAction* a = Action("MODIFYBUTTON"))
        a->setEnabled(MODIFYBUTTONUpdate());
}

void TGuestForm1::DynamicFormApplyData()
{
    TQV_Guest* g = Guest();
    // A group id typed into the form moves the guest as in quick entry: the field alone
    // would name a group he is not in (a blank id takes him out of his group).
    if (g)
        for (const std::string& field : fdynform->AppliedFields())
            if (XmlSameName(field, "GROUPID")) {
                // The applied value is already in the guest's data set, while GetGroup still gives
                // the group he was in. With group "A" and "B" typed, he is moved to "B". If the
                // typed id matches his present group, he stays and the field takes the group's own
                // spelling.
                const std::string typed = g->GetDataset()->GetField("GROUPID");
                TQV_GuestGroup* now = g->GetGroup();
                if (!XmlSameName(now ? now->GetEGroupID() : std::string(), typed))
                    g->SetGroupByGroupID(typed);
                else if (now)
                    g->GetDataset()->SetFieldInternal("GROUPID", now->GetEGroupID());
                break;
            }
    // Comes after the group step, so the host is told about the guest in his final group.
    if (g)
        GuestWindowsHost().GuestDataChange(g);
    UpdateActionStates();
}

// A cleared list counts the guest as gone without a lookup; after a change he is looked up again.
void TGuestForm1::ListNotice(TListNotice notice)
{
    if (notice != TListNotice::GuestListChange && notice != TListNotice::GuestListClear)
        return;
    if (FGuestKey.IsEmpty())
        return;
    TQV_Guest* g = notice == TListNotice::GuestListClear ? nullptr : Guest();
    if (!g) {
        // Its record is gone: nothing to ask about.
        fdynform->SetModified(false);
        BindGuest(nullptr);
        fdynform->SetFormEnabled(false);
        UpdateActionStates();
        return;
    }
    // An unmodified form is bound again to show the guest's present data, keeping its editing
    // state. A modified one is left alone so that the typed values survive.
    if (!fdynform->IsModified()) {
        const bool editing = InEditMode();
        BindGuest(g);
        fdynform->SetFormEnabled(editing);
    }
}

void TGuestForm1::UpdateFormUIL()
{
    // Unsaved edits and the editing state outlive the rebuild.
    const bool editing = InEditMode();
    const bool modified = fdynform->IsModified();
    TGenericDataSet edits;
    // The copy must be taken before the form is loaded and built anew, and it is written back
    // after the guest is bound again, since binding would otherwise have the last word on the
    // local fields.
    edits.Assign(&Local());
    fdynform->LoadForm2("GUESTDATA");
    fdynform->BuildForm();
    fdynform->FitSize();
    FitUndockedSize();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    // A guest who is no longer found is bound as null here, which also clears his key.
    BindGuest(Guest());
    if (modified && Guest()) {
        for (const std::string& f : edits.GetFieldList())
            Local().SetFieldInternal(f, edits.GetField(f));
        for (const std::string& id : fdynform->FieldIds())
            fdynform->updatefield(id, true);
        // Restores the mark that makes SetGuest ask about these edits later.
        fdynform->SetModified(true);
    }
    fdynform->SetFormEnabled(Guest() != nullptr && editing);
    UpdateActionStates();
}

TAlign TGuestForm1::CalcDockZoneRect(QRect&, QPoint)
{
    return TAlign::alNone;
}

void TGuestForm1::closeEvent(QCloseEvent* e)
{
    // Ignoring the event keeps Qt from closing the window by itself; FormClose decides what
    // happens instead.
    e->ignore();
    FormClose();
    // A floating editor that is closed goes back to its page.
    if (TQVPageControl* pages = Manager() ? Manager()->PageControl() : nullptr)
        if (IsFloating())
            pages->DockForm(this);
}

void TGuestForm1::contextMenuEvent(QContextMenuEvent* e)
{
    if (!GuestFormPopupMenu->isEmpty())
        GuestFormPopupMenu->popup(e->globalPos());
}

// ---- actions ----------------------------------------------------------------------------

void TGuestForm1::BUILD_NAMEExecute()
{
    // Joins the trimmed parts with single spaces: "Dr." in TITLE2, "Anna", no second name and
    // "Berg" give "Dr. Anna Berg" when the system setting includes the title, else "Anna Berg".
    const TGenericDataSet& d = Local();
    const std::string first = TrimmedField(d, "FIRSTNAME");
    const std::string second = TrimmedField(d, "SECONDNAME");
    const std::string surname = TrimmedField(d, "SURNAME");
    const TGenericDataSet* sys = GetEventHost() ? GetEventHost()->GetSystemData() : nullptr;
    std::string name = first;
    // The outer trim removes the joining space when the title or the first name is blank.
    if (sys && sys->GetFieldAsBoolean("SYS_INCLUDETITLE2INNAME", false))
        name = std::string(TrimView(TrimmedField(d, "TITLE2") + " " + first));
    if (!second.empty())
        name = TrimRight(name) + " " + second;
    if (!surname.empty())
        name = TrimRight(name) + " " + surname;
    SetLocal("NAME", name, false);
    fdynform->updatefield("NAME", false);
}

// Takes over the role's picture. A guest marked with OWN_IMAGE keeps his, and a role that is not a
// positive number, is unknown or has no picture leaves IMAGE as it is.
void TGuestForm1::ROLE_UPDATEExecute()
{
    const int32_t role = TextToIntDef(Local().GetField("EVENTROLE"), 0);
    if (Local().GetFieldAsBoolean("OWN_IMAGE", false))
        return;
    if (role <= 0)
        return;
    IQVRole* r = FindRole(role);
    if (!r || r->GetImageId().IsEmpty())
        return;
    SetLocal("IMAGE", GUIDToRESTString(r->GetImageId()), false);
    fdynform->updatefield("IMAGE", false);
}

// Marks a chosen picture as the guest's own, which stops ROLE_UPDATEExecute from replacing it on a
// later change of role. An empty IMAGE leaves the mark untouched.
void TGuestForm1::IMAGESEL_UPDATEExecute()
{
    if (!Local().GetField("IMAGE").empty())
        SetLocal("OWN_IMAGE", "1", true);
}

void TGuestForm1::CALC_AGEExecute()
{
    const TDateTime birth = TextToDate(Local().GetField("BTHDAT"));
    int age = 0;
    if (birth > 0) {
        int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0, ms = 0;
        DecodeDateTime(birth, y, m, d, hh, mm, ss, ms);
        const QDate today = QDate::currentDate();
        age = today.year() - y;
        // Takes a year off while this year's birthday is still to come: born 20 August 1980, the
        // guest is 39 on 19 August 2020 and 40 the day after.
        if (today.month() < m || (today.month() == m && today.day() < d))
            --age;
    }
    // A birth date in the future gives a negative age and leaves AGE unchanged. When no date above
    // 0 was read, age is still 0 and is written as that.
    if (age < 0)
        return;
    SetLocal("AGE", std::to_string(age), false);
    fdynform->updatefield("AGE", false);
}

// Works from the field whose event set off the action and does nothing without one. The defaulter
// receives the local data to fill and returns the ids whose controls must be refreshed.
void TGuestForm1::DEFAULTINGExecute()
{
    const std::string trigger = fdynform->CurrentEventField();
    if (trigger.empty())
        return;
    TQV_Defaulter* defaulter = GuestWindowsHost().Defaulter();
    if (!defaulter)
        return;
    for (const std::string& id : defaulter->DefaultGuestFields(Local(), trigger))
        fdynform->updatefield(id, false);
}

// Builds the link from the escort: "1234" becomes "1234:L5", and a blank escort clears the link.
// ESCORTLINK_UPDATEExecute is the way back.
void TGuestForm1::ESCORT_UPDATEExecute()
{
    const std::string escort = Local().GetField("ESCORT");
    SetLocal("ESCORTLINK", TrimView(escort).empty() ? std::string() : escort + ":L5", true);
    fdynform->updatefield("ESCORTLINK", false);
}

void TGuestForm1::ESCORTLINK_UPDATEExecute()
{
    const std::string link = Local().GetField("ESCORTLINK");
    const size_t colon = link.find(':');
    // Takes the part before the first colon, so "1234:L5" gives "1234". A link without a colon
    // clears ESCORT.
    SetLocal("ESCORT", colon == std::string::npos ? std::string() : std::string(TrimView(link.substr(0, colon))), true);
    fdynform->updatefield("ESCORT", false);
}

void TGuestForm1::MODIFYBUTTONExecute()
{
    if (TQV_Guest* g = Guest()) {
        // Passing the guest already shown turns editing on without a question or a new binding.
        SetGuest(g, true);
        fdynform->Activate();
    }
}

bool TGuestForm1::MODIFYBUTTONUpdate()
{
    TQV_Guest* g = Guest();
    IQVGuestWindowsHost& host = GuestWindowsHost();
    // The order matters: the test of g comes first, so CanModifyObject is not handed a null guest.
    // The button goes off once editing is on.
    return g && host.CheckAuthorization("Auth_guest_modify") && host.CanModifyObject(g) && !InEditMode();
}

// ---- TModalGuestForm1 ------------------------------------------------------------------

TModalGuestForm1::TModalGuestForm1()
    : TGuestForm1(TModalTag{}, new QDialog(nullptr)), FDialog(static_cast<QDialog*>(FModalHost))
{
    FDialog->setWindowTitle(windowTitle());
    // As a plain widget the editor sits inside the dialog instead of being a window of its own.
    setWindowFlags(Qt::Widget);
    setParent(FDialog);
    auto* lay = new QVBoxLayout(FDialog);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(this);
    BuildFrame(ClientArea());
    fdynform->OnRevertData = [this] { DynamicFormRevertData(); };
    SetGuest(nullptr, false);
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Add(TListenerKind::GuestList, this);
}

TModalGuestForm1::~TModalGuestForm1()
{
    // The dialog holds this widget: take it out before the dialog goes.
    setParent(nullptr);
    delete FDialog;
}

// Blocks until the dialog is closed. A list notice can unbind the guest meanwhile, so the result
// tells how the dialog ended, not that the guest still exists.
bool TModalGuestForm1::Execute(TQV_Guest* guest)
{
    if (!SetGuest(guest, true))
        return false;
    fdynform->FitSize();
    const QSize m = fdynform->MaxSize();
    FDialog->resize(m.width() + 10, m.height() + 10);
    const bool ok = FDialog->exec() == QDialog::Accepted;
    // Escape and the close box are Cancel: the typed values go with the guest.
    if (!ok && Guest()) {
        // Clearing the mark first keeps SetGuest from asking about edits the user has just
        // cancelled. DynamicFormRevertData lets go of the guest itself, so this serves the ways
        // out that did not pass there.
        fdynform->SetModified(false);
        SetGuest(nullptr, false);
    }
    return ok;
}

void TModalGuestForm1::DynamicFormApplyData()
{
    // The base step must run first, as it needs the guest still bound; letting go of him comes
    // next, and done() then ends the exec in Execute.
    TGuestForm1::DynamicFormApplyData();
    SetGuest(nullptr, false);
    FDialog->done(QDialog::Accepted);
}

void TModalGuestForm1::DynamicFormRevertData()
{
    SetGuest(nullptr, false);
    FDialog->done(QDialog::Rejected);
}

// ---- the main window's calls ------------------------------------------------------------

TGuestForm1* CreateGuestEditor(TMyDockManager* manager)
{
    // A second call returns the existing editor and ignores its manager argument.
    if (!gEditor)
        gEditor = new TGuestForm1(manager);
    return gEditor;
}

TGuestForm1* GuestEditor()
{
    return gEditor;
}

TModalGuestForm1& ModalGuestEditor()
{
    // Built on first use and kept for later calls. Override cursors are stacked in Qt, so the one
    // set here needs its matching restore.
    if (!gModal) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        gModal = new TModalGuestForm1();
        QApplication::restoreOverrideCursor();
    }
    return *gModal;
}

bool EditGuestModal(TQV_Guest* guest)
{
    // The null test comes first, so a missing guest does not even build the dialog.
    return guest && ModalGuestEditor().Execute(guest);
}

TQV_Guest* GuestEditorGuest()
{
    return gEditor ? gEditor->Guest() : nullptr;
}

bool GuestEditorEnabled()
{
    return gEditor && gEditor->InEditMode();
}

bool GuestEditorRelease(bool force)
{
    if (!gEditor)
        return true;
    // With the mark cleared, SetGuest has nothing to ask and cannot be cancelled.
    if (force)
        gEditor->Frame()->SetModified(false);
    return gEditor->SetGuest(nullptr, false);
}

void GuestEditorShow(TQV_Guest* guest)
{
    // The result is dropped: if the user cancels the question about unsaved edits, the former
    // guest simply stays on show.
    if (gEditor)
        gEditor->SetGuest(guest, false);
}

bool GuestEditorLeaveCheck()
{
    return !gEditor || gEditor->GuestLeaveFormCheck();
}

void FreeGuestWindows()
{
    // Both destructors reach for the main form's listener list, so this must run while that form
    // still exists. Resetting gModal lets ModalGuestEditor build a new one afterwards.
    delete gEditor.data();
    delete gModal;
    gModal = nullptr;
    FreeQuickEntry();
}

}  // namespace qv
