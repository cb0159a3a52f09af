/*
 * Runs the card format dialog, a dynamic form over a working set of field values. Local() gives
 * the values being edited, FOrigDataset is the snapshot they are compared with, and
 * FCurrentCardFormat names the format they came from. BindTo refills the values and the snapshot
 * together, and its callers then set the name. The stored formats belong to the list from
 * CardDesignerHost(). SaveFormatAs, Remove and an Apply to a user format change that list and then
 * have the user card file written.
 */
#include "cards/ui/cardform.h"

#include "cards/cardobjs.h"
#include "cards/ui/cardvpane.h"
#include "core/dataset.h"
#include "forms/ui/dynframe.h"

#include <QComboBox>
#include <QPointer>
#include <QTimer>

namespace qv {

namespace {

// The QPointer turns null by itself when the dialog is destroyed, so the destructor has nothing to
// unregister.
QPointer<TCardForm1>& openDialog()
{
    static QPointer<TCardForm1> d;
    return d;
}

// Strips spaces and tabs at both ends: "  Small " starts at 2 and ends at 6, so 5 characters are
// kept. A blank name is caught first and gives an empty string, so the second search always finds
// a character.
std::string trimmedFormatName(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

} // namespace

// Null when no dialog is open, and also while the dialog has no dynamic form yet. Callers must
// check for it.
const TGenericDataSet* CardFormatDialogValues()
{
    TCardForm1* d = openDialog().data();
    return d ? d->Local() : nullptr;
}

bool ShowCardFormatDialog(std::unique_ptr<TGenericDataSet>& data, IQVFormRenderProvider* preview)
{
    return ShowDynamicDialog([](QWidget* owner) { return new TCardForm1(owner); }, "CARDFORMAT", data, preview);
}

TCardForm1::TCardForm1(QWidget* owner) : TDynamicPromptForm(owner), FOrigDataset(std::make_unique<TGenericDataSet>())
{
    setObjectName(QStringLiteral("CardForm1"));
    setWindowFlag(Qt::Tool);
    openDialog() = this;
    // The object name given here is the key by which Action() finds the action. Exceptions are
    // caught inside the slot and shown to the user, since they must not escape into Qt's event
    // loop.
    auto add = [this](const char* name, std::function<void()> run) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [run = std::move(run)] {
            try {
                run();
            } catch (const std::exception& e) {
                CardDesignerHost().ShowError(e.what());
            }
        });
        FCardFormActions.append(a);
        return a;
    };
    add("LOAD_CARDFORMAT", [this] { LoadCardFormat(); });
    add("CLOSE_CANCEL", [this] { reject(); });
    add("CARDFORMAT_APPLY", [this] { Apply(); });
    add("CARDFORMAT_SAVEAS", [this] { SaveAs(); });
    QAction* remove = add("CARDFORMAT_REMOVE", [this] { Remove(); });
    FValidate = new TQVValidateAction(this);
    FValidate->setObjectName(QStringLiteral("NEWCARDNAME_VALIDATE"));
    // A name made only of spaces or tabs counts as empty and keeps the action disabled.
    FValidate->OnUpdate = [](TQVValidateAction* a) {
        a->setEnabled(a->Tag && !trimmedFormatName(a->Tag->GetField("QUERYRESULT1")).empty());
    };
    // A name already in the list disables the action and tells the user. OnUpdate looks at the
    // text alone, so it can enable the action again, and SaveFormatAs checks the name once more
    // after the prompt.
    FValidate->OnExecute = [this](TQVValidateAction* a) {
        const std::string n = a->Tag ? trimmedFormatName(a->Tag->GetField("QUERYRESULT1")) : std::string();
        TQV_CardFormats* formats = Formats();
        const bool taken = formats && formats->FindItemByName(n);
        a->setEnabled(!taken);
        if (taken)
            CardDesignerHost().Info("CARDFORMATNAME_ALREADY_EXISTS", n);
    };
    FCardFormActions.append(FValidate);
    (void)remove;
    // The name field is polled five times a second, so the Remove action follows whatever name the
    // form holds. The timer is a child of the dialog and ends with it.
    auto* idle = new QTimer(this);
    idle->setInterval(200);
    connect(idle, &QTimer::timeout, this, [this] { UpdateActions(); });
    idle->start();
}

void TCardForm1::UpdateActions()
{
    // Remove is offered only for a user format of that name.
    TQV_CardFormats* formats = Formats();
    TQV_CardFormat* f = formats && Local() ? formats->FindItemByName(Local()->GetField("CARD_FORMAT_NAME")) : nullptr;
    if (QAction* remove = Action("CARDFORMAT_REMOVE"))
        remove->setEnabled(f && f->EUserDef());
}

