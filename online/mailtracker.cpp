// The mail batch tracker: tracking file, polls of the mail service, and the guests'
// queued mails confirmed or failed in the event they belong to.

#include "online/mailtracker.h"

#include "core/dataset.h"
#include "core/paths.h"
#include "core/replacefile.h"
#include "core/texts.h"
#include "model/eventhost.h"
#include "model/eventmodel.h"
#include "model/guests.h"
#include "online/mailhooks.h"
#include "online/mailjobs.h"
#include "online/mailmodule.h"
#include "online/webservice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace qv {

using json = nlohmann::ordered_json;

namespace {

// The poll must not keep the tracker waiting longer than this for the service.
constexpr long kPollTimeoutMs = 10000;
// Differences between TDateTime values are in days, so 1.0 / 24 is one hour. ApplyAnswer waits
// that long for an unconfirmed send to appear in the service's list.
constexpr double kUnconfirmedDays = 1.0 / 24;
// How much earlier than its tracking a send may have reached the service: the send's
// time-out and a little clock difference.
constexpr double kAdoptSlackDays = 2.0 / (24 * 60);
// Batch ids tracked in this run that an unconfirmed send may not take over.
constexpr size_t kKnownBatchIds = 4096;

TDateTime FromTimeT(std::time_t t, bool local)
{
    std::tm tm{};
    if (local)
        localtime_r(&t, &tm);
    else
        gmtime_r(&t, &tm);
    // std::tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2 and leaves
    // as 2024 and 3.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

TDateTime Now() { return FromTimeT(std::time(nullptr), true); }

// Local TDateTime to "yyyy-mm-ddThh:nn:ssZ".
std::string ToISOUTC(TDateTime local)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(local, y, mo, d, h, mi, s, ms);
    std::tm tm = CalendarTm(y, mo, d, h, mi, s);
    // mktime reads the fields as local time and gmtime_r then splits the same instant as UTC.
    // Milliseconds are dropped, as the text carries whole seconds only.
    const std::time_t t = std::mktime(&tm);
    std::tm u{};
    gmtime_r(&t, &u);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &u);
    return buf;
}

// "yyyy-mm-dd[T ]hh:nn:ss[.fff][Z|+hh:mm|-hh:mm]"; false for any other text.
bool ReadISO(const std::string& text, TDateTime& out)
{
    int y, mo, d, h, mi, s, n = 0;
    char sep = 0;
    // %n is not counted in sscanf's result, so seven conversions plus n == 19 mean that each field
    // had its full width. "2024-3-05T10:00:00" stops at 18 and is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &n) != 7 ||
        (sep != 'T' && sep != ' ') || n != 19)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    size_t i = 19;
    // A fraction is skipped, not rounded: 10:00:00.999 reads as 10:00:00.
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        while (i < text.size() && std::isdigit(uint8_t(text[i])))
            ++i;
    }
    // Without a zone the text is taken as local time already and is not shifted.
    if (i == text.size()) {
        out = EncodeDateTime(y, mo, d, h, mi, s);
        return true;
    }
    int offset = 0;
    if ((text[i] == 'Z' || text[i] == 'z') && i + 1 == text.size()) {
        offset = 0;
    } else if (text[i] == '+' || text[i] == '-') {
        int oh = 0, om = 0;
        const std::string zone = text.substr(i + 1);
        // The length tests refuse anything trailing the zone: "+02:00" and "+0200" pass, "+02" and
        // "+02:00x" do not.
        if (!(std::sscanf(zone.c_str(), "%2d:%2d", &oh, &om) == 2 && zone.size() == 5) &&
            !(std::sscanf(zone.c_str(), "%2d%2d", &oh, &om) == 2 && zone.size() == 4))
            return false;
        offset = (text[i] == '+' ? 1 : -1) * (oh * 60 + om);
    } else {
        return false;
    }
    std::tm tm = CalendarTm(y, mo, d, h, mi, s);
    // timegm reads the fields as UTC, so the offset is subtracted to reach the true instant.
    // 12:00+02:00 gives an offset of 120 minutes and 10:00 UTC; 12:00-05:00 gives -300 and 17:00
    // UTC. The result is handed out in local time, like Now(), so that the two can be compared.
    const std::time_t utc = timegm(&tm) - std::time_t(offset) * 60;
    out = FromTimeT(utc, true);
    return true;
}

