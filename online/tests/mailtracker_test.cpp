// The mail batch tracker: its file (BOM, ISO times, event id), confirmations and
// failures from the service's answer, restarts, polls against the stand-in, and
// batches of another event left waiting.

#include "online/tests/support/mailfixture.h"

#include "core/dates.h"
#include "online/mailconfig.h"
#include "online/mailtracker.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <ctime>
#include <thread>

using namespace qv;
using namespace qv::Testing;
using json = nlohmann::ordered_json;

namespace {

// Each test gets its own tracking file under the fixture's root, and restarts are played by
// letting one tracker go out of scope and building another on the same file. The new one knows the
// old batches only after Initialize.
class MailTrackerTest : public MailFixture {
protected:
    void SetUp() override
    {
        MailFixture::SetUp();
        file = (root / "mail_tracking.json").string();
        // Keeps every switch of the poll timer in order, so a test can see both the last state and
        // how often it was switched.
        MailHooks().TrackerTimer = [this](bool on) { timer.push_back(on); };
    }
    // Makes a guest whose ticket or plain mail is marked as queued, the state a guest is in when a
    // send has been handed over and TrackBatch is called.
    TQV_Guest* Queued(const std::string& first, bool ticket = true)
    {
        TQV_Guest* g = Event().NewGuest(first, "Lee");
        if (ticket)
            g->TicketMailed(true);
        else
            g->MailMailed(true);
        return g;
    }
    // The text form used on both sides: as guestGUID in the tracking file and as contextId in the
    // service's answers.
    std::string Id(TQV_Guest* g) { return GUIDToIDString(g->GetGUID()); }
    // A time as the service writes it, seconds from now.
    static std::string ISONow(std::time_t offset = 0)
    {
        // The time is formatted in UTC to match its trailing Z, whatever zone the machine is in.
        // An offset of -86400 gives the same time one day earlier.
        const std::time_t t = std::time(nullptr) + offset;
        std::tm u{};
        gmtime_r(&t, &u);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &u);
        return buf;
    }
    // Cuts the three BOM bytes off before parsing and reports through the pointer whether they
    // were there. A missing file gives an empty text, and the parse then throws, which fails the
    // test.
    json ReadFile(bool* bom = nullptr)
    {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (bom)
            *bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
        return json::parse(text.substr(text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0));
    }
    std::string file;
    std::vector<bool> timer;
};

TEST_F(MailTrackerTest, FileSurvivesARestartAndTheConfirmationFollows)
{
    TQV_Guest* ann = Queued("Ann");
    TQV_Guest* bob = Queued("Bob", false);
    {
        TMailSendTracker t(file);
        // A batch without guests is not tracked: no file is written and the timer stays off.
        t.TrackBatch("b-1", {}, mtTicketMail);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(timer.empty());
        t.TrackBatch("b-1", {ann}, mtTicketMail);
        t.TrackBatch("b-2", {bob}, mtMailMail);
        // Two batches were added but the timer was switched on once, with the first of them.
        EXPECT_EQ(timer, std::vector<bool>{true});
    }
    bool bom = false;
    const json f = ReadFile(&bom);
    EXPECT_TRUE(bom);
    ASSERT_EQ(f["batches"].size(), 2u);
    EXPECT_EQ(f["batches"][0]["batchId"], "b-1");
    // The event id is stored with each batch, so that a tracker opened under another event can
    // tell that the batch is not its own.
    EXPECT_EQ(f["batches"][0]["eventId"], GUIDToString(Event().GetEGUID()));
    EXPECT_EQ(f["batches"][0]["createdAt"].get<std::string>().back(), 'Z');
    EXPECT_EQ(f["batches"][1]["items"][0], json({{"guestGUID", Id(bob)}, {"mailType", 1}}));

    TMailSendTracker restarted(file);
    restarted.Initialize();
    ASSERT_EQ(restarted.TrackedBatchCount(), 2u);
    // Batch b-1 is complete and Ann's line is SENT, so she is settled and the batch goes. Batch
    // b-2 is not complete and its "Sent" is not a known status, so Bob stays queued and one batch
    // is left.
    restarted.ApplyAnswer(json::parse(R"({"batches":[
        {"batchId":"b-1","isComplete":true,"items":[{"contextId":")" + Id(ann) + R"(","status":"SENT","sentAt":"2026-03-04T05:06:07"}]},
        {"batchId":"b-2","isComplete":false,"items":[{"contextId":")" + Id(bob) + R"(","status":"Sent"}]}]})"));
    EXPECT_FALSE(ann->TicketMailIsQueued());
    EXPECT_TRUE(ann->TicketHasBeenMailed());
    // A time without a zone is taken as it stands, with no shift to or from UTC.
    EXPECT_EQ(ann->GetTicketMailTimeStamp(), EncodeDateTime(2026, 3, 4, 5, 6, 7));
    EXPECT_TRUE(bob->MailMailIsQueued()) << "status texts are compared exactly";
    EXPECT_EQ(restarted.TrackedBatchCount(), 1u);
}

