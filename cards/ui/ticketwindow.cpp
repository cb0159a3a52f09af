/*
 * Runs the window in which tickets are printed, marked as printed and commented on, and which in
 * its mailing form also offers the mail and letter commands. The constructor fills the hooks,
 * registers the commands by name and then builds a generated form, whose tree fields hold the
 * chosen guests. Print options live in the data set of a ticket report that is kept for the open
 * event and filled from the user settings. A run takes its guests from the tree, asks, gives
 * missing ticket numbers, writes the guest keys into the report and records the outcome on each
 * guest.
 */
#include "cards/ui/ticketwindow.h"

#include "app/mainform.h"
#include "cards/cardconfig.h"
#include "cards/ui/ticketprint.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/ticketsel.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "reports/reportcmds.h"
#include "reports/reportdata.h"
#include "reports/reports.h"
#include "ui/dialogs/prompts.h"

#include <QAction>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

// Hands out a reference to one shared slot that other code can fill. It is empty at first, so the
// MANAGE_TEMPLATES command tests it before calling it.
std::function<void()>& TemplateManagerOpener()
{
    static std::function<void()> opener;
    return opener;
}

namespace {

// Ties one report field to its key in the user settings. Default is the fallback for a report
// field that gives no Boolean; a stored setting takes precedence over both.
struct TOption {
    const char* Field;
    const char* Key;
    bool Default;
};
// The Boolean ticket options in the order they are read and written.
const TOption kOptions[] = {
    {"TCK_AUTOSELECT_ESCORT", "AutoSelectEscort", true},
    {"TCK_AUTOSELECT_GROUP", "AutoSelectGroup", true},
    {"TCK_MULTIPLE_PRINTJOBS", "MultiplePrintJobs", false},
    {"TCK_SHOWPRINTDIALOG", "ShowPrintDialog", false},
    {"TCK_SHOWPRINTCONFIRMATION", "ShowPrintConfirmation", true},
    {"TCK_SHOWCOMMENTPROMPT", "ShowCommentPrompt", true},
};
// These section names and the keys in the table address values already stored for users; changing
// one would make the saved choices unreachable.
const char* const kTicketing = "Ticketing Settings";
const char* const kBarcode = "Barcode Settings";

// Null when no event is open, and also when the open one is of another type.
TQV_Event* OpenTicketEvent() { return dynamic_cast<TQV_Event*>(OpenEvent()); }

// Removes trailing blanks and control characters, so "Row 5 \r\n" becomes "Row 5". The unsigned
// cast matters: where char is signed, UTF-8 bytes above 127 would compare as negative and be cut
// off as well.
std::string TrimRightCtl(const std::string& s)
{
    size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ')
        --n;
    return s.substr(0, n);
}

std::string TrimCtl(const std::string& s)
{
    size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    // For a text of blanks only, b equals the length here; substr allows that and gives an empty
    // string.
    return TrimRightCtl(s.substr(b));
}

} // namespace