// A missing or null member gives an empty string, and so does a value that is no object. A value
// that is not a string gives its JSON text, so an id sent as the number 42 reads as "42".
std::string Text(const json& o, const char* name)
{
    auto it = o.find(name);
    if (it == o.end() || it->is_null())
        return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Empty when no event is open; ApplyAnswer then leaves the whole list as it is.
std::string OpenEventId()
{
    IQVEvent* e = OpenEvent();
    return e ? GUIDToString(e->GetEGUID()) : std::string();
}

bool SameGUIDText(const std::string& a, const std::string& b)
{
    return SameAsciiNoCase(a, b);
}

// The id is tried with braces added and then as it stands, so both spellings are found. Null means
// no open event, an unreadable id or whatever GetGuest returns for a guest it does not have.
TQV_Guest* FindGuest(const std::string& id)
{
    IQVEvent* e = OpenEvent();
    if (!e)
        return nullptr;
    TGUID g;
    if (!TryBracedTextToGUID("{" + id + "}", g) && !TryBracedTextToGUID(id, g))
        return nullptr;
    return e->GetGuest(g);
}

// Holding the tracker through a pointer lets FreeMailSendTracker end it at a chosen moment, with
// its final save, instead of at static destruction. A later MailSendTracker() call would build a
// new one from the file.
std::unique_ptr<TMailSendTracker>& Instance()
{
    static std::unique_ptr<TMailSendTracker> tracker;
    return tracker;
}

} // namespace

TTrackedBatch::TTrackedBatch(std::string batchId) : BatchId(std::move(batchId)), CreatedAt(Now()) {}

TMailSendTracker::TMailSendTracker(std::string trackingFile) : FTrackingFile(std::move(trackingFile)) {}

TMailSendTracker::~TMailSendTracker()
{
    // This goes first: a poll still under way holds a weak pointer to FAlive, and once that has
    // expired its completion no longer touches the tracker.
    FAlive.reset();
    StopTimer();
    SaveToFile();
}

// The first call reads the tracking file and may start the timer, so the path settings and
// MailHooks must be set up before it.
TMailSendTracker& MailSendTracker()
{
    auto& t = Instance();
    if (!t) {
        t = std::make_unique<TMailSendTracker>(GetUserConfigPath("mail_tracking.json"));
        t->Initialize();
    }
    return *t;
}

void FreeMailSendTracker() { Instance().reset(); }

void TMailSendTracker::Initialize()
{
    LoadFromFile();
    // Batches left from the previous run are polled again without waiting for a new send.
    if (!FBatches.empty())
        StartTimer();
}

// Takes over a send that has just been made. An empty batchId means the service's answer was not
// received: the batch is kept as unconfirmed until AdoptBatchId finds its id in a later poll.
// Saving at once lets the record outlive a crash.
void TMailSendTracker::TrackBatch(const std::string& batchId, const std::vector<TQV_Guest*>& guests, TMailType mailType)
{
    if (guests.empty())
        return;
    auto b = std::make_unique<TTrackedBatch>(batchId);
    b->EventId = OpenEventId();
    b->Unconfirmed = batchId.empty();
    for (TQV_Guest* g : guests)
        if (g)
            b->Items.push_back({GUIDToIDString(g->GetGUID()), mailType});
    // This return comes before the older batches are touched, so a list of null guests only
    // changes nothing.
    if (b->Items.empty())
        return;
    // The guest's earlier batch no longer speaks for its mail: its late "FAILED" must
    // not undo the newer send.
    for (size_t n = FBatches.size(); n-- > 0;) {
        auto& items = FBatches[n]->Items;
        // Only the same mail type is replaced: a new ticket mail leaves the guest's other mail
        // tracked in its earlier batch.
        std::erase_if(items, [&](const TTrackedBatchItem& old) {
            return old.MailType == mailType && std::any_of(b->Items.begin(), b->Items.end(), [&](const TTrackedBatchItem& i) {
                       return SameGUIDText(i.GuestGUID, old.GuestGUID);
                   });
        });
        if (items.empty())
            FBatches.erase(FBatches.begin() + long(n));
    }
    // Serials rise with each tracked batch. Poll notes the highest one given out, and ApplyAnswer
    // uses it to tell which batches an answer can speak for.
    b->Serial = FNextSerial++;
    RememberBatchId(batchId);
    MailDebugLog("MailSendTracker: tracking batch " + (batchId.empty() ? std::string("(not confirmed)") : batchId) +
                 " with " + std::to_string(b->Items.size()) + " guests (type=" + std::to_string(int(mailType)) + ")");
    FBatches.push_back(std::move(b));
    SaveToFile();
    StartTimer();
}