// Each step either sends Ann's ticket again (queued under a batch id, or unconfirmed
// when the id is empty) or applies a service answer ("ANN" stands for her id). A guest
// is never failed back to "to be mailed" by a batch that no longer speaks for her
// mail, and never left "not mailed" once the service reports the delivery.
TEST_F(MailTrackerTest, OnlyTheBatchOfTheCurrentMailSettlesIt)
{
    struct Step {
        bool send;
        std::string text;  // batch id to send under, or the answer
    };
    // The state expected after the last step. A null sentAt means the mail time is not looked at,
    // which suits rows where no delivery took place or its time is of no interest.
    struct Row {
        const char* name;
        std::vector<Step> steps;
        bool queued, mailed;
        size_t batchesLeft;
        const char* sentAt = nullptr;  // the guest's mail time afterwards
    };
    // Service times: now, a few seconds before (still after the send began), a day before.
    const std::vector<std::pair<std::string, std::string>> times = {
        {"@NOW", ISONow()}, {"@EARLIER", ISONow(-5)}, {"@OLD", ISONow(-86400)}};
    // This piece has no createdAt because b-1 is found by its id. The pieces that meet an
    // unconfirmed send carry one, since such a send has no id and is matched by guest and creation
    // time.
    const std::string failed1 = R"({"batchId":"b-1","isComplete":false,"items":[{"contextId":"ANN","status":"FAILED"}]})";
    const std::string sent2 =
        R"({"batchId":"b-2","createdAt":"@NOW","isComplete":true,"items":[{"contextId":"ANN","status":"SENT","sentAt":"2026-03-04T05:06:07"}]})";
    // Not complete and still QUEUED: enough for an unconfirmed send to take over the id b-2, but
    // not to settle it. The SENT answer of the next poll does that.
    const std::string queued2 = R"({"batchId":"b-2","createdAt":"@NOW","isComplete":false,"items":[{"contextId":"ANN","status":"QUEUED"}]})";
    const std::string old1 =
        R"({"batchId":"b-1","createdAt":"@OLD","isComplete":true,"items":[{"contextId":"ANN","status":"SENT","sentAt":"2025-01-02T03:04:05"}]})";
    // Created five seconds before b-2, so with both in one answer the newer SENT decides and not
    // this FAILED.
    const std::string failedNow = R"({"batchId":"b-0","createdAt":"@EARLIER","isComplete":true,"items":[{"contextId":"ANN","status":"FAILED"}]})";
    // In the first two rows the batch is given up while the guest stays queued, because silence
    // from the service proves neither delivery nor failure. An unconfirmed send is different: a
    // poll that does not list it leaves it waiting, hence one batch left.
    const Row rows[] = {
        {"a batch the service does not list", {{true, "b-1"}, {false, R"({"batches":[]})"}}, true, false, 0},
        {"a batch listed only without its guest's line",
         {{true, "b-1"}, {false, R"({"batches":[{"batchId":"b-1","isComplete":true,"items":[]}]})"}}, true, false, 0},
        {"the older batch's FAILED after a newer send",
         {{true, "b-1"}, {false, R"({"batches":[)" + failed1 + "]}"}, {true, "b-2"},
          {false, R"({"batches":[)" + failed1 + "," + sent2 + "]}"}},
         false, true, 0},
        {"the older batch's FAILED listed after the newer SENT",
         {{true, "b-1"}, {true, "b-2"}, {false, R"({"batches":[)" + sent2 + "," + failed1 + "]}"},
          {false, R"({"batches":[)" + failed1 + "]}"}},
         false, true, 0},
        {"a send whose answer never came, then a poll without it",
         {{true, ""}, {false, R"({"batches":[{"batchId":"other","items":[]}]})"}}, true, false, 1},
        {"a send whose answer never came, then a poll listing its batch",
         {{true, ""}, {false, R"({"batches":[]})"}, {false, R"({"batches":[)" + sent2 + "]}"},
          {false, R"({"batches":[]})"}},
         false, true, 0},
        {"an unconfirmed send found failed",
         {{true, ""}, {false, R"({"batches":[{"batchId":"b-7","createdAt":"@NOW","isComplete":true,"items":[{"contextId":"ANN","status":"FAILED"}]}]})"}},
         false, false, 0},
        // The guest's previous, finished batch stays listed until acknowledged.
        {"an unconfirmed send next to the guest's finished older batch",
         {{true, "b-1"}, {false, R"({"batches":[)" + old1 + "]}"}, {true, ""},
          {false, R"({"batches":[)" + old1 + "]}"}},
         true, false, 1},
        {"an unconfirmed send next to an older batch this desk never tracked",
         {{true, ""}, {false, R"({"batches":[)" + old1 + "]}"}}, true, false, 1},
        {"an unconfirmed send settled by its own batch listed beside the older one",
         {{true, "b-1"}, {false, R"({"batches":[)" + old1 + "]}"}, {true, ""},
          {false, R"({"batches":[)" + old1 + "," + queued2 + "]}"},
          {false, R"({"batches":[)" + old1 + "," + sent2 + "]}"}},
         false, true, 0, "2026-03-04T05:06:07"},
        // "Send a test to myself, then send for real": the test mailing carries the guest's id.
        {"an unconfirmed send next to a test mailing made since",
         {{true, ""},
          {false, R"({"batches":[{"batchId":"t-1","createdAt":"@NOW","isComplete":true,"items":[{"contextId":"ANN","recipient":" test@example.ORG","status":"SENT"}]}]})"}},
         true, false, 1},
        {"an unconfirmed send takes the newest of two batches made since",
         {{true, ""}, {false, R"({"batches":[)" + failedNow + "," + sent2 + "]}"}}, false, true, 0,
         "2026-03-04T05:06:07"},
    };
    const std::string keepReceiver = MailConfig().FMailTestReceiver;
    MailConfig().FMailTestReceiver = "Test@Example.org";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The tracker of the row before may have left batches in the file, and this row must start
        // without them.
        std::filesystem::remove(file);
        TQV_Guest* ann = Event().NewGuest("Ann", "Lee");
        TMailSendTracker t(file);
        bool delivered = false;
        for (const Step& step : r.steps) {
            if (step.send) {
                delivered = false;  // a delivery before the send says nothing of this mail
                ann->TicketMailed(true);
                t.TrackBatch(step.text, {ann}, mtTicketMail);
                continue;
            }
            std::string answer = step.text;
            // Puts the guest's real id in place of every "ANN". The search starts from the front
            // each time, so it ends only because the inserted id does not contain "ANN" itself;
            // the time marks below work the same way, as a time has no "@".
            for (size_t at; (at = answer.find("ANN")) != std::string::npos;)
                answer.replace(at, 3, Id(ann));
            for (const auto& [mark, time] : times)
                for (size_t at; (at = answer.find(mark)) != std::string::npos;)
                    answer.replace(at, mark.size(), time);
            t.ApplyAnswer(json::parse(answer));
            // The guest's older delivery does not count for the mail sent since.
            std::string fresh = step.text;
            if (const size_t at = fresh.find(old1); at != std::string::npos)
                fresh.erase(at, old1.size());
            // A mail to the test receiver delivers nothing to the guest.
            delivered = (delivered || (fresh.find("SENT") != std::string::npos &&
                                       fresh.find("test@example") == std::string::npos));
            // Checked after each answer and not just at the end of the row, so a wrong state in
            // between is caught even if a later answer repairs it.
            if (delivered)
                EXPECT_TRUE(ann->TicketHasBeenMailed()) << "shown not mailed after the delivery: " << answer;
        }
        EXPECT_EQ(ann->TicketMailIsQueued(), r.queued);
        EXPECT_EQ(ann->TicketHasBeenMailed(), r.mailed);
        EXPECT_EQ(t.TrackedBatchCount(), r.batchesLeft);
        // A queued guest alone is not enough: in the first two rows she is still queued, but with
        // no batch left nothing is tracked for her.
        EXPECT_EQ(t.IsTracked(ann, mtTicketMail), r.batchesLeft > 0 && r.queued);
        if (r.sentAt)
            EXPECT_EQ(ann->GetTicketMailTimeStamp(), TMailSendTracker::ParseSentAt(r.sentAt));
    }
    MailConfig().FMailTestReceiver = keepReceiver;
}

