// The ticket window's mail and letter commands: who gets which template, what is asked
// first, what is recorded on the guests and what the job log says.

#include "cards/ui/ticketwindow.h"

#include "core/texts.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/ticketsel.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "online/mailconfig.h"
#include "online/mailjobs.h"
#include "online/mailmerge.h"
#include "online/mailmodule.h"
#include "online/mailtracker.h"

#include <QApplication>

#include <algorithm>
#include <functional>
#include <string_view>

namespace qv {

namespace {

// A template file name without its extension (from the last dot, unless a folder
// separator or drive colon follows that dot).
std::string TemplateIdFromFileName(const std::string& name)
{
    // Only the last dot counts, and it has to belong to the file name itself: "invite.de.html"
    // gives "invite.de", while "mails.old/invite" comes back whole because the slash follows the
    // dot.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find_first_of(":\\/", dot) != std::string::npos)
        return name;
    return name.substr(0, dot);
}

std::string Trimmed(const std::string& s) { return std::string(TrimView(s)); }

// The test receiver of the mail settings (the one the sending takes); empty when mails
// go to the guests.
std::string TestReceiver() { return Trimmed(MailConfig().EMailTestReceiver()); }

// Sends the list and records each guest as its mail ends: the queued request's guests
// (and their batch) before the other channels run, then each other guest. A program
// stopped halfway knows which mails went out. Returns how many were delivered.
int SendAndRecord(TMailSendList& list, bool ticket, const std::string& receiver,
                  const std::function<void(const TMailSendItem&)>& logDelivery)
{
    // Counts mails sent and mails accepted into the queue alike, including those that went to the
    // test receiver. SendMailList may call the lambda below several times, so the total has to
    // live outside it.
    int delivered = 0;
    std::string batch;
    SendMailList(&list, batch, [&](const std::vector<size_t>& items, const std::string& batchId) {
        // Local to one call, so each batch id is tied only to the guests reported together with
        // it.
        std::vector<TQV_Guest*> queued;
        for (size_t i : items) {
            // The callback gets positions in the list, not items. It may also be told about mails
            // that failed, so the status decides whether a guest is recorded at all.
            const TMailSendItem& item = list[i];
            if (item.Status != mssSent && item.Status != mssQueued)
                continue;
            ++delivered;
            // Mails that went to the test receiver leave the guests as they were.
            if (receiver.empty()) {
                const bool inQueue = item.Status == mssQueued;
                // The ticket flag picks one of two separate records on the guest. The same flag
                // picks the tracker's mail type below, and the two must agree because
                // AskAgainForQueued consults both.
                ticket ? item.Guest->TicketMailed(inQueue) : item.Guest->MailMailed(inQueue);
                if (inQueue)
                    queued.push_back(item.Guest);
            }
            // Runs with a test receiver too, so the job log shows test mails although the guests
            // stay unmarked.
            logDelivery(item);
        }
        // With a test receiver no guest was put in the queued list, so the batch has nobody to be
        // tracked for and only its id is noted.
        if (!receiver.empty() && !batchId.empty())
            MailSendTracker().NoteUntrackedBatch(batchId);
        // An empty batch id: sent, but the service's answer never came.
        if (!queued.empty())
            MailSendTracker().TrackBatch(batchId, queued, ticket ? mtTicketMail : mtMailMail);
    });
    return delivered;
}

} // namespace

// Returns true without asking when no guest is waiting, otherwise the answer to the question. With
// three guests, one carrying the queued mark, one known only to the tracker and one already
// mailed, the count is two and the question is the "_MULTI" one.
bool TQVTicketForm::AskAgainForQueued(const std::vector<TQV_Guest*>& guests, bool ticket)
{
    // The tracker's record counts too: an online event's guest comes back from a restart
    // without the queued mark.
    const auto waiting = std::count_if(guests.begin(), guests.end(), [ticket](TQV_Guest* g) {
        if (ticket ? g->TicketMailIsQueued() : g->MailMailIsQueued())
            return true;
        // A guest recorded as mailed is not counted here, even if the tracker still holds an entry
        // for it.
        return !(ticket ? g->TicketHasBeenMailed() : g->MailHasBeenMailed()) &&
               MailSendTracker().IsTracked(g, ticket ? mtTicketMail : mtMailMail);
    });
    return waiting == 0 || Ask("MAILS_QUEUED_AGAIN", int(waiting));
}

// Reports through present whether the form has the field at all, which an empty id alone cannot
// tell. It uses the form frame unchecked, so callers get their tree from TicketSel first; that
// call yields null when there is no frame.
std::string TQVTicketForm::TemplateIdOf(const std::string& fieldId, bool& present)
{
    TGenericDataSet* local = fdynform->localdata();
    present = local->ContainsField(fieldId);
    return TemplateIdFromFileName(local->GetField(fieldId));
}

// Picks the template in three steps: the id chosen in the window, else the guest's own default id,
// else the template named "default". Returns null after telling the user, and callers then leave
// that guest out and carry on with the next.
TMailTemplate* TQVTicketForm::MailTemplateFor(TQV_Guest* guest, const std::string& id)
{
    std::string t = id;
    if (t.empty())
        t = TMailTemplate::GetDefaultMailTemplateID(guest);
    // Only a real id is resolved for the guest; the last fallback is fetched by its plain name.
    TMailTemplate* tmpl = t.empty() ? TMailTemplate::GetTemplate("default") : TMailTemplate::ResolveTemplateForGuest(t, guest);
    if (!tmpl && Hooks.Message)
        Hooks.Message(mtError, "MAIL_TEMPLATE_NOT_FOUND", {guest->GetGuestName(), t.empty() ? "default" : t});
    return tmpl;
}

// Asks before it changes anything: numbers are given only after the first question is confirmed,
// and mails leave only after the templates and the queued guests have been checked.
void TQVTicketForm::MailTickets()
{
    if (ReadOnly())
        return;
    IQVTicketSelFrame* tree = TicketSel("MAIL_SELTICKETS");
    if (!tree)
        return;
    std::vector<TQV_Guest*> guests;
    tree->GetTicketGuests(guests);
    if (!guests.empty()) {
        // From here on, each return goes through UpdateSelection, so a new early exit needs that
        // call as well.
        tree->ShowOnlyTicketGuests();
        const int count = int(guests.size());
        if (!Ask("TICKETS_MAILING", count)) {
            tree->UpdateSelection();
            return;
        }
        LogLine("TICKETING", "TICKET_MAILING_START", "Ticket Mail Job started (%d Tickets)", {count});
        // Guests still without a ticket number get one here, before the mail list is built from
        // them.
        SetReportField("RPTSEL_TICKETSEL", NumberGuests(guests, true));
        TMailTemplate* dflt = TMailTemplate::GetTemplate("default");
        if (!dflt) {
            if (Hooks.Message)
                Hooks.Message(mtError, "MAIL_TEMPLATE_NOT_FOUND_GLOBAL", {"default"});
            tree->UpdateSelection();
            return;
        }
        // This template is optional. If it is missing, guests with a new seat get the default one
        // like the others.
        TMailTemplate* newSeat = TMailTemplate::GetTemplate("default_newseat");
        const std::string receiver = TestReceiver();
        // Mails to a test receiver leave the guests' records alone, so the question about mails
        // already waiting would have no meaning there.
        if (receiver.empty() && !AskAgainForQueued(guests, true)) {
            tree->UpdateSelection();
            return;
        }
        TMailSendList list;
        // Guests without a seat get no list item. They therefore count neither as delivered nor as
        // unsent, and the finish line can name fewer tickets than the start line.
        for (TQV_Guest* g : guests)
            if (g->GetSeat())
                list.AddItem(g, g->NewSeatSinceMail() && newSeat ? newSeat : dflt);
        const int delivered = SendAndRecord(list, true, receiver, [&](const TMailSendItem& item) {
            LogLine("TICKETING", "TICKET_MAILED", "Ticket for '%s' has been mailed to %s",
                    {item.Guest->GetGuestName2(), receiver.empty() ? item.Guest->GetFieldValue("EMAIL") : receiver});
        });
        // Has to follow the sending, since it reads the status and error text left on the items.
        ReportNotSent(list);
        LogLine("TICKETING", "TICKET_MAILING_FINISH", "Ticket Mailing Job finished. %d tickets have been mailed.",
                {delivered});
    }
    tree->UncheckAllTicketMailed();
    tree->UpdateSelection();
}

// Works like MailTickets, but the template is looked up guest by guest, a seat is not required,
// and a test receiver has to be confirmed before the usual question.
void TQVTicketForm::MailMails()
{
    if (ReadOnly())
        return;
    IQVTicketSelFrame* tree = TicketSel("MAIL_SELMAILS");
    if (!tree)
        return;
    bool present = false;
    const std::string t = TemplateIdOf("MAIL_TEMPLATE", present);
    std::vector<TQV_Guest*> guests;
    tree->GetTicketGuests(guests);
    if (!guests.empty()) {
        const std::string receiver = TestReceiver();
        // A missing hook counts as a refusal, so without a way to ask nothing goes to the test
        // receiver.
        if (!receiver.empty() && (!Hooks.OkCancel || Hooks.OkCancel("MAILS_MAILING_TESTRECEIVER", {receiver}) != mrOk)) {
            tree->UpdateSelection();
            return;
        }
        tree->ShowOnlyTicketGuests();
        const int count = int(guests.size());
        if (!Ask("MAILS_MAILING", count)) {
            tree->UpdateSelection();
            return;
        }
        LogLine("TICKETING", "MAILS_MAILING_START", "EMail Mail Job started (%d Mails)", {count});
        SetReportField("RPTSEL_TICKETSEL", NumberGuests(guests, true));
        if (receiver.empty() && !AskAgainForQueued(guests, false)) {
            tree->UpdateSelection();
            return;
        }
        TMailSendList list;
        // MailTemplateFor has already told the user about a missing template, so such a guest is
        // simply left off the list.
        for (TQV_Guest* g : guests)
            if (TMailTemplate* tmpl = MailTemplateFor(g, t))
                list.AddItem(g, tmpl);
        const int delivered = SendAndRecord(list, false, receiver, [&](const TMailSendItem& item) {
            LogLine("TICKETING", "TICKET_MAILED", "Ticket for '%s' has been mailed to %s",
                    {item.Guest->GetGuestName2(), receiver.empty() ? item.Guest->GetFieldValue("EMAIL") : receiver});
        });
        ReportNotSent(list);
        LogLine("MAILING", "MAIL_MAILING_FINISH", "Email Mailing Job finished. %d Emails have been mailed.", {delivered});
    }
    tree->UncheckAllMailMailed();
    tree->UpdateSelection();
}

// Sends and records nothing, which is why there is no read-only check. Guests are listed for the
// report with giveNumbers off, so a preview uses up no ticket number.
void TQVTicketForm::PreviewMail()
{
    IQVTicketSelFrame* tree = TicketSel("MAIL_SELMAILS");
    if (!tree)
        return;
    std::vector<TQV_Guest*> guests;
    tree->GetTicketGuests(guests);
    if (guests.empty())
        return;
    tree->ShowOnlyTicketGuests();
    SetReportField("RPTSEL_TICKETSEL", NumberGuests(guests, false));
    bool present = false;
    const std::string t = TemplateIdOf("MAIL_TEMPLATE", present);
    for (TQV_Guest* g : guests) {
        TMailTemplate* tmpl = MailTemplateFor(g, t);
        if (!tmpl)
            continue;
        std::string reason;
        // The template's conditions are tested per guest. A guest who fails them gets a warning
        // with the reason instead of a preview, and the loop goes on.
        if (tmpl->EvaluateSendConditions(g, reason))
            PreviewAPIMail(g, tmpl);
        else if (Hooks.Message)
            Hooks.Message(mtWarning, "MAIL_SENDCONDITION_FAILED", {g->GetGuestName(), reason});
    }
    tree->UpdateSelection();
}

void TQVTicketForm::PrintLetters()
{
    if (ReadOnly())
        return;
    IQVTicketSelFrame* tree = TicketSel("LETTER_SELLETTERS");
    if (!tree)
        return;
    bool present = false;
    // The chosen file name becomes a template id ending in "_docx": "invite.docx" gives "invite"
    // and then "invite_docx". A form without the field uses "letter_default_docx".
    std::string id = TemplateIdOf("LETTER_TEMPLATE", present);
    if (!present)
        id = "letter_default";
    const std::string letter = id + "_docx";
    std::vector<TQV_Guest*> guests;
    tree->GetTicketGuests(guests);
    tree->ShowOnlyTicketGuests();
    const int count = int(guests.size());
    if (!Ask("LETTERS_PRINTING", count)) {
        tree->UpdateSelection();
        return;
    }
    if (!guests.empty()) {
        int merged = 0;
        for (TQV_Guest* g : guests) {
            TMailTemplate* tmpl = TMailTemplate::GetTemplate(letter);
            if (!tmpl) {
                if (Hooks.Message)
                    Hooks.Message(mtError, "MAIL_TEMPLATE_NOT_FOUND", {g->GetGuestName(), letter});
                // The letter template is the same for each guest, so a missing one ends the run
                // after one message instead of repeating it.
                break;
            }
            std::string error;
            // A merge that fails without an error text is neither counted nor logged; one with a
            // text gets its own log line.
            if (MergeDocxLetter(g, tmpl, error))
                ++merged;
            else if (!error.empty())
                LogLine("MAILING", "LETTER_NOT_MERGED", "The letter for '%s' was not made: %s",
                        {g->GetGuestName2(), error});
        }
        LogLine("MAILING", "MAIL_MAILING_FINISH", "Email Mailing Job finished. %d Emails have been mailed.", {merged});
    }
    tree->UncheckAllLettersPrinted();
    tree->UpdateSelection();
}

void TQVTicketForm::ReportNotSent(const TMailSendList& list)
{
    // The message lists the first few; the job log names every one.
    constexpr int kListed = 10;
    // One line each: a reason of several lines (the settings' complaints) is joined, and a
    // name's line break would make an entry of its own.
    auto oneLine = [](const std::string& text, const char* separator) {
        std::string out;
        // Cuts the text at each CR or LF and drops blank pieces, so a CRLF pair adds no empty
        // entry. With "; " as separator, "No host\r\nNo port" becomes "No host; No port".
        for (std::string_view rest = text; !rest.empty();) {
            const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
            const std::string_view line = TrimView(rest.substr(0, end));
            if (!line.empty())
                out += (out.empty() ? "" : separator) + std::string(line);
            // The step past the line break is capped at what is left, because remove_prefix must
            // not go beyond the end of the view. At the last line it empties the view and ends the
            // loop.
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        return out;
    };
    std::string failed, skipped;
    int failedListed = 0, skippedListed = 0;
    for (const TMailSendItem& item : list) {
        if (item.Status != mssFailed && item.Status != mssSkipped)
            continue;
        // An item may have no guest; it is still reported, under a question mark.
        const std::string name = item.Guest ? oneLine(item.Guest->GetGuestName2(), " ") : std::string("?");
        std::string reason = oneLine(item.ErrorMessage, "; ");
        if (reason.empty())
            reason = "no reason was given";
        LogLine("TICKETING", "MAIL_NOT_SENT", "The mail for '%s' was not sent: %s", {name, reason});
        // Failed and skipped mails keep separate texts and counters, so a long list of one kind
        // does not push out the other.
        std::string& names = item.Status == mssFailed ? failed : skipped;
        int& listed = item.Status == mssFailed ? failedListed : skippedListed;
        const int n = item.Status == mssFailed ? list.FailedCount() : list.SkippedCount();
        // With 12 failed mails the first ten are listed, the eleventh adds "(2 more in the job
        // log)" and the twelfth adds nothing. This works because the counter below rises for
        // unlisted items too.
        if (listed < kListed)
            names += "\n" + name + ": " + reason;
        else if (listed == kListed && n > kListed)
            names += "\n(" + std::to_string(n - kListed) + " more in the job log)";
        ++listed;
    }
    // Checked only after the loop, so the job log is complete even when no message can be shown.
    if (!Hooks.Message)
        return;
    if (list.SkippedCount() > 0)
        Hooks.Message(mtWarning, "MAIL_SEND_SKIPPED", {list.SkippedCount(), int(list.size()), skipped});
    if (list.FailedCount() > 0)
        Hooks.Message(mtError, "MAIL_SEND_FAILURES", {list.FailedCount(), int(list.size()), failed});
}

void TQVTicketForm::ReloadTemplates()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back even if the reload throws; AddAction's handler would
    // otherwise show its error under a wait cursor.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    TMailTemplate::ReloadTemplates();
    // Follows the reload so that the two choice fields offer the templates just read.
    RefreshTemplateChoices();
}

// Does nothing before the form frame exists. Besides the reload, the mailing window calls it after
// building its form and when it is shown.
void TQVTicketForm::RefreshTemplateChoices()
{
    if (!fdynform)
        return;
    fdynform->UpdateFieldOptions("MAIL_TEMPLATE");
    fdynform->UpdateFieldOptions("LETTER_TEMPLATE");
}

} // namespace qv