// Searches every tracked batch, including unconfirmed ones and those of events that are not open
// now.
bool TMailSendTracker::IsTracked(const TQV_Guest* guest, TMailType mailType) const
{
    if (!guest)
        return false;
    const std::string id = GUIDToIDString(guest->GetGUID());
    for (const auto& b : FBatches)
        for (const TTrackedBatchItem& i : b->Items)
            if (i.MailType == mailType && SameGUIDText(i.GuestGUID, id))
                return true;
    return false;
}

void TMailSendTracker::StartTimer()
{
    // The hook is called only when the flag changes, so repeated calls from TrackBatch do not
    // restart a running timer.
    if (FTimerOn)
        return;
    FTimerOn = true;
    if (MailHooks().TrackerTimer)
        MailHooks().TrackerTimer(true);
    MailDebugLog("MailSendTracker: timer started");
}

void TMailSendTracker::StopTimer()
{
    if (!FTimerOn)
        return;
    FTimerOn = false;
    if (MailHooks().TrackerTimer)
        MailHooks().TrackerTimer(false);
    MailDebugLog("MailSendTracker: timer stopped");
}

void TMailSendTracker::TimerTick()
{
    if (!FPolling)
        Poll();
}

// Asks the service for its batch list, in the background if a hook offers that, and hands the
// answer to FinishPoll. FPolling is set from here until FinishPoll ends, so that requests never
// overlap.
void TMailSendTracker::Poll()
{
    if (FBatches.empty()) {
        StopTimer();
        return;
    }
    if (FPolling)
        return;
    FPolling = true;
    const TMailConfig& cfg = MailConfig();
    std::string path = "send/batches/full";
    const std::string user = MailHooks().CurrentUserId ? MailHooks().CurrentUserId() : std::string();
    if (!user.empty())
        path += "?userId=" + PercentEncode(user);
    // Batches tracked while the request is out are not in its answer.
    const uint64_t askedUpTo = FNextSerial - 1;
    // Both lambdas share ownership of the answer, since with a background hook Poll returns before
    // it is filled.
    auto answer = std::make_shared<TMailHttpAnswer>();
    // The request may run on another thread: it gets copies of every setting it needs.
    auto work = [answer, base = cfg.FAPIBaseURL, account = cfg.FAPIUser, password = cfg.FAPIPassword, path,
                 tls = WebServiceTLS()] {
        *answer = MailServiceRequest(base, account, password, "GET", path, {}, {}, "application/json", kPollTimeoutMs,
                                     0, &tls);
    };
    // InBackground must run this after work has ended, and on the thread that uses the tracker, as
    // nothing here locks its members. It must also run after a failed request: FinishPoll is what
    // clears FPolling, and no new poll starts before that.
    auto done = [this, alive = std::weak_ptr<bool>(FAlive), answer, askedUpTo] {
        if (!alive.expired())
            FinishPoll(answer->Body, answer->Status, answer->Error, askedUpTo);
    };
    if (MailHooks().InBackground) {
        MailHooks().InBackground(std::move(work), std::move(done));
        return;
    }
    // Without a background hook the caller waits here for the service, and the answer is applied
    // before Poll returns.
    work();
    done();
}