// "Send a test to myself", clear the test receiver, send for real, the answer lost, the
// program closed: after the restart the test mailing still never settles the real send.
TEST_F(MailTrackerTest, ATestMailingNeverSettlesAnUnconfirmedSendAfterARestart)
{
    TQV_Guest* ann = Event().NewGuest("Ann", "Lee");
    {
        TMailSendTracker t(file);
        // Noted before the real send is tracked, in the order the user does it. Only the
        // unconfirmed batch counts as tracked after the restart, so the noted id is not a batch of
        // its own.
        t.NoteUntrackedBatch("t-1");
        ann->TicketMailed(true);
        t.TrackBatch("", {ann}, mtTicketMail);
    }
    TMailSendTracker restarted(file);
    restarted.Initialize();
    ASSERT_EQ(restarted.TrackedBatchCount(), 1u);
    restarted.ApplyAnswer(json::parse(R"({"batches":[{"batchId":"t-1","createdAt":")" + ISONow() +
                                      R"(","isComplete":true,"items":[{"contextId":")" + Id(ann) +
                                      R"(","recipient":"me@example.org","status":"SENT"}]}]})"));
    EXPECT_FALSE(ann->TicketHasBeenMailed());
    EXPECT_TRUE(ann->TicketMailIsQueued());
    EXPECT_EQ(restarted.TrackedBatchCount(), 1u);
}