// Both kinds of window register the same commands; the caption id decides which form is loaded.
// Commands that count guests in a tree the form lacks see zero and stay disabled.
TQVTicketForm::TQVTicketForm(bool mailing, QWidget* parent)
    : QWidget(parent), FMailing(mailing), FCaptionID(mailing ? "MAILING" : "TICKETING")
{
    setObjectName(mailing ? "MailingForm" : "TicketForm");
    Hooks.OkCancel = [](const std::string& id, const TArgs& a) {
        return CallWithPromptArgs(a, [&id](TPromptArgs args) { return PromptOkCancel(id, args); });
    };
    Hooks.Message = [](TMsgDlgType type, const std::string& id, const TArgs& a) {
        CallWithPromptArgs(a, [&](TPromptArgs args) {
            if (type == mtError)
                PromptError(id, args);
            else if (type == mtWarning)
                PromptWarning(id, args);
            else
                PromptInfo(id, args);
            // CallWithPromptArgs passes on what its callable returns, as the other hooks rely on,
            // so this one hands back a value nobody uses.
            return 0;
        });
    };
    Hooks.Query = [](const std::string& form, std::string& value) { return PromptQuery(form, value); };
    Hooks.Log = [](const std::string& category, const std::string& line) { WriteEventLog(category, line); };
    // True means that the action was found, enabled and triggered, not that the user completed it.
    // PrintTickets stops on false and checks the layout again after true.
    Hooks.RunMainAction = [](const std::string& name) {
        QAction* a = MainForm() ? MainForm()->FindAction(name) : nullptr;
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        return true;
    };
    // A null result stands for no stored settings: loading then keeps the report's values or fixed
    // defaults, and saving does nothing.
    Hooks.Settings = []() -> TCustomIniFile* { return MainForm() ? &MainForm()->UserSettings() : nullptr; };
    Hooks.PrinterName = [] { return CurrentPrinterName(); };
    Hooks.MayChangeTickets = [] { return !MainForm() || MainForm()->IsUserAuthorized("Auth_ticket_print"); };

    // The commands (the generated dialog's buttons and the main window reach them by name).
    AddAction("FIND_GUEST", [this] { SearchInto("SELTICKETS", "GROUP", "NAME"); });
    // The same search as FIND_GUEST, because group and name are always looked up together.
    AddAction("FIND_GROUP", [this] { SearchInto("SELTICKETS", "GROUP", "NAME"); });
    // The main window forwards its FINDGUEST by name: here it is the ticket search.
    AddAction("FINDGUEST", [this] { SearchInto("SELTICKETS", "GROUP", "NAME"); });
    AddAction("MAILTICKETS_FIND_GUEST", [this] { SearchInto("MAIL_SELTICKETS", "MAIL_GROUP", "MAIL_NAME"); });
    AddAction("MAILTICKETS_FIND_GROUP", [this] { SearchInto("MAIL_SELTICKETS", "MAIL_GROUP", "MAIL_NAME"); });
    // The ticket and mail trees of the mailing form share the two search fields; only the tree
    // that receives the search differs.
    AddAction("MAILMAILS_FIND_GUEST", [this] { SearchInto("MAIL_SELMAILS", "MAIL_GROUP", "MAIL_NAME"); });
    AddAction("MAILMAILS_FIND_GROUP", [this] { SearchInto("MAIL_SELMAILS", "MAIL_GROUP", "MAIL_NAME"); });
    AddAction("MAILLETTERS_FIND_GUEST", [this] { SearchInto("LETTER_SELLETTERS", "LETTER_GROUP", "LETTER_NAME"); });
    AddAction("MAILLETTERS_FIND_GROUP", [this] { SearchInto("LETTER_SELLETTERS", "LETTER_GROUP", "LETTER_NAME"); });
    auto printCount = [this] { return TicketSelCount("SELTICKETS") > 0; };
    AddAction("PRINT_TICKETSEL", [this] { PrintTickets(); }, printCount, true);
    // Has no enabling test, so UpdateActions leaves it on unless the window is read-only; an empty
    // selection is handled inside MarkPrinted.
    AddAction("PRINTMARK_TICKETSEL", [this] { MarkPrinted(); }, {}, true);
    AddAction("PROMPT_TICKETCOMMENT", [this] { PromptTicketComment(); }, printCount, true);
    AddAction("PROMPT_TICKETINFO", [this] { PromptTicketInfo(); }, printCount);
    // Looks the tree and its action up at each call, because BuildForm can run again and rebuild
    // the trees.
    auto treeCommand = [this](const char* name) {
        IQVTicketSelFrame* t = TicketSel("SELTICKETS");
        QAction* a = t ? t->FindAction(name) : nullptr;
        if (a && a->isEnabled())
            a->trigger();
    };
    auto treeEnabled = [this](const char* name) {
        IQVTicketSelFrame* t = TicketSel("SELTICKETS");
        QAction* a = t ? t->FindAction(name) : nullptr;
        return a && a->isEnabled();
    };
    // The helper is captured by value, since it is a local of this constructor and the action runs
    // long after that has ended.
    AddAction("SELECT_ALL_UNPRINTED", [treeCommand] { treeCommand("SELECT_ALL_UNPRINTED"); }, {}, true);
    AddAction("CHECKSELECTED", [treeCommand] { treeCommand("CHECKSELECTED"); },
              [treeEnabled] { return treeEnabled("CHECKSELECTED"); }, true);
    AddAction("UNCHECKSELECTED", [treeCommand] { treeCommand("UNCHECKSELECTED"); },
              [treeEnabled] { return treeEnabled("UNCHECKSELECTED"); }, true);
    AddAction("EMAIL_TICKETSEL", [this] { MailTickets(); }, [this] { return TicketSelCount("MAIL_SELTICKETS") > 0; },
              true);
    AddAction("EMAIL_MAILSEL", [this] { MailMails(); }, [this] { return TicketSelCount("MAIL_SELMAILS") > 0; }, true);
    // Needs exactly one guest and is not flagged as changing data, so it stays available in a
    // read-only window.
    AddAction("EMAIL_PREVIEWSEL", [this] { PreviewMail(); }, [this] { return TicketSelCount("MAIL_SELMAILS") == 1; });
    AddAction("LETTER_MAILSEL", [this] { PrintLetters(); },
              [this] { return TicketSelCount("LETTER_SELLETTERS") > 0; }, true);
    AddAction("MANAGE_TEMPLATES", [] {
        if (TemplateManagerOpener())
            TemplateManagerOpener()();
    });
    AddAction("RELOAD_TEMPLATES", [this] { ReloadTemplates(); });
    // Present for templates that name them; the main window's commands do the work.
    AddAction("CONFIGURE_TICKETING", [] {});
    AddAction("MAILING_STATUS", [] {});

    // The layout has to exist before BuildForm, which adds the form frame to it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Comes after the AddAction calls because the frame is given the list of commands once, when
    // it is created; later ones would not reach it.
    BuildForm();
    // Follows the build as well: loading the settings also sets the selection options of the tree,
    // which must exist by then.
    if (!FMailing)
        LoadTicketingSettings();
    else
        RefreshTemplateChoices();

    // Enabling depends on tree selections and on the read-only state, so it is polled here. The
    // timer belongs to the window and goes with it, and a hidden window skips the work.
    auto* timer = new QTimer(this);
    timer->setInterval(300);
    connect(timer, &QTimer::timeout, this, [this] {
        if (isVisible())
            UpdateActions();
    });
    timer->start();
    UpdateActions();
}

