// The mail web service's send jobs and the send driver of a mailing.

#include "online/mailjobs.h"

#include "core/texts.h"
#include "model/guests.h"
#include "online/mailhooks.h"
#include "online/mailmessages.h"

#include <algorithm>

namespace qv {

using json = nlohmann::ordered_json;

void TMailJetJob::AddMessage(std::unique_ptr<TMailJetMessage> message)
{
    // A null message leaves the body untouched; not even an empty "Messages" array is created, so
    // MessageCount stays the same.
    if (!message)
        return;
    // The message logs itself once when built; the growing body is not logged again.
    json m = message->BuildMessage();
    auto it = FBody.find("Messages");
    if (it == FBody.end())
        it = FBody.emplace("Messages", json::array()).first;
    it->push_back(std::move(m));
}

void TMailJetJob::SetUserId(const std::string& userId) { FBody["UserId"] = userId; }

size_t TMailJetJob::MessageCount() const
{
    auto it = FBody.find("Messages");
    return it == FBody.end() ? 0 : it->size();
}

long TMailJetJob::Execute() { return Post("TMailJetJob.Execute: "); }

long TQVDBMailJetJob::Execute() { return Post("TQVDBMailJetJob.Execute: "); }

long TMailJetJob::Post(const char* who)
{
    // Both results describe the latest request only. Clearing them before sending keeps a failed
    // repeat from showing the batch id of an earlier success.
    FBatchId.clear();
    FUnanswered = false;
    const TMailConfig& cfg = MailConfig();
    const TMailHttpAnswer a = MailServiceRequest(cfg.FAPIBaseURL, cfg.FAPIUser, cfg.FAPIPassword, "POST", "send/queued",
                                                 FBody.dump(), "application/json", "application/json");
    // Status 0 covers a request that never went out as well as one that lost its answer; only
    // FUnanswered tells them apart, and the senders below choose between failed and queued by it.
    if (a.Status == 0) {
        MailDebugLog(who + a.Error);
        FUnanswered = a.Unanswered;
        return 0;
    }
    if (a.Status != 200 && a.Status != 202) {
        MailDebugLog(who + std::string("status ") + std::to_string(a.Status) + " " + a.StatusText);
        return a.Status;
    }
    MailDebugLog(a.StatusText);
    // With exceptions switched off, malformed text gives a discarded value instead of a throw. The
    // caller then sees status 200 or 202 with an empty batch id, which the senders below treat as
    // failed.
    const json answer = json::parse(a.Body, nullptr, false);
    if (answer.is_discarded())
        return a.Status;
    if (!answer.is_object())
        throw EMailInvalidType("the mail service's answer is no JSON object");
    auto it = answer.find("BatchId");
    // A string id is taken without its JSON quotes; a number such as 4711 is kept as its text
    // "4711". Null or a missing member leaves the id empty.
    if (it != answer.end() && !it->is_null())
        FBatchId = it->is_string() ? it->get<std::string>() : it->dump();
    return a.Status;
}

bool TQVDBMailJetJob::ExecutePreview()
{
    const TMailConfig& cfg = MailConfig();
    const TMailHttpAnswer a = MailServiceRequest(cfg.FAPIBaseURL, cfg.FAPIUser, cfg.FAPIPassword, "POST", "preview/full",
                                                 FBody.dump(), "application/json", "text/html");
    if (a.Status == 0) {
        MailDebugLog("Preview request failed: " + a.Error);
        return false;
    }
    if (a.Status != 200) {
        MailDebugLog("Preview failed: status " + std::to_string(a.Status) + " " + a.StatusText);
        return false;
    }
    ShowHTMLInWebView(a.Body, "MAIL_PREVIEW", "Mail Preview");
    return true;
}

// ---- the send list ----------------------------------------------------------------------

void TMailSendList::SetItemStatus(long index, TMailSendStatus status, const std::string& error)
{
    // The sign is tested before the cast, as -1 would turn into a huge size_t. An index outside
    // the list is ignored.
    if (index < 0 || size_t(index) >= size())
        return;
    (*this)[size_t(index)].Status = status;
    (*this)[size_t(index)].ErrorMessage = error;
}

// Each comparison adds 1 or 0. Queued items count as sent, including those whose request was not
// confirmed: one sent, one queued and one failed item give 2.
int TMailSendList::SentCount() const
{
    int n = 0;
    for (const auto& i : *this)
        n += i.Status == mssSent || i.Status == mssQueued;
    return n;
}

int TMailSendList::FailedCount() const
{
    int n = 0;
    for (const auto& i : *this)
        n += i.Status == mssFailed;
    return n;
}

int TMailSendList::SkippedCount() const
{
    int n = 0;
    for (const auto& i : *this)
        n += i.Status == mssSkipped;
    return n;
}

namespace {

// A request that went out without an answer may be held by the service: its guests
// stay queued until the tracker settles them, as sending again would mail them twice.
const TMailSendOutcome kSentNotConfirmed{mssQueued, "sent, not confirmed"};

// The classic web-service send: one message in its own request. Only an accepted
// request with a batch id counts as sent.
TMailSendOutcome SendMailJetMail(TMailTemplate& tmpl, TQV_Guest* guest)
{
    auto message = tmpl.RenderMailJetMessage(guest);
    if (!message)
        return {mssFailed, "The mail settings are incomplete"};
    TMailJetJob job;
    job.AddMessage(std::move(message));
    const long status = job.Execute();
    // Must come before the status test: an unanswered request also has status 0 and no batch id,
    // and would be reported as failed.
    if (job.Unanswered())
        return kSentNotConfirmed;
    if ((status != 200 && status != 202) || job.BatchId().empty())
        return {mssFailed, status == 0 ? std::string("The mail service cannot be reached")
                                       : "The mail service did not accept the mail (status " + std::to_string(status) + ")"};
    return {mssSent, {}};
}

} // namespace

TMailSendOutcome SendByChannel(TQV_Guest* guest, TMailTemplate* tmpl)
{
    if (!tmpl)
        return {mssSkipped, "Invalid guest or template"};
    // The switch has no default; the batch channel leaves it and is refused, because SendMailList
    // gathers its mails into one request.
    switch (tmpl->EChannel()) {
    case mcSMTP:
        return tmpl->SendSMTPMail(guest);
    case mcMailJet:
        return SendMailJetMail(*tmpl, guest);
    case mcDocxMerge:
        return tmpl->MergeDocx(guest);
    case mcQVDBMailJet:
        break;
    }
    return {mssFailed, "This channel cannot send a single mail"};
}

void PreviewAPIMail(TQV_Guest* guest, TMailTemplate* tmpl)
{
    if (!tmpl || tmpl->EChannel() != mcQVDBMailJet)
        return;
    TQVDBMailJetJob job;
    job.AddMessage(tmpl->RenderQVDBMailjetMessage(guest, true));
    job.ExecutePreview();
}

// The first loop settles unusable items and sorts the rest by index into batch and direct items,
// so that results can be written back to the right entry. Of five items with 1 and 3 on the batch
// channel and 0 invalid, batchItems is {1, 3} and directItems {2, 4}.
void SendMailList(TMailSendList* list, std::string& batchId, const TMailItemsEnded& ended)
{
    batchId.clear();
    if (!list || list->empty())
        return;
    // A settings complaint is shown once per mailing, not once per guest.
    struct TOncePerRun {
        decltype(TMailHooks::PromptError) Saved = MailHooks().PromptError;
        std::vector<std::string> Shown;
        TOncePerRun()
        {
            // The lambda holds this, so the object must stay in place while the hook is installed;
            // the destructor puts the saved hook back even when an exception leaves the function.
            MailHooks().PromptError = [this](const std::string& id, const std::vector<std::string>& args) {
                if (std::find(Shown.begin(), Shown.end(), id) != Shown.end() && id != "MAIL_NOT_SENT_EMPTY_RECEIVER")
                    return;
                Shown.push_back(id);
                // MailPromptError finds the slot filled during the run, so its own fallback for a
                // missing window has to be repeated here.
                if (Saved)
                    Saved(id, args);
                else
                    MailDebugLog("Error " + id + " not shown: no window");
            };
        }
        ~TOncePerRun() { MailHooks().PromptError = Saved; }
    } oncePerRun;
    TQVDBMailJetJob job;
    if (MailHooks().CurrentUserId) {
        const std::string user = MailHooks().CurrentUserId();
        if (!user.empty())
            job.SetUserId(user);
    }
    std::vector<size_t> batchItems, directItems;
    for (size_t i = 0; i < list->size(); ++i) {
        TMailSendItem& item = (*list)[i];
        if (!item.Guest || !item.Template) {
            list->SetItemStatus(long(i), mssSkipped, "Invalid guest or template");
            continue;
        }
        std::string condition;
        if (!item.Template->EvaluateSendConditions(item.Guest, condition)) {
            list->SetItemStatus(long(i), mssSkipped, condition);
            continue;
        }
        if (item.Template->EChannel() == mcQVDBMailJet) {
            try {
                auto message = item.Template->RenderQVDBMailjetMessage(item.Guest, false);
                if (!message) {
                    list->SetItemStatus(long(i), mssFailed, "The mail settings are incomplete");
                    continue;
                }
                job.AddMessage(std::move(message));
                // The index is recorded only after AddMessage succeeded. If building throws, the
                // item is marked failed and does not get the batch's status later.
                batchItems.push_back(i);
            } catch (const std::exception& e) {
                list->SetItemStatus(long(i), mssFailed, std::string("Render error: ") + e.what());
            }
        } else {
            directItems.push_back(i);
        }
    }
    if (!batchItems.empty()) {
        MailDebugLog("Sending " + std::to_string(batchItems.size()) + " QVDB messages in batch (queued)");
        TMailSendStatus status = mssFailed;
        std::string error;
        try {
            job.Execute();
            // The returned status is not needed: Post sets a batch id only after 200 or 202. The
            // local status starts as mssFailed, so an exception fails the whole batch.
            if (!job.BatchId().empty()) {
                batchId = job.BatchId();
                status = mssQueued;
                MailDebugLog("Batch queued: " + batchId);
            } else if (job.Unanswered()) {
                status = kSentNotConfirmed.Status;
                error = kSentNotConfirmed.Error;
                MailDebugLog("Batch sent, not confirmed: the service did not answer");
            } else {
                error = "No batch ID returned from server";
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
        for (size_t i : batchItems)
            list->SetItemStatus(long(i), status, error);
        // Runs after all batch items have their status and before any direct mail goes out, so the
        // caller can keep the batch id even if a later send goes wrong. It is also called for a
        // failed batch, with an empty id.
        if (ended)
            ended(batchItems, batchId);
    }
    for (size_t i : directItems) {
        TMailSendItem& item = (*list)[i];
        try {
            const TMailSendOutcome r = SendByChannel(item.Guest, item.Template);
            list->SetItemStatus(long(i), r.Status, r.Error);
        } catch (const std::exception& e) {
            list->SetItemStatus(long(i), mssFailed, e.what());
        }
        if (ended)
            ended({i}, {});
    }
}

} // namespace qv