// The first line for a guest wins within one answer. FAILED comes first here, so the SENT after it
// is ignored and Ann's counterpart Cy ends up neither queued nor mailed, while the complete batch
// is removed.
TEST_F(MailTrackerTest, AContextIdActsOncePerPoll)
{
    TQV_Guest* cy = Queued("Cy");
    TMailSendTracker t(file);
    t.TrackBatch("b-3", {cy}, mtTicketMail);
    t.ApplyAnswer(json::parse(R"({"batches":[{"batchId":"b-3","isComplete":true,"items":[
        {"contextId":")" + Id(cy) + R"(","status":"FAILED"},{"contextId":")" + Id(cy) + R"(","status":"SENT"}]}]})"));
    EXPECT_FALSE(cy->TicketHasBeenMailed());
    EXPECT_FALSE(cy->TicketMailIsQueued());
    EXPECT_EQ(t.TrackedBatchCount(), 0u);
    t.SaveToFile();
    EXPECT_FALSE(std::filesystem::exists(file)) << "the file goes with the last batch";
}

// A full disk (a file size limit in a child process) while the tracker saves, at a
// send and at its end: the file keeps the batches saved before, and the user is told
// once.
TEST_F(MailTrackerTest, AFullDiskKeepsTheSavedListAndTellsTheUser)
{
    TQV_Guest* ann = Queued("Ann");
    TQV_Guest* bob = Queued("Bob");
    {
        TMailSendTracker t(file);
        t.TrackBatch("b-1", {ann}, mtTicketMail);
    }
    const json before = ReadFile();
    std::error_code ec;
    // The limit is the exact size of the file with one batch. A list with a second batch is longer
    // and cannot be written in full.
    const auto size = std::filesystem::file_size(file, ec);
    ASSERT_FALSE(ec);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Going over the limit raises SIGXFSZ, which would end the process. With the signal
        // ignored the write fails with an error instead, as on a full disk.
        const rlimit full{rlim_t(size), rlim_t(size)};
        if (::setrlimit(RLIMIT_FSIZE, &full) != 0)
            ::_exit(10);
        {
            // The inner block matters: the tracker is destroyed at its end, so the save at
            // shutdown also runs under the limit before the child leaves. _exit then skips the
            // test framework's own cleanup, which belongs to the parent.
            TMailSendTracker t(file);
            t.Initialize();
            t.TrackBatch("b-2", {bob}, mtTicketMail);
            if (messages.size() != 1 || messages[0].find("could not be saved") == std::string::npos ||
                messages[0].find(file) == std::string::npos)
                ::_exit(11);
            // This save fails as well, but the count of messages has to stay at one.
            t.TrackBatch("b-3", {ann}, mtMailMail);
            if (messages.size() != 1)
                ::_exit(12);
        }
        ::_exit(0);
    }
    int status = 0;
    // Waits for the child before the file is read, so both the failed saves and the one at
    // shutdown are over.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no size limit, 11: not told, 12: told twice";
    EXPECT_EQ(ReadFile(), before);
    // A failed save must not leave its half-written temporary file beside the real one.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        EXPECT_EQ(e.path().filename().string().find("mail_tracking.json.tmp"), std::string::npos) << e.path();
}