void TMailSendTracker::FinishPoll(const std::string& body, long status, const std::string& error, uint64_t askedUpTo)
{
    // Clears FPolling on every way out, the early returns and exceptions included; otherwise one
    // failed poll would block all later ones.
    struct TClear {
        bool& Flag;
        ~TClear() { Flag = false; }
    } clear{FPolling};
    try {
        // A failed request says nothing about the batches, so the list stays as it is and the next
        // tick asks again.
        if (status != 200) {
            MailDebugLog("MailSendTracker: poll HTTP " + std::to_string(status) + (error.empty() ? "" : " " + error));
            return;
        }
        // With exceptions switched off, parse marks unreadable text as discarded instead of
        // throwing.
        const json answer = json::parse(body, nullptr, false);
        if (answer.is_discarded())
            return;
        ApplyAnswer(answer, askedUpTo);
    } catch (const std::exception& e) {
        MailDebugLog(std::string("MailSendTracker: poll error: ") + e.what());
    }
    // Also reached after an exception, since batches handled before it may already have been
    // changed or dropped.
    SaveToFile();
    if (FBatches.empty())
        StopTimer();
}

// Matches the service's list with the tracked batches. Each batch of the open event is adopted if
// unconfirmed, has its guests' results applied, and is dropped once it is complete or no longer
// listed.
void TMailSendTracker::ApplyAnswer(const json& answer, uint64_t askedUpTo)
{
    if (!answer.is_object())
        throw EMailInvalidType("the mail service's batch list is no JSON object");
    // The pointers refer into answer, which outlives the map. If an id is listed twice, the last
    // entry counts.
    std::map<std::string, const json*> byId;
    auto list = answer.find("batches");
    if (list != answer.end() && list->is_array())
        for (const json& b : *list)
            if (b.is_object()) {
                const std::string id = Text(b, "batchId");
                if (!id.empty())
                    byId[id] = &b;
            }
    const std::string openEvent = OpenEventId();
    for (size_t n = FBatches.size(); n-- > 0;) {
        TTrackedBatch& batch = *FBatches[n];
        // Such a batch would be missing from this older answer and would be wrongly removed below
        // as not found.
        if (batch.Serial > askedUpTo)
            continue;
        // Guests of another event cannot be found now: the batch waits for its event.
        if (openEvent.empty() || (!batch.EventId.empty() && batch.EventId != openEvent))
            continue;
        // An adopted batch goes straight on to the lookup below, so its results are applied in the
        // same poll.
        if (batch.Unconfirmed && !AdoptBatchId(batch, byId)) {
            // The send may still be on its way into the service; after a while it is
            // given up, its guests left queued.
            if (Now() - batch.CreatedAt > kUnconfirmedDays) {
                MailDebugLog("MailSendTracker: unconfirmed send not found on server, removing");
                FBatches.erase(FBatches.begin() + long(n));
            }
            continue;
        }
        auto it = byId.find(batch.BatchId);
        bool remove = false;
        if (it == byId.end()) {
            // Acknowledged, or listed only to another user: its guests stay queued.
            MailDebugLog("MailSendTracker: batch " + batch.BatchId + " not found on server, removing");
            remove = true;
        } else {
            auto items = it->second->find("items");
            if (items != it->second->end() && items->is_array())
                ApplyBatchStatus(batch, *items);
            auto complete = it->second->find("isComplete");
            // Only a literal true ends the tracking; with isComplete missing or of another type
            // the batch is polled again.
            remove = complete != it->second->end() && complete->is_boolean() && complete->get<bool>();
        }
        if (remove)
            FBatches.erase(FBatches.begin() + long(n));
    }
}

