// The mail web service's send jobs and the send driver against the loopback stand-in:
// answers of every shape, the one queued request before any direct send, and how each
// item of a mailing ends.

#include "online/tests/support/mailfixture.h"

#include "online/mailjobs.h"
#include "online/mailmessages.h"
#include "online/mailtracker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace qv;
using namespace qv::Testing;
using json = nlohmann::ordered_json;

namespace {

// Sends mail jobs and whole mailings to a loopback HTTP stub whose routes map a method and path to
// a canned answer, then inspects the requests it received. Small helpers build guests, templates
// and messages; SendMailList turns a list of guest and template pairs into requests and writes the
// outcome back to each item's Status and ErrorMessage. Items for the batch channel share one
// request that goes out before the others are sent one by one. Tests that use the stub start it
// before they pass stubUrl to ConfigureMail.
class MailJobsTest : public MailFixture {
protected:
    // An empty email gives a guest that a mailing has to skip.
    TQV_Guest* NewGuest(const std::string& first, const std::string& email)
    {
        TQV_Guest* g = Event().NewGuest(first, "Lee");
        g->FGuestData->SetField("NAME", first + " Lee");
        g->FGuestData->SetField("EMAIL", email);
        return g;
    }
    // The caller owns the template. Lists are given the raw pointer, so the template has to live
    // until the mailing has run.
    std::unique_ptr<TMailTemplate> Template(TMailChannel channel)
    {
        auto t = std::make_unique<TMailTemplate>();
        t->SetTemplates("<p>Hi {{firstname}}</p>", "Hi", "Subject", "");
        t->SetEChannel(channel);
        return t;
    }
    std::unique_ptr<TMailJetMessage> Message(const std::string& to)
    {
        auto m = std::make_unique<TMailJetMessage>();
        m->_To(to, "");
        return m;
    }
};

TEST_F(MailJobsTest, ExecuteReadsTheBatchIdOfEveryAnswerShape)
{
    StartStub(json::object());
    ConfigureMail(stubUrl);
    struct Case {
        const char* name;
        json route;
        long status;
        const char* batchId;
        bool raises;
    };
    // Strings and numbers both become text, so 42 reads as "42". A null or missing id, or a body
    // that is not JSON, leaves the id empty without an error, while valid JSON that is not an
    // object raises. The id in a 500 answer is ignored.
    const Case cases[] = {
        {"string", {{"status", 202}, {"body", {{"BatchId", "b-7"}}}}, 202, "b-7", false},
        {"number", {{"status", 200}, {"body", {{"BatchId", 42}}}}, 200, "42", false},
        {"null", {{"status", 202}, {"body", {{"BatchId", nullptr}}}}, 202, "", false},
        {"missing", {{"status", 200}, {"body", {{"Other", 1}}}}, 200, "", false},
        {"not JSON", {{"status", 200}, {"body", "<html>"}}, 200, "", false},
        {"server error", {{"status", 500}, {"body", {{"BatchId", "x"}}}}, 500, "", false},
        {"array", {{"status", 200}, {"body", json::array({1})}}, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New routes change the answer while the same stub keeps running, so stubUrl stays valid
        // between cases.
        SetRoutes({{"POST /send/queued", c.route}});
        TQVDBMailJetJob job;
        job.SetUserId("u-1");
        job.AddMessage(Message("a@example.org"));
        if (c.raises) {
            EXPECT_THROW(job.Execute(), EMailInvalidType);
        } else {
            EXPECT_EQ(job.Execute(), c.status);
        }
        EXPECT_EQ(job.BatchId(), c.batchId);
    }
    // The last request belongs to the array case: it had already gone out when reading its answer
    // threw.
    const auto req = Requests().back();
    EXPECT_EQ(req["headers"]["authorization"], "Basic " + MimeBase64("mailapi:mail-secret"));
    EXPECT_EQ(req["headers"]["content-type"], "application/json");
    const json body = json::parse(req["body"].get<std::string>());
    // ordered_json keeps keys in the order they were sent, so this really checks that UserId comes
    // first.
    EXPECT_EQ(body.begin().key(), "UserId");
    EXPECT_EQ(body["Messages"][0]["To"][0]["Email"], "a@example.org");
    for (const std::string& line : debug)
        EXPECT_EQ(line.find("mail-secret"), std::string::npos) << line;

    // With the stub gone there is no HTTP status to report; Execute returns 0 and does not throw.
    StopStub();
    TMailJetJob dead;
    dead.AddMessage(Message("a@example.org"));
    EXPECT_EQ(dead.Execute(), 0);
    EXPECT_EQ(dead.BatchId(), "");
}

TEST_F(MailJobsTest, BodiesAreLoggedOnceWithoutPictureData)
{
    TMailJetJob job;
    for (int i = 0; i < 3; ++i) {
        auto m = Message("a@example.org");
        // A run of 5000 equal letters is easy to find in a log line, and its length is what the
        // log should give in place of the data.
        m->AddAttachment("p.png", "image/png", std::string(5000, 'Q'));
        job.AddMessage(std::move(m));
    }
    EXPECT_EQ(job.MessageCount(), 3u);
    // Only the log is shortened; the body that gets posted keeps the full content.
    EXPECT_EQ(job.Body()["Messages"][2]["Attachments"][0]["Base64Content"], std::string(5000, 'Q'));
    EXPECT_EQ(debug.size(), 3u) << "one line a message, not the growing body";
    for (const std::string& line : debug) {
        EXPECT_EQ(line.find("QQQQ"), std::string::npos);
        EXPECT_NE(line.find("5000 Base64 characters"), std::string::npos);
    }
}

TEST_F(MailJobsTest, PreviewShowsOnlyAnAnswerOf200)
{
    StartStub({{"POST /preview/full", {{"status", 200}, {"body", "<p>preview</p>"}}}});
    ConfigureMail(stubUrl);
    TQVDBMailJetJob job;
    job.AddMessage(Message("a@example.org"));
    EXPECT_TRUE(job.ExecutePreview());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "MAIL_PREVIEW|Mail Preview|<p>preview</p>");
    EXPECT_EQ(Requests().back()["headers"]["accept"], "text/html");
    SetRoutes({{"POST /preview/full", {{"status", 500}, {"body", "broken"}}}});
    EXPECT_FALSE(job.ExecutePreview());
    // The count is still 1 from the first preview, so the text of the 500 answer was not shown.
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(MailJobsTest, SendMailListQueuesOneRequestBeforeDirectItems)
{
    StartStub({{"POST /send/queued", {{"status", 202}, {"body", {{"BatchId", "b-1"}}}}}});
    ConfigureMail(stubUrl);
    // The hook supplies the UserId that the batch request must carry.
    MailHooks().CurrentUserId = [] { return std::string("user-9"); };
    auto qvdb = Template(mcQVDBMailJet);
    auto classic = Template(mcMailJet);
    auto smtp = Template(mcSMTP);
    auto guarded = Template(mcQVDBMailJet);
    // The guests here get no COMPANY value, so this condition fails and its text becomes the
    // item's error message.
    guarded->FSendConditions.Conditions.push_back({"COMPANY", scoNotEmpty, {}, "no company"});
    TMailSendList list;
    // Each item takes a different path: 0 and 5 share the batch, 1 has no template, 2 has no
    // address, 3 is sent directly and 4 fails its template's condition.
    list.AddItem(NewGuest("Ann", "ann@example.org"), qvdb.get());
    list.AddItem(NewGuest("Bob", "bob@example.org"), nullptr);
    list.AddItem(NewGuest("Cy", ""), smtp.get());
    list.AddItem(NewGuest("Di", "di@example.org"), classic.get());
    list.AddItem(NewGuest("Ed", "ed@example.org"), guarded.get());
    list.AddItem(NewGuest("Flo", "flo@example.org"), qvdb.get());
    std::string batch;
    SendMailList(&list, batch);

    EXPECT_EQ(batch, "b-1");
    struct Expect {
        TMailSendStatus status;
        const char* error;
    };
    const Expect expect[] = {{mssQueued, ""},  {mssSkipped, "Invalid guest or template"},
                             {mssSkipped, "No mail was sent to Cy Lee: the guest has no e-mail address."},
                             {mssSent, ""},    {mssSkipped, "no company"}, {mssQueued, ""}};
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].Status, expect[i].status);
        EXPECT_EQ(list[i].ErrorMessage, expect[i].error);
    }
    // Queued items count as sent: two queued plus one sent make 3.
    EXPECT_EQ(list.SentCount(), 3);
    EXPECT_EQ(list.SkippedCount(), 3);
    EXPECT_EQ(list.FailedCount(), 0);
    const auto reqs = Requests();
    ASSERT_EQ(reqs.size(), 2u) << "one batch request, then the classic send";
    const json first = json::parse(reqs[0]["body"].get<std::string>());
    EXPECT_EQ(first.begin().key(), "UserId");
    EXPECT_EQ(first["UserId"], "user-9");
    // The batch holds just the two eligible guests, in list order, although they stand at
    // positions 0 and 5.
    ASSERT_EQ(first["Messages"].size(), 2u);
    EXPECT_EQ(first["Messages"][0]["To"][0]["Email"], "ann@example.org");
    EXPECT_EQ(first["Messages"][1]["To"][0]["Email"], "flo@example.org");
    const json second = json::parse(reqs[1]["body"].get<std::string>());
    // The direct send goes to the same service but without a UserId, which sets it apart from the
    // batch request.
    EXPECT_FALSE(second.contains("UserId"));
    EXPECT_EQ(second["Messages"][0]["To"][0]["Email"], "di@example.org");
}