TCardForm1::~TCardForm1() = default;

QList<QAction*> TCardForm1::GetActionList() { return FCardFormActions; }

QAction* TCardForm1::Action(const std::string& name) const
{
    for (QAction* a : FCardFormActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

TGenericDataSet* TCardForm1::Local() const { return fdynform ? fdynform->localdata() : nullptr; }
TdynamicFrame* TCardForm1::Frame() const { return dynamic_cast<TdynamicFrame*>(fdynform); }
TQV_CardFormats* TCardForm1::Formats() const { return CardDesignerHost().Formats(); }

// The frame's own flag decides when there is a TdynamicFrame; otherwise the values are compared
// with the snapshot.
bool TCardForm1::FrameModified() const
{
    TdynamicFrame* f = Frame();
    return f ? f->IsModified() : HasFormatChanges();
}

// The name is left out because picking another format changes it before LoadCardFormat runs.
// Counting it would make each switch look like an edit.
bool TCardForm1::HasFormatChanges() const
{
    const TGenericDataSet* local = Local();
    if (!local)
        return false;
    for (const std::string& name : local->GetFieldList()) {
        if (name == "CARD_FORMAT_NAME")
            continue;
        if (local->GetField(name) != FOrigDataset->GetField(name))
            return true;
    }
    return false;
}

void TCardForm1::RefreshName()
{
    if (fdynform)
        fdynform->updatefield("CARD_FORMAT_NAME", true);
}

// The order matters. The name is set after Assign, which may bring in another one, and the
// snapshot is taken after that so that both sets agree. The modified flag is cleared last, once
// the controls have been refreshed.
void TCardForm1::BindTo(const TQV_CardFormat& f)
{
    TGenericDataSet* local = Local();
    if (!local)
        return;
    if (f.FFormatDataset)
        local->Assign(f.FFormatDataset.get());
    local->SetField("CARD_FORMAT_NAME", f.Name());
    FOrigDataset->Assign(local);
    if (fdynform)
        fdynform->UpdateFields();
    if (TdynamicFrame* fr = Frame())
        fr->SetModified(false);
}

void TCardForm1::PublishNames()
{
    CardDesignerHost().UpdateAvailableCardFormats();
    if (TdynamicFrame* fr = Frame())
        fr->UpdateFieldOptions("CARD_FORMAT_NAME");
}

// When this runs, the form already holds the picked name while the other values still belong to
// FCurrentCardFormat. Edits to the old format are therefore settled before BindTo overwrites them.
void TCardForm1::LoadCardFormat()
{
    TGenericDataSet* local = Local();
    TQV_CardFormats* formats = Formats();
    if (!local || !formats)
        return;
    const std::string picked = local->GetField("CARD_FORMAT_NAME");
    TQV_CardFormat* previous = formats->FindItemByName(FCurrentCardFormat);
    // On the first load FCurrentCardFormat is empty, so no question is asked. Picking the same
    // format again asks nothing either and reloads its stored values.
    if (previous && HasFormatChanges() && !FCurrentCardFormat.empty() && FCurrentCardFormat != picked) {
        // Yes keeps the edits, Cancel stays with the old format and its edits, and any other
        // answer goes on to load the picked format over them.
        const int r = CardDesignerHost().AskYesNoCancel("CARDFORMAT_APPLY_CHANGES", FCurrentCardFormat);
        if (r == mrCancel) {
            local->SetField("CARD_FORMAT_NAME", FCurrentCardFormat);
            RefreshName();
            if (fdynform)
                fdynform->UpdateFields();
            return;
        }
        if (r == mrYes) {
            if (previous->EUserDef()) {
                if (!previous->FFormatDataset)
                    previous->FFormatDataset = std::make_unique<TGenericDataSet>();
                previous->FFormatDataset->Assign(local);
                // Assign has just copied the picked name along with the values, so the old
                // format's own name is put back.
                previous->FFormatDataset->SetField("CARD_FORMAT_NAME", previous->Name());
            } else {
                // The picked name survives the save under a new name.
                if (!SaveFormatAs(FCurrentCardFormat))
                    return;
                local->SetField("CARD_FORMAT_NAME", picked);
            }
        }
    }
    // A picked name that no format has leaves the values as they are; only the current name
    // changes.
    if (TQV_CardFormat* f = formats->FindItemByName(picked))
        BindTo(*f);
    FCurrentCardFormat = picked;
}

// Returns the new format, which the list owns, or null on cancel. The list and the local values
// are untouched until a free name has been given.
TQV_CardFormat* TCardForm1::SaveFormatAs(const std::string& baseName)
{
    TQV_CardFormats* formats = Formats();
    TGenericDataSet* local = Local();
    if (!formats || !local)
        return nullptr;
    // If "Small" is taken the prompt proposes "Small #1", then "Small #2", up to the first free
    // name.
    std::string proposal = baseName;
    for (int n = 1; formats->FindItemByName(proposal); ++n)
        proposal = baseName + " #" + std::to_string(n);
    std::string name = proposal, second;
    do {
        if (!CardDesignerHost().QueryName("SAVE_CARDFORMAT", name, second, FValidate))
            return nullptr;
    } while (formats->FindItemByName(name));
    // Add() without an argument only makes the object. It joins the list in the later Add, which
    // takes ownership and returns the pointer used from there on.
    std::unique_ptr<TQV_CardFormat> fresh = formats->Add();
    fresh->FUserDef = true;
    fresh->FName = name;
    fresh->FGUID = TGUID::NewGUID();
    // Set before the copy below, so the stored values carry the new name too.
    local->SetField("CARD_FORMAT_NAME", name);
    fresh->FFormatDataset = std::make_unique<TGenericDataSet>();
    fresh->FFormatDataset->Assign(local);
    TQV_CardFormat* f = formats->Add(std::move(fresh));
    PublishNames();
    BindTo(*f);
    FCurrentCardFormat = name;
    // Written at once: no card file is written when the program ends.
    CardDesignerHost().SaveUserCardFile();
    return f;
}

// There are three outcomes: edited values under a built-in or unknown name become a new format, a
// user format is overwritten, and an unedited built-in format just closes the dialog. Cancelling
// the name prompt keeps the dialog open.
void TCardForm1::Apply()
{
    TGenericDataSet* local = Local();
    TQV_CardFormats* formats = Formats();
    if (!local || !formats)
        return;
    const std::string name = local->GetField("CARD_FORMAT_NAME");
    TQV_CardFormat* f = formats->FindItemByName(name);
    if (FrameModified() && (!f || !f->EUserDef())) {
        // A built-in format, or a name no format has: the values become a new format.
        if (!SaveFormatAs(name))
            return;
    } else if (f && f->EUserDef()) {
        if (!f->FFormatDataset)
            f->FFormatDataset = std::make_unique<TGenericDataSet>();
        f->FFormatDataset->Assign(local);
        FOrigDataset->Assign(local);
        CardDesignerHost().SaveUserCardFile();
    }
    accept();
}

// Unlike Apply, this leaves the dialog open, now bound to the new format. After a cancel there is
// nothing to undo, so the result isn't needed.
void TCardForm1::SaveAs()
{
    TGenericDataSet* local = Local();
    if (!local)
        return;
    SaveFormatAs(local->GetField("CARD_FORMAT_NAME"));
}

void TCardForm1::Remove()
{
    TGenericDataSet* local = Local();
    TQV_CardFormats* formats = Formats();
    if (!local || !formats)
        return;
    TQV_CardFormat* f = formats->FindItemByName(local->GetField("CARD_FORMAT_NAME"));
    if (!f || !f->EUserDef())
        return;
    if (CardDesignerHost().AskYesNo("CONFIRM_CARDFORMAT_DELETE", f->Name()) != mrYes)
        return;
    TFormCardDesigner* d = TFormCardDesigner::Existing();
    // Must be read before the removal, which binds the edit copy to another format and destroys f.
    // Afterwards f must not be used.
    const bool editCopyUsedIt = d && d->EditCardLayout()->CardFormat() == f;
    // The list binds every layout that used it (the edit copy too) to another format.
    formats->Remove(f).reset();
    // The edit copy now has a different format from the one it was opened with, so it counts as
    // changed.
    if (editCopyUsedIt)
        d->SetEModified(true);
    PublishNames();
    // The dialog stays open and needs a format to show, so it moves to the default one if there is
    // one.
    if (TQV_CardFormat* def = formats->GetDefault()) {
        BindTo(*def);
        FCurrentCardFormat = def->Name();
    }
    if (d) {
        d->UpdateFormatCombo();
        // If refilling the combo left nothing selected, the first entry is chosen and its handler
        // is called directly to pass the choice on.
        if (d->FormatCombo()->currentIndex() < 0 && d->FormatCombo()->count() > 0) {
            d->FormatCombo()->setCurrentIndex(0);
            d->CardFormatComboSelect();
        }
    }
    CardDesignerHost().SaveUserCardFile();
}

} // namespace qv