// Looks for the listed batch that an unconfirmed send became. A candidate must be unknown to this
// tracker, recent enough and name at least one of the batch's guests; the newest one wins. On
// success the batch carries the found id, on failure it is unchanged.
bool TMailSendTracker::AdoptBatchId(TTrackedBatch& batch, const std::map<std::string, const json*>& listed)
{
    // The guest's earlier batches stay listed until acknowledged: only a batch made
    // during the send may speak for it. The send began at most its time-out (and some
    // clock difference to the service) before it was tracked.
    const TDateTime earliest = batch.CreatedAt - kAdoptSlackDays;
    // A mailing to the test receiver carries the guests' ids too, but reached none of them.
    const std::string testReceiver = LowerAscii(TrimView(MailConfig().EMailTestReceiver()));
    // With no test receiver set nothing matches, so entries without a recipient are not excluded.
    const auto toTestReceiver = [&](const json& e) {
        return !testReceiver.empty() && LowerAscii(TrimView(Text(e, "recipient"))) == testReceiver;
    };
    const json* best = nullptr;
    std::string bestId;
    TDateTime bestCreated = 0;
    for (const auto& entry : listed) {
        const std::string& id = entry.first;
        const json* b = entry.second;
        // The tracked batches are searched as well because FKnownBatchIds forgets its oldest ids.
        if (FKnownBatchIds.count(id) ||
            std::any_of(FBatches.begin(), FBatches.end(), [&](const auto& t) { return t->BatchId == id; }))
            continue;
        TDateTime created = 0;
        // A batch whose creation time is missing or unreadable is passed over, as it cannot be
        // shown to belong to this send.
        if (!ReadISO(Text(*b, "createdAt"), created) || created < earliest)
            continue;
        auto items = b->find("items");
        if (items == b->end() || !items->is_array())
            continue;
        const bool ours = std::any_of(items->begin(), items->end(), [&](const json& e) {
            return e.is_object() && !toTestReceiver(e) &&
                   std::any_of(batch.Items.begin(), batch.Items.end(), [&](const TTrackedBatchItem& i) {
                       return SameGUIDText(i.GuestGUID, Text(e, "contextId"));
                   });
        });
        // The map runs in id order, so with equal times >= leaves the batch with the greatest id.
        if (ours && (!best || created >= bestCreated)) {
            best = b;
            bestId = id;
            bestCreated = created;
        }
    }
    if (!best)
        return false;
    batch.BatchId = bestId;
    batch.Unconfirmed = false;
    // Keeps another unconfirmed send from taking the same batch. ApplyAnswer goes from the newest
    // batch back, so the later of two lost sends picks first, and it gets the latest match.
    RememberBatchId(bestId);
    MailDebugLog("MailSendTracker: unconfirmed send found on server as batch " + bestId);
    return true;
}

// For a batch that is sent but not followed: its id is noted so that AdoptBatchId does not take it
// for a lost send.
void TMailSendTracker::NoteUntrackedBatch(const std::string& batchId) { RememberBatchId(batchId); }

// The set answers lookups and FKnownOrder keeps the order of arrival. Refusing empty and repeated
// ids keeps the two the same size; the 4097th id pushes out the oldest.
void TMailSendTracker::RememberBatchId(const std::string& id)
{
    if (id.empty() || !FKnownBatchIds.insert(id).second)
        return;
    FKnownOrder.push_back(id);
    if (FKnownOrder.size() > kKnownBatchIds) {
        FKnownBatchIds.erase(FKnownOrder.front());
        FKnownOrder.pop_front();
    }
}