// An empty batch id means the service's answer to the send never came. The batch is written with
// an "unconfirmed" mark, and after the restart it is matched to a listed batch by guest and
// creation time.
TEST_F(MailTrackerTest, AnUnconfirmedSendSurvivesARestart)
{
    TQV_Guest* ann = Queued("Ann");
    {
        TMailSendTracker t(file);
        t.TrackBatch("", {ann}, mtTicketMail);
    }
    EXPECT_EQ(ReadFile()["batches"][0]["unconfirmed"], true);
    TMailSendTracker restarted(file);
    restarted.Initialize();
    ASSERT_EQ(restarted.TrackedBatchCount(), 1u);
    EXPECT_TRUE(restarted.Batches()[0]->Unconfirmed);
    restarted.ApplyAnswer(json::parse(R"({"batches":[{"batchId":"q-1","createdAt":")" +
                                      ISONow() + R"(","isComplete":false,"items":[{"contextId":")" + Id(ann) +
                                      R"(","status":"QUEUED"}]}]})"));
    // The count stays at one because the waiting entry takes the id "q-1"; no second entry is
    // added. The guest remains queued as the status is only QUEUED.
    ASSERT_EQ(restarted.TrackedBatchCount(), 1u);
    EXPECT_EQ(restarted.Batches()[0]->BatchId, "q-1");
    EXPECT_TRUE(ann->TicketMailIsQueued());
}

// An online event keeps no queued mark on the service: after a restart its guest comes
// back as the service's row left it (no row at all, or still selected for the mail) and
// the tracked batch's delivery still records the mail.
TEST_F(MailTrackerTest, ADeliveryAfterARestartThatLostTheQueuedMarkIsRecorded)
{
    struct Case {
        const char* name;
        bool ticket;
        bool selectedOnService;
    };
    const Case cases[] = {
        {"ticket mail, no row on the service", true, false},
        {"ticket mail, row still selected", true, true},
        {"plain mail, row still selected", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        TQV_Guest* ann = Event().NewGuest("Ann", "Lee");
        const TMailType type = c.ticket ? mtTicketMail : mtMailMail;
        {
            // The guest is tracked without being marked as queued first, so the same object can
            // stand for the one reloaded after the restart.
            TMailSendTracker t(file);
            t.TrackBatch("b-1", {ann}, type);
        }
        // The reloaded guest: whatever the service's row says, never queued.
        if (c.selectedOnService)
            c.ticket ? ann->SelectForTicketMailing(true) : ann->SelectForMailMailing(true);
        // Guards the setup: with a queued guest the case would pass without testing anything.
        ASSERT_FALSE(c.ticket ? ann->TicketMailIsQueued() : ann->MailMailIsQueued());
        TMailSendTracker restarted(file);
        restarted.Initialize();
        restarted.ApplyAnswer(json::parse(R"({"batches":[{"batchId":"b-1","isComplete":true,"items":[{"contextId":")" +
                                          Id(ann) + R"(","status":"SENT","sentAt":"2026-03-04T05:06:07"}]}]})"));
        EXPECT_TRUE(c.ticket ? ann->TicketHasBeenMailed() : ann->MailHasBeenMailed());
        EXPECT_FALSE(c.ticket ? ann->IsSelectedForTicketMailing() : ann->IsSelectedForMailMailing())
            << "left selected, the next mailing sends it again";
        if (c.ticket)
            EXPECT_EQ(ann->GetTicketMailTimeStamp(), EncodeDateTime(2026, 3, 4, 5, 6, 7));
        EXPECT_EQ(restarted.TrackedBatchCount(), 0u);
    }
}