TQVTicketForm::~TQVTicketForm() = default;

// Registers a command under its name. Set changes for commands that alter data, as UpdateActions
// disables those in a read-only window; leave enabled empty for a command without a condition of
// its own.
QAction* TQVTicketForm::AddAction(const char* name, std::function<void()> run, std::function<bool()> enabled,
                                  bool changes)
{
    auto* a = new QAction(QString::fromLatin1(name), this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, run] {
        // An exception must not pass through Qt's signal handling, so it is logged and shown here.
        // PrintTickets relies on this when the report cannot be read.
        try {
            run();
        } catch (const std::exception& e) {
            TQVLogger::Log(std::string("Ticket window: ") + e.what());
            if (Hooks.Message)
                Hooks.Message(mtError, "TICKET_RUN_FAILED", {e.what()});
        }
        // Reached after a failure too, so the buttons match the new state without waiting for the
        // timer.
        UpdateActions();
    });
    // The three lists are parallel: entry i of each describes the same command, so they must grow
    // together.
    FActions.push_back(a);
    FEnabled.push_back(std::move(enabled));
    FChanges.push_back(changes);
    return a;
}

// Compares the exact name, takes the first match and returns null for an unknown one, so callers
// have to test the result.
QAction* TQVTicketForm::FindAction(const std::string& name)
{
    for (QAction* a : FActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

void TQVTicketForm::UpdateActions()
{
    const bool readOnly = ReadOnly();
    // The form holds only some of these trees; the missing ones come back as null and are passed
    // over.
    for (const char* field : {"SELTICKETS", "MAIL_SELTICKETS", "MAIL_SELMAILS", "LETTER_SELLETTERS"})
        if (IQVTicketSelFrame* t = TicketSel(field))
            t->SetReadOnly(readOnly);
    // Read-only wins over a command's own test. With neither a test nor the changes flag, as for
    // RELOAD_TEMPLATES, the action is left as it is.
    for (size_t i = 0; i < FActions.size(); ++i)
        if (FChanges[i] && readOnly)
            FActions[i]->setEnabled(false);
        else if (FEnabled[i])
            FActions[i]->setEnabled(FEnabled[i]());
        else if (FChanges[i])
            FActions[i]->setEnabled(true);
}

// Can be called again: the frame, its commands and its place in the layout are set up once, while
// the form is loaded and built anew each time.
void TQVTicketForm::BuildForm()
{
    if (!fdynform) {
        fdynform = new TdynamicFrame(this);
        fdynform->setObjectName("fdynform");
        QList<QAction*> own(FActions.begin(), FActions.end());
        fdynform->SetCustomActions(own);
        if (MainForm()) {
            QList<QAction*> outside;
            // The form reaches commands by name, so actions of the main window without an object
            // name are of no use to it.
            for (QAction* a : MainForm()->findChildren<QAction*>())
                if (!a->objectName().isEmpty())
                    outside.append(a);
            fdynform->SetExternalCustomActions(outside);
        }
        layout()->addWidget(fdynform);
    }
    fdynform->LoadForm2(FCaptionID);
    fdynform->BuildForm();
    fdynform->FitSize();
    fdynform->ApplyAnchors();
    // The tree's own mark-printed command runs the window's run, as the window's does.
    if (IQVTicketSelFrame* t = TicketSel("SELTICKETS"))
        t->OnPrintMark = [this] { MarkPrinted(); };
    // Falls back to the frame's current size when it has no valid maximum. The caps keep a large
    // form from demanding too much screen: 900 by 1200 gives a minimum of 904 by 1000.
    const QSize size = fdynform->MaxSize().isValid() ? fdynform->MaxSize() : fdynform->size();
    setMinimumSize(std::min(size.width() + 4, 1400), std::min(size.height() + 4, 1000));
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
}

// Rebuilds the form and then restores what the new controls lack: the template choices when
// mailing, otherwise the two selection options. Those come from the report, so choices not yet
// saved survive as long as the same event is open.
void TQVTicketForm::UpdateFormUIL()
{
    BuildForm();
    if (FMailing)
        RefreshTemplateChoices();
    else if (TQV_Report* r = ETicketReport()) {
        // The rebuilt trees take the escort options again.
        SetEAutoSelectEscort(TextToBool(r->EReportdata().GetField("TCK_AUTOSELECT_ESCORT"), true));
        SetEAutoSelectGroup(TextToBool(r->EReportdata().GetField("TCK_AUTOSELECT_GROUP"), true));
    }
}

void TQVTicketForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A restore from minimized keeps the search and the choices made.
    if (event->spontaneous())
        return;
    if (FMailing)
        RefreshTemplateChoices();
    // Triggering the command instead of searching directly keeps the search inside AddAction's
    // exception handling.
    if (QAction* find = FindAction("FIND_GUEST"))
        find->trigger();
}

// ---- the report and its options -----------------------------------------------------------

TQV_Report* TQVTicketForm::ETicketReport()
{
    // The cached report is valid only if both the address and the id of the event match. The
    // address alone is not enough, because a newly opened event can be allocated where the old one
    // was.
    TQV_Event* event = OpenTicketEvent();
    const std::string key = event ? GUIDToIDString(event->GetEGUID()) : std::string();
    if (FTicketReport && event == FReportEvent && key == FReportEventKey)
        return FTicketReport.get();
    // Another event (or none) is open: the report of the old one must not outlive it.
    FTicketReport.reset();
    FReportEvent = event;
    FReportEventKey = key;
    if (!event)
        return nullptr;
    // The report is built on a reference to the event, and it is stored in the member before the
    // settings are loaded below.
    FTicketReport = std::make_unique<TQV_Report>(*event, "process_tickets.xml");
    // Named directly: the ticket report is none of the event's reports, so the service
    // must not hear of it.
    FTicketReport->EReportdata().SetField("RPT_NAME", "Ticket Report");
    // LoadTicketingSettings calls back into this method. By then the report, the event and the key
    // are all set, so the nested call returns the cached report and does not recurse further.
    if (!FMailing)
        LoadTicketingSettings();
    return FTicketReport.get();
}

// Without an open event the value is dropped silently, as there is no report to hold it.
void TQVTicketForm::SetReportField(const std::string& field, const std::string& value)
{
    if (TQV_Report* r = ETicketReport())
        r->EReportdata().SetField(field, value);
}

// Gives an empty text when no event is open, so a caller that must tell this from an unset field
// has to check ETicketReport itself.
std::string TQVTicketForm::ReportField(const std::string& field)
{
    TQV_Report* r = ETicketReport();
    return r ? r->EReportdata().GetField(field) : std::string();
}

void TQVTicketForm::LoadTicketingSettings()
{
    TQV_Report* r = ETicketReport();
    if (!r)
        return;
    TGenericDataSet& d = r->EReportdata();
    bool values[std::size(kOptions)];
    // The report's own values are gathered first as fallbacks. The order is stored setting, then
    // report field, then table default: with no stored AutoSelectGroup and nothing in the report,
    // the result is "1".
    for (size_t i = 0; i < std::size(kOptions); ++i)
        values[i] = TextToBool(d.GetField(kOptions[i].Field), kOptions[i].Default);
    const std::string layout = d.GetField("RPT_CARDLAYOUT_SEL");
    const std::string orient = d.GetField("CARD_PRINTERORIENT");
    TCustomIniFile* s = Hooks.Settings ? Hooks.Settings() : nullptr;
    // Unlike the options, the barcode fields do not fall back to the report; without a stored
    // value they get the fixed defaults.
    d.SetField("TCK_BARCODE_TYPE", s ? s->ReadString(kBarcode, "BarcodeType", "QRCode") : "QRCode");
    d.SetField("TCK_BARCODE_DATA", s ? s->ReadString(kBarcode, "BarcodeData", "") : "");
    for (size_t i = 0; i < std::size(kOptions); ++i)
        d.SetField(kOptions[i].Field, (s ? s->ReadBool(kTicketing, kOptions[i].Key, values[i]) : values[i]) ? "1" : "0");
    d.SetField("RPT_CARDLAYOUT_SEL", s ? s->ReadString(kTicketing, "TicketCardLayout", layout) : layout);
    d.SetField("CARD_PRINTERORIENT", s ? s->ReadString(kTicketing, "TicketPrintOrient", orient) : orient);
    // The tree keeps its own copy of these two options, so they are passed on once the data set is
    // final.
    SetEAutoSelectEscort(TextToBool(d.GetField("TCK_AUTOSELECT_ESCORT"), true));
    SetEAutoSelectGroup(TextToBool(d.GetField("TCK_AUTOSELECT_GROUP"), true));
}

// The counterpart of LoadTicketingSettings, using the same sections and keys; a new option has to
// be handled in both. Without a report or settings nothing is written.
void TQVTicketForm::SaveTicketingSettings()
{
    TQV_Report* r = ETicketReport();
    TCustomIniFile* s = Hooks.Settings ? Hooks.Settings() : nullptr;
    if (!r || !s)
        return;
    TGenericDataSet& d = r->EReportdata();
    for (const TOption& o : kOptions)
        s->WriteBool(kTicketing, o.Key, TextToBool(d.GetField(o.Field), false));
    s->WriteString(kTicketing, "TicketCardLayout", d.GetField("RPT_CARDLAYOUT_SEL"));
    s->WriteString(kTicketing, "TicketPrintOrient", d.GetField("CARD_PRINTERORIENT"));
    s->WriteString(kBarcode, "BarcodeType", d.GetField("TCK_BARCODE_TYPE"));
    s->WriteString(kBarcode, "BarcodeData", d.GetField("TCK_BARCODE_DATA"));
    // Comes last so that it covers all the values written above.
    s->UpdateFile();
}

// False means either that the option is off or that the form has no such tree.
bool TQVTicketForm::GetEAutoSelectEscort()
{
    IQVTicketSelFrame* t = TicketSel("SELTICKETS");
    return t && t->AutoSelectEscort();
}

// Changes only the tree, not the report field, so the new state is not saved by this call alone.
void TQVTicketForm::SetEAutoSelectEscort(bool on)
{
    if (IQVTicketSelFrame* t = TicketSel("SELTICKETS"))
        t->SetAutoSelectEscort(on);
}

bool TQVTicketForm::GetEAutoSelectGroup()
{
    IQVTicketSelFrame* t = TicketSel("SELTICKETS");
    return t && t->AutoSelectGroup();
}

// As with the escort option, only the tree is changed, and without a tree the call has no effect.
void TQVTicketForm::SetEAutoSelectGroup(bool on)
{
    if (IQVTicketSelFrame* t = TicketSel("SELTICKETS"))
        t->SetAutoSelectGroup(on);
}

// Returns null if the frame, the field or a matching id is missing. Callers fetch the tree for
// each use and do not keep the pointer, since a rebuild can replace it.
IQVTicketSelFrame* TQVTicketForm::TicketSel(const std::string& fieldId) const
{
    auto* field = fdynform ? dynamic_cast<TFormField*>(fdynform->GetField(fieldId)) : nullptr;
    // The id is compared once more so that a field answering under a different id is not taken for
    // the requested tree.
    if (!field || field->Id() != fieldId)
        return nullptr;
    return TicketSelFrameOf(field->Control());
}

// A missing tree counts as an empty selection, which keeps the commands that depend on it
// disabled.
int TQVTicketForm::TicketSelCount(const std::string& fieldId) const
{
    IQVTicketSelFrame* t = TicketSel(fieldId);
    return t ? t->TicketSelCount() : 0;
}

// Zero means that no event is open. It is also the value NumberGuests treats as not yet numbered,
// so such a guest can still get a number later.
int TQVTicketForm::GetNextTicketNumber()
{
    TQV_Event* event = OpenTicketEvent();
    return event ? event->GetNextTicketNumber() : 0;
}

// ---- shared steps ---------------------------------------------------------------------------

void TQVTicketForm::SearchInto(const std::string& treeField, const std::string& groupField,
                               const std::string& nameField)
{
    // Writes the search into the tree's own field as group, bar, name, for example "Press|Miller".
    // The bar stays when one part is empty, so the position tells the parts apart. The field is
    // updated only after the new text is stored.
    TGenericDataSet* local = fdynform->localdata();
    local->SetField(treeField, local->GetField(groupField) + "|" + local->GetField(nameField));
    fdynform->updatefield(treeField, true);
}

// Returns the guests' keys joined by commas, such as "A1,A2", for the report's selection field.
// With giveNumbers it also changes the guests, but only those whose number is "0", so a second run
// keeps the numbers already given.
std::string TQVTicketForm::NumberGuests(const std::vector<TQV_Guest*>& guests, bool giveNumbers)
{
    std::string keys;
    for (TQV_Guest* g : guests) {
        if (giveNumbers && g->GetFieldValue("TICKET_NUMBER") == "0")
            g->SetTicketNumber(GetNextTicketNumber());
        if (!keys.empty())
            keys += ',';
        keys += g->EKey();
    }
    return keys;
}

void TQVTicketForm::LogLine(const std::string& category, const std::string& key, const std::string& dflt,
                            const TArgs& args)
{
    // Without a log there is nothing to do, so the text is not even looked up.
    if (!Hooks.Log)
        return;
    // The translated text must take the same placeholders in the same order as the default, since
    // the arguments are filled in by position.
    const std::string text = GetUILTextMultiline("LOG_MESSAGES", key, dflt);
    Hooks.Log(category, CallWithPromptArgs(args, [&text](TPromptArgs a) { return FormatArgs(text, a); }));
}

// The count picks the wording: one guest asks "TICKETS_PRINTING_SINGLE", five ask
// "TICKETS_PRINTING_MULTI". A missing hook counts as no, so nothing starts unconfirmed.
bool TQVTicketForm::Ask(const std::string& idStem, int count)
{
    const std::string id = idStem + (count == 1 ? "_SINGLE" : "_MULTI");
    return Hooks.OkCancel && Hooks.OkCancel(id, {count}) == mrOk;
}

void TQVTicketForm::CommentStep(const std::vector<TQV_Guest*>& guests)
{
    std::string entry;
    if (!Hooks.Query || !Hooks.Query("TICKET_COMMENT", entry))
        return;
    // Trimming serves only this test; an entry with visible text is added as it was typed.
    if (TrimCtl(entry).empty())
        return;
    for (TQV_Guest* g : guests) {
        TGenericDataSet* data = g->GetDataset();
        if (!data)
            continue;
        // Trailing breaks are removed first so that exactly one line break separates old and new:
        // "VIP\n" plus "Paid" becomes "VIP\nPaid".
        std::string comment = TrimRightCtl(data->GetField("TICKET_COMMENT"));
        if (!comment.empty())
            comment += '\n';
        comment += entry;
        data->SetField("TICKET_COMMENT", comment);
    }
    SetEventModified();
}

// Shows one message per guest who has a PERINF text and passes over the rest; it changes no data.
void TQVTicketForm::InfoStep(const std::vector<TQV_Guest*>& guests)
{
    for (TQV_Guest* g : guests) {
        const std::string info = g->GetFieldValue("PERINF");
        if (!info.empty() && Hooks.Message)
            Hooks.Message(mtInformation, "TICKET_INFO", {g->GetFieldValue("NAME"), info});
    }
}

// ---- printing -------------------------------------------------------------------------------

void TQVTicketForm::PrintTickets()
{
    if (ReadOnly())
        return;
    // Without a chosen layout the user is sent to the configuration first. If that command cannot
    // be run, printing ends here.
    if (ETicketReport() && ReportField("RPT_CARDLAYOUT_SEL").empty())
        if (!Hooks.RunMainAction || !Hooks.RunMainAction("TICKETING_CONFIG"))
            return;
    // Fetched after the configuration step, because ETicketReport replaces the report when the
    // open event has changed.
    TQV_Report* report = ETicketReport();
    IQVTicketSelFrame* tree = TicketSel("SELTICKETS");
    if (!report || !tree)
        return;
    // A layout that is still missing would print empty sheets and record them printed.
    const std::string layout = ReportField("RPT_CARDLAYOUT_SEL");
    // A layout must be named and, where a check is registered, must also exist. Without a
    // registered check the name alone is enough.
    if (layout.empty() || (CardLayoutExists() && !CardLayoutExists()(layout))) {
        if (Hooks.Message)
            Hooks.Message(mtError, "TICKET_NO_CARDLAYOUT", {layout});
        return;
    }
    // The options are read once, so they stay the same for the whole run.
    const bool multiple = TextToBool(ReportField("TCK_MULTIPLE_PRINTJOBS"), false);
    const bool confirm = TextToBool(ReportField("TCK_SHOWPRINTCONFIRMATION"), false);
    const bool info = TextToBool(ReportField("TCK_SHOWTICKETINFO"), false);
    const bool dialog = TextToBool(ReportField("TCK_SHOWPRINTDIALOG"), false);
    const bool comment = TextToBool(ReportField("TCK_SHOWCOMMENTPROMPT"), false);
    // Case does not matter, and a text other than the two known ones leaves the orientation at its
    // default.
    const std::string orientText = UpperAscii(ReportField("CARD_PRINTERORIENT"));
    const TPrinterOrientationOverride orient =
        orientText == "PORTRAIT" ? poPortrait : orientText == "LANDSCAPE" ? poLandscape : poDefault;
    auto* doc = dynamic_cast<TQV_Document*>(report->EDocument());

    std::vector<TQV_Guest*> guests;
    tree->GetTicketGuests(guests);
    if (!guests.empty()) {
        tree->ShowOnlyTicketGuests();
        const int count = int(guests.size());
        if (confirm && !Ask("TICKETS_PRINTING", count)) {
            tree->UpdateSelection();
            return;
        }
        if (!doc)
            throw std::runtime_error("The ticket report \"process_tickets.xml\" cannot be read.");
        LogLine("TICKETING", "TICKET_PRINTING_START", "Ticket Print Job started (%d Tickets)", {count});
        // A guest whose card or code the report could not make was not printed.
        auto made = [doc](TQV_Guest* g) {
            // Looks into the document's list at the moment of the call, so it has meaning only
            // after OutputToPrinter has run.
            return std::find(doc->FailedGuests.begin(), doc->FailedGuests.end(), g) == doc->FailedGuests.end();
        };
        auto recordPrinted = [this](TQV_Guest* g) {
            g->TicketPrinted();
            LogLine("TICKETING", "TICKET_PRINTED", "Print Request for Ticket '%s' (%s) was sent to printer %s.",
                    {g->GetGuestName2(), g->GetFieldValue("TICKET_ID"), Hooks.PrinterName ? Hooks.PrinterName() : ""});
        };
        auto recordFailed = [this](TQV_Guest* g) {
            LogLine("TICKETING", "TICKET_NOT_PRINTED", "No ticket could be made for '%s'; it is not marked as printed.",
                    {g->GetGuestName2()});
        };
        // One job for the whole selection. Comments are entered and infos shown before the output,
        // so a new comment is already on the guests when the report runs.
        if (!multiple) {
            if (comment)
                CommentStep(guests);
            if (info)
                InfoStep(guests);
            SetReportField("RPTSEL_TICKETSEL", NumberGuests(guests, true));
            // False means cancelled, and then no guest is recorded as printed. The first argument
            // is the silent flag, hence the negated dialog option.
            if (doc->OutputToPrinter(!dialog, orient)) {
                int printed = 0;
                for (TQV_Guest* g : guests) {
                    // Pages left out of a page range leave their guests unprinted and selected.
                    if (!doc->GuestPrinted(g))
                        continue;
                    if (made(g)) {
                        recordPrinted(g);
                        ++printed;
                    } else {
                        recordFailed(g);
                    }
                }
                LogLine("TICKETING", "TICKET_PRINTING_FINISH", "Ticket Print Job finished. %d tickets have been printed.",
                        {printed});
            } else {
                LogLine("TICKETING", "TICKET_PRINTING_CANCELLED",
                        "Ticket Print Job cancelled. %d tickets have been printed.", {0});
            }
        } else {
            int printed = 0;
            bool first = true, cancelled = false;
            for (TQV_Guest* g : guests) {
                // Numbers are given guest by guest here, so those not reached before a
                // cancellation keep their "0".
                if (g->GetFieldValue("TICKET_NUMBER") == "0")
                    g->SetTicketNumber(GetNextTicketNumber());
                const std::string key = g->EKey();
                // Without a key the guest cannot be named in the report's selection, so no job is
                // started.
                if (key.empty())
                    continue;
                SetReportField("RPTSEL_TICKETSEL", key);
                // The print dialog appears for the first job only: with the option on, three
                // guests give silent as false, true, true. Guests skipped above do not use up this
                // first turn.
                const bool silent = !(first && dialog);
                first = false;
                if (!doc->OutputToPrinter(silent, orient)) {
                    cancelled = true;
                    // Jobs already done stay recorded. Cancelling at the third of five guests logs
                    // the tickets printed for the first two and leaves the last three untouched.
                    break;
                }
                if (!doc->GuestPrinted(g))
                    continue;
                if (made(g)) {
                    recordPrinted(g);
                    ++printed;
                } else {
                    recordFailed(g);
                }
            }
            if (cancelled)
                LogLine("TICKETING", "TICKET_PRINTING_CANCELLED",
                        "Ticket Print Job cancelled. %d tickets have been printed.", {printed});
            else
                LogLine("TICKETING", "TICKET_PRINTING_FINISH", "Ticket Print Job finished. %d tickets have been printed.",
                        {printed});
        }
    }
    tree->UncheckAllPrinted();
    tree->UpdateSelection();
}

// Records tickets as printed without any output. Besides the window's own command, the tree's mark
// command also ends up here through OnPrintMark.
void TQVTicketForm::MarkPrinted()
{
    if (ReadOnly())
        return;
    IQVTicketSelFrame* tree = TicketSel("SELTICKETS");
    // The report is needed to hold the selection, so the run also stops when no event is open.
    if (!tree || !ETicketReport())
        return;
    std::vector<TQV_Guest*> guests;
    tree->GetTicketGuests(guests);
    if (!guests.empty()) {
        tree->ShowOnlyTicketGuests();
        const int count = int(guests.size());
        if (!Ask("TICKETS_MARKPRINTED", count)) {
            tree->UpdateSelection();
            return;
        }
        LogLine("TICKETING", "TICKET_MARKPRINTED_START", "%d Tickets will be marked as printed.", {count});
        SetReportField("RPTSEL_TICKETSEL", NumberGuests(guests, true));
        for (TQV_Guest* g : guests) {
            g->TicketPrinted();
            LogLine("TICKETING", "TICKET_MARKPRINTED",
                    "Ticket '%s' (%s) was marked as printed. No printer output was generated",
                    {g->GetGuestName2(), g->GetFieldValue("TICKET_ID")});
            // Follows TicketPrinted so that the service gets the guest in its new state. Without a
            // REST module the mark stays local.
            if (IQVRESTModule* rest = GetRESTModule())
                rest->UpdateRESTObject(g);
        }
        // No guest can drop out of the loop above, so the number selected is also the number
        // marked.
        LogLine("TICKETING", "TICKET_MARKPRINTED_FINISH", "%d tickets have been marked as printed.", {count});
    }
    tree->UncheckAllPrinted();
    tree->UpdateSelection();
}

void TQVTicketForm::PromptTicketComment()
{
    if (ReadOnly())
        return;
    IQVTicketSelFrame* tree = TicketSel("SELTICKETS");
    if (!tree)
        return;
    std::vector<TQV_Guest*> guests;
    tree->GetTicketGuests(guests);
    CommentStep(guests);
    // Only the comments have changed, so the tree is redrawn and its selection is left as it is.
    tree->Repaint();
}

// Only reads guest data, so it has no read-only check and its command stays usable in a read-only
// window.
void TQVTicketForm::PromptTicketInfo()
{
    IQVTicketSelFrame* tree = TicketSel("SELTICKETS");
    if (!tree)
        return;
    std::vector<TQV_Guest*> guests;
    tree->GetTicketGuests(guests);
    InfoStep(guests);
}

// ---- registration ---------------------------------------------------------------------------

std::function<bool(const std::string& layout)>& CardLayoutExists()
{
    // Created on first use and shared by all callers. It stays empty until RegisterTicketWindow or
    // other code fills it.
    static std::function<bool(const std::string&)> exists;
    return exists;
}

// Connects the ticket window and the report code to the program's cards. The layout check and the
// two card services are set only if still empty, so functions installed earlier are kept.
void RegisterTicketWindow()
{
    if (!CardLayoutExists())
        CardLayoutExists() = [](const std::string& name) {
            // The layouts are fetched at each call and not captured, so the check works on those
            // present at that moment; with none loaded, no layout exists.
            TQV_CardLayouts* layouts = ProgramCards().FCardLayouts.get();
            return layouts && layouts->FindItemByName(name);
        };
    TReportCardServices& cards = ReportCardServices();
    if (!cards.CardMarkup)
        cards.CardMarkup = [](const std::string& name, bool drawFrame, std::string& markup) {
            TQV_CardLayouts* layouts = ProgramCards().FCardLayouts.get();
            TQV_CardLayout* layout = layouts ? layouts->FindItemByName(name) : nullptr;
            // On an unknown layout the caller's markup is left untouched, and false tells it that
            // there is none.
            if (!layout)
                return false;
            markup = layout->GetCardTemplate(drawFrame);
            return true;
        };
    if (!cards.PageSize)
        cards.PageSize = [](const std::string& layoutName, const std::string& formatName, float& w, float& h) {
            // A format given by name comes first; if none is named or found, the layout's own
            // format is used. Width and height are written only on success.
            TQV_CardFormat* format = nullptr;
            if (!formatName.empty() && ProgramCards().FCardFormats)
                format = ProgramCards().FCardFormats->FindItemByName(formatName);
            if (!format && ProgramCards().FCardLayouts)
                if (TQV_CardLayout* l = ProgramCards().FCardLayouts->FindItemByName(layoutName))
                    format = l->CardFormat();
            if (!format)
                return false;
            w = format->PageWidth();
            h = format->PageHeight();
            return true;
        };
    // Set without a test, unlike the services above, so the last registration decides which window
    // is made.
    TicketWindowMaker() = [](bool mailing) -> std::unique_ptr<IQVTicketWindow> {
        return std::make_unique<TQVTicketForm>(mailing);
    };
    RegisterTicketReportPrinting();
}

} // namespace qv