// Carries the service's results over to the guests. Until a batch is complete each poll brings the
// same entries again, so the guest's present state is tested before every change.
void TMailSendTracker::ApplyBatchStatus(const TTrackedBatch& batch, const json& items)
{
    std::set<std::string> done;
    for (const json& e : items) {
        if (!e.is_object())
            continue;
        const std::string id = Text(e, "contextId");
        const std::string status = Text(e, "status");
        // Any other status is not final yet; a later poll looks at the entry again.
        if (id.empty() || (status != "SENT" && status != "FAILED"))
            continue;
        auto item = std::find_if(batch.Items.begin(), batch.Items.end(),
                                 [&](const TTrackedBatchItem& i) { return SameGUIDText(i.GuestGUID, id); });
        // Entries for guests outside the batch are ignored, among them guests whose mail a newer
        // send has taken over. For a guest listed twice the first final entry counts; the tracked
        // spelling of the id is the key, so letter case cannot split one guest in two.
        if (item == batch.Items.end() || !done.insert(item->GuestGUID).second)
            continue;
        TQV_Guest* g = FindGuest(id);
        if (!g) {
            MailDebugLog("MailSendTracker: guest not found for contextId=" + id);
            continue;
        }
        const bool ticket = item->MailType == mtTicketMail;
        // A failure counts only while the mail is still marked as queued, so a repeated report
        // does nothing once that mark is gone.
        if (status == "FAILED") {
            if (ticket && g->TicketMailIsQueued()) {
                g->FailTicketMailed();
                MailDebugLog("MailSendTracker: ticket mail FAILED for " + id);
            } else if (!ticket && g->MailMailIsQueued()) {
                g->FailMailMailed();
                MailDebugLog("MailSendTracker: mail mail FAILED for " + id);
            }
        } else {
            const std::string sentAt = Text(e, "sentAt");
            const TDateTime when = sentAt.empty() ? Now() : ParseSentAt(sentAt);
            // This record is what says the mail waits: a guest of an online event comes
            // back from a restart without the queued mark, as the service's row has no
            // field for it, and is confirmed all the same unless already shown mailed.
            if (ticket && (g->TicketMailIsQueued() || !g->TicketHasBeenMailed())) {
                g->ConfirmTicketMailed(when);
                MailDebugLog("MailSendTracker: confirmed ticket mail for " + id);
            } else if (!ticket && (g->MailMailIsQueued() || !g->MailHasBeenMailed())) {
                g->ConfirmMailMailed(when);
                MailDebugLog("MailSendTracker: confirmed mail mail for " + id);
            }
        }
    }
}

// A time that cannot be read becomes the present one, so the confirmation is not lost over its
// date.
TDateTime TMailSendTracker::ParseSentAt(const std::string& text)
{
    TDateTime t = 0;
    return ReadISO(std::string(TrimView(text)), t) ? t : Now();
}

// Writes the whole list anew. With nothing left to track the file is removed, which LoadFromFile
// takes as an empty list; the error code overload keeps a failed removal from throwing, which
// matters in the destructor.
bool TMailSendTracker::SaveToFile()
{
    std::error_code ec;
    if (FBatches.empty()) {
        std::filesystem::remove(FTrackingFile, ec);
        return true;
    }
    json root = json::object();
    json batches = json::array();
    for (const auto& b : FBatches) {
        json o = json::object();
        o["batchId"] = b->BatchId;
        // The batch id is empty here, and LoadFromFile keeps such an entry only because of this
        // mark.
        if (b->Unconfirmed)
            o["unconfirmed"] = true;
        if (!b->EventId.empty())
            o["eventId"] = b->EventId;
        // UTC keeps the one-hour limit and the adoption window right if the time zone changes
        // between two runs.
        o["createdAt"] = ToISOUTC(b->CreatedAt);
        json items = json::array();
        // The number of the mail type is part of the file format: LoadFromFile reads 1 as
        // mtMailMail and anything else as mtTicketMail, so the enum must not be renumbered.
        for (const auto& i : b->Items)
            items.push_back({{"guestGUID", i.GuestGUID}, {"mailType", int(i.MailType)}});
        o["items"] = std::move(items);
        batches.push_back(std::move(o));
    }
    root["batches"] = std::move(batches);
    // Batches this desk sent or adopted, a test mailing's among them: after a restart none
    // of them may settle a send whose answer was lost.
    root["knownBatchIds"] = json(std::vector<std::string>(FKnownOrder.begin(), FKnownOrder.end()));
    // A failure here is not reported by itself; it shows when the file cannot be written next.
    std::filesystem::create_directories(std::filesystem::path(FTrackingFile).parent_path(), ec);
    // The old file stays whole until the new one is on the disk: a full disk must not
    // lose the mails that wait for the service's confirmation.
    if (!ReplaceFileContents(FTrackingFile, "\xEF\xBB\xBF" + root.dump(2))) {
        // errno is read first, before the logging and text building below can change it.
        const std::string why = std::strerror(errno);
        MailDebugLog("MailSendTracker: cannot write the tracking file " + FTrackingFile + ": " + why);
        // The user is told once per run of failures; the flag is cleared when the file has been
        // written again.
        if (!FSaveFailed && MailHooks().ShowMessage)
            MailHooks().ShowMessage("The list of mails waiting for the service's confirmation could not be saved to " +
                                    FTrackingFile + ": " + why + ". The list saved before is kept.");
        FSaveFailed = true;
        return false;
    }
    FSaveFailed = false;
    MailDebugLog("MailSendTracker: saved " + std::to_string(FBatches.size()) + " batches to tracking file");
    return true;
}