// An answer that lists nothing removes a batch of the open event, as in the first row of the table
// above. For a batch of another event it says nothing that can be applied, so that batch has to
// wait.
TEST_F(MailTrackerTest, BatchesOfAnotherEventWait)
{
    // A new GUID, so it cannot be the id of the event the fixture has open.
    const std::string other = GUIDToString(TGUID::NewGUID());
    // A file written by hand with two odd entries: batch x has the mail type 5, which is no known
    // type and is read as a ticket mail, and batch y has an item without a guest GUID. With that
    // item gone y is empty and is dropped.
    WriteFile(file, "\xEF\xBB\xBF" + json({{"batches", {{{"batchId", "x"}, {"eventId", other},
                                                          {"createdAt", "2026-01-02T03:04:05Z"},
                                                          {"items", {{{"guestGUID", "abc"}, {"mailType", 5}}}}},
                                                         {{"batchId", "y"}, {"items", {{{"mailType", 1}}}}}}}})
                                             .dump());
    TMailSendTracker t(file);
    t.Initialize();
    ASSERT_EQ(t.TrackedBatchCount(), 1u) << "a batch without guest GUIDs is dropped";
    EXPECT_EQ(t.Batches()[0]->Items[0].MailType, mtTicketMail);
    // Loading a batch is enough to start the timer; no new send is needed.
    EXPECT_TRUE(t.TimerOn());
    t.ApplyAnswer(json::parse(R"({"batches":[]})"));
    EXPECT_EQ(t.TrackedBatchCount(), 1u) << "not removed while its event is closed";
}

TEST_F(MailTrackerTest, SentAtForms)
{
    // Text that cannot be read gives the current time, so the check can only ask for something
    // later than 2020.
    const TDateTime now = TMailSendTracker::ParseSentAt("garbage");
    EXPECT_GT(now, EncodeDateTime(2020, 1, 1));
    EXPECT_EQ(TMailSendTracker::ParseSentAt("2026-03-04T05:06:07"), EncodeDateTime(2026, 3, 4, 5, 6, 7));
    // Fractions of a second are cut off.
    EXPECT_EQ(TMailSendTracker::ParseSentAt("2026-03-04T05:06:07.123"), EncodeDateTime(2026, 3, 4, 5, 6, 7));
    // A zoned time is the same instant as its UTC form.
    EXPECT_EQ(TMailSendTracker::ParseSentAt("2026-03-04T07:06:07+02:00"), TMailSendTracker::ParseSentAt("2026-03-04T05:06:07Z"));
    // If both zoned forms fell back to the current time they could still be equal above; this
    // shows that the Z form was really read.
    EXPECT_NE(TMailSendTracker::ParseSentAt("2026-03-04T05:06:07Z"), now);
}