// A request went out but no answer came back: the service may hold the mail, so its
// guest stays queued ("sent, not confirmed") whichever web-service channel sent it; a
// refused connection sent nothing and fails it.
TEST_F(MailJobsTest, ARequestWithoutAnswerLeavesItsGuestQueuedOnEveryChannel)
{
    // The stub takes the request and drops the connection without an answer, unlike port 1 below,
    // where the connection is refused before anything is sent.
    StartStub({{"POST /send/queued", {{"drop", true}}}});
    auto qvdb = Template(mcQVDBMailJet);
    auto classic = Template(mcMailJet);
    struct Case {
        const char* name;
        TMailTemplate* tmpl;
        std::string url;
        TMailSendStatus status;
        std::string error;
    };
    // Both channels must draw the same line between a lost answer and a refused connection; only
    // the error text for the refused case differs.
    const Case cases[] = {
        {"batch: answer never came", qvdb.get(), stubUrl, mssQueued, "sent, not confirmed"},
        {"batch: nothing listens", qvdb.get(), "http://127.0.0.1:1", mssFailed, "No batch ID returned from server"},
        {"classic: answer never came", classic.get(), stubUrl, mssQueued, "sent, not confirmed"},
        {"classic: nothing listens", classic.get(), "http://127.0.0.1:1", mssFailed,
         "The mail service cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigureMail(c.url);
        TMailSendList list;
        list.AddItem(NewGuest("Ann", "ann@example.org"), c.tmpl);
        // A leftover id must be cleared, or the caller would link this mailing to an earlier
        // batch.
        std::string batch = "old";
        std::vector<std::string> ended;
        // The callback gets the indexes of the finished items and their batch id. It runs once
        // here even when the send failed, so "1|" means one item and an empty id.
        SendMailList(&list, batch, [&](const std::vector<size_t>& items, const std::string& id) {
            ended.push_back(std::to_string(items.size()) + "|" + id);
        });
        EXPECT_EQ(batch, "");
        EXPECT_EQ(list[0].Status, c.status);
        EXPECT_EQ(list[0].ErrorMessage, c.error);
        EXPECT_EQ(list.FailedCount(), c.status == mssFailed ? 1 : 0);
        EXPECT_EQ(ended, std::vector<std::string>{"1|"});
    }
}

// A program killed while a later item hangs on a dead SMTP server already has its
// queued batch in the tracking file: the next start still knows those guests.
TEST_F(MailJobsTest, TheQueuedBatchIsRecordedBeforeTheOtherItemsRun)
{
    StartStub({{"POST /send/queued", {{"status", 202}, {"body", {{"BatchId", "b-1"}}}}}});
    ConfigureMail(stubUrl);
    // Accepts connections (the kernel does) but never says a word.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one; getsockname reads it back below for the SMTP
    // settings.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    System().SetField("SYS_SMTP_SERVER", "127.0.0.1");
    System().SetField("SYS_SMTP_PORT", std::to_string(ntohs(addr.sin_port)));
    TMailTemplate::Reloadconfig();
    auto qvdb = Template(mcQVDBMailJet);
    auto smtp = Template(mcSMTP);
    // Both guests are created before the fork, so parent and child know the same guests and the
    // parent can look them up in the file the child wrote.
    TQV_Guest* ann = NewGuest("Ann", "ann@example.org");
    TQV_Guest* cy = NewGuest("Cy", "cy@example.org");
    const std::string file = (root / "mail_tracking.json").string();
    // The mailing runs in a child process so that it can be killed in the middle of a send, as a
    // crash would do, while the test lives on to read the file.
    const pid_t child = ::fork();
    if (child == 0) {
        TMailSendTracker tracker(file);
        TMailSendList list;
        // The SMTP item stands first in the list on purpose: if items ran in list order, the child
        // would hang here and Ann's batch would never be recorded.
        list.AddItem(cy, smtp.get());
        list.AddItem(ann, qvdb.get());
        std::string batch;
        // Only queued guests are handed to the tracker. The callback has to run as soon as the
        // batch is answered, because SendMailList itself does not return while the SMTP item
        // hangs.
        SendMailList(&list, batch, [&](const std::vector<size_t>& items, const std::string& id) {
            std::vector<TQV_Guest*> queued;
            for (size_t i : items)
                if (list[i].Status == mssQueued)
                    queued.push_back(list[i].Guest);
            tracker.TrackBatch(id, queued, mtTicketMail);
        });
        ::_exit(0);
    }
    bool written = false;
    // Waits up to 400 times 25 ms, which is 10 seconds, and stops as soon as the file appears.
    for (int i = 0; i < 400 && !written; ++i) {
        written = std::filesystem::exists(file);
        if (!written)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. Any other result would mean the
    // mailing was no longer hanging, and the test would prove nothing about the order. The child
    // is killed and reaped before the next ASSERT, which could leave the test early.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the SMTP item still hangs";
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::close(silent);
    ASSERT_TRUE(written) << "the queued batch was not recorded while the SMTP item ran";
    // A new tracker has nothing in memory, so what it reports after Initialize comes from the file
    // alone.
    TMailSendTracker next(file);
    next.Initialize();
    ASSERT_EQ(next.TrackedBatchCount(), 1u);
    EXPECT_EQ(next.Batches()[0]->BatchId, "b-1");
    EXPECT_TRUE(next.IsTracked(ann, mtTicketMail));
    EXPECT_FALSE(next.IsTracked(cy, mtTicketMail));
}

TEST_F(MailJobsTest, FailedRequestsFailTheirItemsOnly)
{
    // The answer is a 200 without a BatchId, so success by status alone is not enough for either
    // channel.
    StartStub({{"POST /send/queued", {{"status", 200}, {"body", {{"Other", 1}}}}}});
    ConfigureMail(stubUrl);
    auto qvdb = Template(mcQVDBMailJet);
    auto classic = Template(mcMailJet);
    auto guarded = Template(mcQVDBMailJet);
    guarded->FSendConditions.Conditions.push_back({"COMPANY", scoNotEmpty, {}, "no company"});

    TMailSendList only;
    only.AddItem(NewGuest("Ed", "ed@example.org"), guarded.get());
    std::string batch = "old";
    SendMailList(&only, batch);
    // The old id is cleared even though no request was made.
    EXPECT_EQ(batch, "");
    EXPECT_TRUE(Requests().empty()) << "a list whose conditions all fail posts nothing";

    TMailSendList list;
    list.AddItem(NewGuest("Ann", "ann@example.org"), qvdb.get());
    list.AddItem(NewGuest("Di", "di@example.org"), classic.get());
    SendMailList(&list, batch);
    EXPECT_EQ(batch, "");
    EXPECT_EQ(list[0].Status, mssFailed);
    EXPECT_EQ(list[0].ErrorMessage, "No batch ID returned from server");
    EXPECT_EQ(list[1].Status, mssFailed) << "a classic send without a batch id is no success";

    // An empty server makes the settings check fail, and that stops these web-service items too.
    System().SetField("SYS_SMTP_SERVER", "");
    TMailTemplate::Reloadconfig();
    TMailSendList broken;
    for (const char* n : {"A", "B", "C"})
        broken.AddItem(NewGuest(n, "x@example.org"), classic.get());
    // Complaints from earlier steps are dropped so that the count covers this mailing alone.
    prompts.clear();
    SendMailList(&broken, batch);
    EXPECT_EQ(broken.FailedCount(), 3);
    EXPECT_EQ(prompts.size(), 1u) << "the settings complaint is shown once a mailing";

    // The indexes just below and just past the list must be ignored. Both items have failed, so a
    // count other than 0 would show that a status was written.
    for (long index : {-1L, long(list.size())}) {
        list.SetItemStatus(index, mssSent, "x");
        EXPECT_EQ(list.SentCount(), 0);
    }
}

} // namespace