// Rebuilds the list from the file, skipping entries that cannot be followed. Damaged text or a
// missing "batches" member throws and is only logged; whatever was loaded before the error stays.
void TMailSendTracker::LoadFromFile()
{
    if (!std::filesystem::exists(FTrackingFile))
        return;
    size_t loaded = 0;
    try {
        std::ifstream in(FTrackingFile, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        // The byte order mark written by SaveToFile is taken off before parsing.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        const json root = json::parse(text);
        const json& batches = root.at("batches");
        // Read before the batches, so the ids keep their saved order, oldest first, and the limit
        // drops the right ones.
        if (auto known = root.find("knownBatchIds"); known != root.end() && known->is_array())
            for (const json& id : *known)
                if (id.is_string())
                    RememberBatchId(id.get<std::string>());
        for (const json& b : batches) {
            const std::string id = Text(b, "batchId");
            auto unconfirmed = b.find("unconfirmed");
            const bool pending = unconfirmed != b.end() && unconfirmed->is_boolean() && unconfirmed->get<bool>();
            // With neither an id nor the unconfirmed mark there is nothing to look for in the
            // service's list.
            if (id.empty() && !pending)
                continue;
            auto batch = std::make_unique<TTrackedBatch>(pending ? std::string() : id);
            batch->Unconfirmed = pending;
            batch->EventId = Text(b, "eventId");
            const std::string created = Text(b, "createdAt");
            if (!created.empty()) {
                TDateTime t = 0;
                if (ReadISO(created, t)) {
                    batch->CreatedAt = t;
                } else {
                    // Text that is not in the ISO form gets a second try as an ordinary date; a
                    // result of 0 counts as unreadable. The present time then stands in, which
                    // starts the hour for an unconfirmed send afresh.
                    t = TextToDateTime(created);
                    batch->CreatedAt = t != 0 ? t : Now();
                }
            }
            auto items = b.find("items");
            if (items != b.end() && items->is_array())
                for (const json& i : *items) {
                    const std::string guid = Text(i, "guestGUID");
                    if (guid.empty())
                        continue;
                    auto mt = i.find("mailType");
                    const int type = mt != i.end() && mt->is_number_integer() ? mt->get<int>() : 0;
                    batch->Items.push_back({guid, type == 1 ? mtMailMail : mtTicketMail});
                }
            if (batch->Items.empty())
                continue;
            // Serials are not saved: loaded batches are numbered anew in file order, before any
            // poll asks for them.
            batch->Serial = FNextSerial++;
            RememberBatchId(batch->BatchId);
            FBatches.push_back(std::move(batch));
            ++loaded;
        }
    } catch (const std::exception& e) {
        MailDebugLog(std::string("MailSendTracker: error loading tracking file: ") + e.what());
    }
    MailDebugLog("MailSendTracker: loaded " + std::to_string(loaded) + " batches from tracking file");
}

} // namespace qv