// A status 500 must not be taken for an empty list, which would drop the batch. Once the service
// answers properly, the same batch is settled by the next tick.
TEST_F(MailTrackerTest, PollAgainstTheService)
{
    TQV_Guest* ann = Queued("Ann");
    StartStub({{"GET /send/batches/full", {{"status", 500}, {"body", "down"}}}});
    ConfigureMail(stubUrl);
    // The blank and the ampersand have to be percent-encoded; a bare "&" would end the userId
    // parameter early.
    MailHooks().CurrentUserId = [] { return std::string("u 1&x"); };
    TMailSendTracker t(file);
    t.TrackBatch("b-1", {ann}, mtTicketMail);
    t.Poll();
    EXPECT_EQ(t.TrackedBatchCount(), 1u) << "a refused poll keeps the batches";
    EXPECT_EQ(Requests().back()["rawpath"], "/send/batches/full?userId=u%201%26x");
    SetRoutes({{"GET /send/batches/full",
                {{"status", 200},
                 {"body", {{"batches", {{{"batchId", "b-1"}, {"isComplete", true},
                                         {"items", {{{"contextId", Id(ann)}, {"status", "SENT"}}}}}}}}}}}});
    // The tick polls just as the direct call does. With the last batch gone the timer stops and
    // the file is removed.
    t.TimerTick();
    EXPECT_TRUE(ann->TicketHasBeenMailed());
    EXPECT_EQ(t.TrackedBatchCount(), 0u);
    EXPECT_FALSE(t.TimerOn());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The poll's request runs on a worker while the mail settings are saved again and again
// on this thread (the settings dialog): the worker reads nothing of the settings.
TEST_F(MailTrackerTest, APollOffTheThreadWhileTheSettingsChange)
{
    TQV_Guest* ann = Queued("Ann");
    StartStub({{"GET /send/batches/full",
                {{"status", 200},
                 {"body", {{"batches", {{{"batchId", "b-1"}, {"isComplete", true},
                                         {"items", {{{"contextId", Id(ann)}, {"status", "SENT"}}}}}}}}}}}});
    ConfigureMail(stubUrl);
    System().SetField("SYS_MAILAPI_CAFILE", (root / "ca-1.pem").string());
    MailConfig().UpdateConfig();
    std::thread worker;
    std::function<void()> finish;
    std::atomic<bool> asked{false};
    // The request runs on a real thread, while the second function is only stored and called later
    // on the test's own thread. The hook captures locals by reference, and they live until the
    // thread is joined.
    MailHooks().InBackground = [&](std::function<void()> work, std::function<void()> done) {
        finish = std::move(done);
        worker = std::thread([work = std::move(work), &asked] {
            work();
            asked = true;
        });
    };
    TMailSendTracker t(file);
    t.TrackBatch("b-1", {ann}, mtTicketMail);
    t.Poll();
    int saves = 0;
    // Runs until the request is over and at least twice, so both ways of rereading the settings
    // are used even if the worker is quick: save 0 goes through Reloadconfig, save 1 through
    // UpdateConfig. The path changes with each save, from ca-0 to ca-6 and round again.
    do {
        System().SetField("SYS_MAILAPI_CAFILE", (root / ("ca-" + std::to_string(saves % 7) + ".pem")).string());
        if (saves % 2)
            MailConfig().UpdateConfig();
        else
            TMailTemplate::Reloadconfig();
        ++saves;
    } while (!asked || saves < 2);
    // Joined first, so the worker has finished with its results before finish uses them here.
    worker.join();
    finish();
    EXPECT_TRUE(ann->TicketHasBeenMailed());
    EXPECT_EQ(t.TrackedBatchCount(), 0u);
}

// A poll answer far over the bound is cut off and refused with a clear error; the
// batches stay and the memory taken stays far below the answer's size.
TEST_F(MailTrackerTest, AHugeAnswerIsRefused)
{
    TQV_Guest* ann = Queued("Ann");
    // 100 MB streamed without a length.
    StartStub({{"GET /send/batches/full", {{"body", std::string(1 << 20, 'x')}, {"repeat", 100}}}});
    ConfigureMail(stubUrl);
    TMailSendTracker t(file);
    t.TrackBatch("b-1", {ann}, mtTicketMail);
    // ru_maxrss is the highest memory use so far, in kB on Linux, and does not fall again. The
    // difference is therefore what the poll added to the peak; the bound of 48 * 1024 kB is less
    // than half of the answer.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // Empties the log so that the message looked for below can only come from this poll.
    debug.clear();
    t.Poll();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 48 * 1024) << "kB more at the peak";
    EXPECT_EQ(t.TrackedBatchCount(), 1u);
    EXPECT_TRUE(ann->TicketMailIsQueued());
    EXPECT_TRUE(std::any_of(debug.begin(), debug.end(), [](const std::string& l) {
        return l.find("the service's answer is larger than 8 MB and was refused") != std::string::npos;
    })) << ::testing::PrintToString(debug);
}

} // namespace
