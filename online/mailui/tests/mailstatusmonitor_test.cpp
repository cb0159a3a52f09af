// The mail status monitor against the loopback stand-in of the mail web service: the
// batch tree's texts, colours and pictures, the refresh timer, retries per batch, the
// acknowledgement, the column settings and the pending check.

#include "online/mailui/mailstatusmonitor.h"

#include "core/fields.h"
#include "core/inifiles.h"
#include "model/guests.h"
#include "online/tests/support/mailfixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

using namespace qv;
using namespace qv::Testing;
using json = nlohmann::ordered_json;

namespace {

// Qt widgets need one QApplication that exists before the first of them and outlives the last. As
// a global test environment it is created once before any test runs and destroyed after the last
// one, instead of once per test.
class QtApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv, so both must live as long as the
        // application object; locals of SetUp would dangle.
        static int argc = 1;
        static char name[] = "mailstatus";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<QApplication> app;
};
::testing::Environment* const kQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

// Each test gets its own stub service, settings and window. The window's three message hooks write
// into one list, said, so a test can check what was told or asked, and in which order, without a
// dialog opening.
class MailStatusMonitor : public MailFixture {
protected:
    void SetUp() override
    {
        MailFixture::SetUp();
        // The expected times below are local ones, so the zone is pinned: Berlin is one hour ahead
        // of UTC in March and two in July. tzset makes the C library take over the changed
        // variable.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        guest = Event().NewGuest("Anna", "Berg");
        guestId = GUIDToString(guest->GetGUID());
        guestId = guestId.substr(1, guestId.size() - 2);  // the service's form: no braces
        StartStub(Routes(Batches()));
        ConfigureMail(stubUrl + "/mail/");
        userSettings = std::make_unique<TUTF8IniFile>((root / "user.ini").string());
        program = std::make_unique<TUTF8IniFile>((root / "program.ini").string());
        // An entry reads column, shown or not, width. STATUS gets width 90; FAILED, with 0, stays
        // out of the model's columns but is still kept in the saved text.
        program->WriteString("Value Sets", "MAILSTATUS_COLUMNS_CHOICE", "STATUS:1:90,FAILED:0:60");
        form = std::make_unique<TfrmMailStatusMonitor>();
        form->SetSettings(userSettings.get(), program.get());
        form->SetUserId("user 1");
        // The prefix tells the hooks apart in said: none for information, "!" for an error and "?"
        // for a question.
        form->Inform = [this](const std::string& key, const std::string& text) { said.push_back(key + ":" + text); };
        form->ShowError = [this](const std::string& key, const std::string& text) { said.push_back("!" + key + ":" + text); };
        // The answer is read when the question is asked, so a test can change answerYes between
        // two clicks. Only the key of a question is recorded, not its text.
        form->AskYes = [this](const std::string& key, const std::string&) {
            said.push_back("?" + key);
            return answerYes;
        };
    }
    void TearDown() override
    {
        // The window works with the plain pointers passed to SetSettings, so it goes before the
        // settings objects that the fixture owns.
        form.reset();
        unsetenv("TZ");
        tzset();
        MailFixture::TearDown();
    }

    // The service's answer with its awkward cases: a context id that is no GUID, a time that is no
    // time, an empty name, a lower-case status, a boolean and a count sent as text, and two
    // entries without a usable batch id.
    json Batches()
    {
        return json::parse(R"({"batches": [
          {"batchId": "b1", "createdAt": "2026-03-01T10:15:00Z", "status": "PROCESSING", "totalCount": 3,
           "sentCount": 1, "failedCount": 1, "isComplete": false, "items": [
             {"contextId": ")" + guestId + R"(", "recipientName": "A. Berg", "recipient": "anna@example.org",
              "status": "SENT", "subject": "Ticket", "templateName": "default", "retryCount": 0,
              "sentAt": "2026-03-01T10:16:05.123+00:00"},
             {"contextId": "not-a-guid", "recipientName": "Bob", "recipient": "bob@example.org", "status": "failed",
              "retryCount": 2, "lastError": "mailbox full", "sentAt": "soon"},
             {"recipientName": "", "recipient": "carl@example.org", "status": "RETRY_PENDING", "sentAt": null}]},
          {"batchId": "b 2/x", "status": "completed", "totalCount": 1, "sentCount": 1, "isComplete": "True",
           "failedCount": 0, "items": [{"recipient": "dora@example.org", "status": "SENT", "retryCount": "x"}]},
          {"status": "COMPLETED"},
          {"batchId": null}
        ]})");
    }
    // retried serves both as the count the retry calls answer for b1 and as the batchCount of the
    // pending check. The second batch's id "b 2/x" must arrive as b%202%2Fx, since a bare slash
    // would split it into two path segments.
    json Routes(const json& batches, int retried = 2, int ackStatus = 200)
    {
        return {
            {"GET /mail/send/batches/full", {{"body", batches}}},
            {"POST /mail/send/status/b1/retry", {{"body", {{"retriedCount", retried}}}}},
            {"POST /mail/send/status/b1/retry/selected", {{"body", {{"retriedCount", retried}}}}},
            {"POST /mail/send/status/b%202%2Fx/retry/selected", {{"body", {{"retriedCount", 1}}}}},
            {"DELETE /mail/send/status/b1", {{"status", ackStatus}, {"body", ""}}},
            {"GET /mail/send/batches", {{"body", {{"batchCount", retried}}}}},
        };
    }
    std::string Text(const QModelIndex& i) { return i.data().toString().toStdString(); }
    // A negative item means the batch's own row. The column is looked up by its id, so the tests
    // do not depend on column order; an unknown id yields a position one past the last column.
    QModelIndex Cell(int batch, int item, const std::string& col)
    {
        TMailStatusModel* m = form->Model();
        const auto& cols = m->ColumnIds();
        const int c = int(std::find(cols.begin(), cols.end(), col) - cols.begin());
        // Item rows hang below the batch's cell in column 0, so that cell is the parent whichever
        // column is wanted.
        const QModelIndex b = m->index(batch, item < 0 ? c : 0);
        return item < 0 ? b : m->index(item, c, b);
    }
    // Selection and focus are set apart because the window uses both: the selected rows for
    // retrying single recipients, the current row for the batch. NoUpdate moves the focus without
    // touching the selection just made.
    void Select(std::initializer_list<std::pair<int, int>> rows, std::pair<int, int> current)
    {
        QItemSelectionModel* s = form->Tree()->selectionModel();
        s->clearSelection();
        for (auto [b, i] : rows)
            s->select(Cell(b, i, "DESCRIPTION"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        s->setCurrentIndex(Cell(current.first, current.second, "DESCRIPTION"), QItemSelectionModel::NoUpdate);
    }
    // Leaves out the GET requests that fetch the list, so that retries can be counted and compared
    // by position.
    std::vector<json> Posts()
    {
        std::vector<json> out;
        for (const json& r : Requests())
            if (r["method"] == "POST")
                out.push_back(r);
        return out;
    }

    TQV_Guest* guest = nullptr;
    std::string guestId;
    std::unique_ptr<TUTF8IniFile> userSettings, program;
    std::unique_ptr<TfrmMailStatusMonitor> form;
    std::vector<std::string> said;
    bool answerYes = true;
};

TEST_F(MailStatusMonitor, ShowsTheBatchesWithTheirTextsColoursAndPictures)
{
    form->show();
    ASSERT_EQ(form->Model()->rowCount(), 2) << "batches without an id are left out";
    const std::vector<json> r = Requests();
    ASSERT_FALSE(r.empty());
    // The blank in "user 1" has to arrive percent-encoded.
    EXPECT_EQ(r[0]["rawpath"], "/mail/send/batches/full?userId=user%201");
    EXPECT_EQ(r[0]["headers"]["authorization"], BasicAuth("mailapi", "mail-secret"));
    EXPECT_EQ(r[0]["headers"]["accept"], "application/json");
    EXPECT_TRUE(form->Timer()->isActive());
    EXPECT_EQ(form->windowTitle().toStdString(), "Mail Status Monitor");

    // Columns: the default list, then the value set's items (STATUS changes in place).
    EXPECT_EQ(form->Model()->ColumnIds(), (std::vector<std::string>{"DESCRIPTION", "EMAIL", "STATUS", "SENT_AT",
                                                                     "TEMPLATE", "SUBJECT", "RETRIES", "ERROR"}));
    // Section 2 is STATUS, so this is the 90 from the value set.
    EXPECT_EQ(form->Tree()->header()->sectionSize(2), 90);
    EXPECT_EQ(form->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "Batch / Recipient");

    // The zoned creation time in local time (Berlin: UTC+1 in March).
    EXPECT_EQ(Text(Cell(0, -1, "DESCRIPTION")),
              "01.03.2026 11:15  \xE2\x80\x93  Processing  (Total: 3 / Sent: 1 / Failed: 1)");
    EXPECT_EQ(Text(Cell(0, -1, "STATUS")), "");
    // This batch has no createdAt, so its text starts with the status. The lower-case "completed"
    // still gets the proper caption and, below, the colour of a finished batch.
    EXPECT_EQ(Text(Cell(1, -1, "DESCRIPTION")), "Completed  (Total: 1 / Sent: 1 / Failed: 0)");
    EXPECT_TRUE(Cell(0, -1, "DESCRIPTION").data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(Cell(0, -1, "STATUS").data(Qt::ForegroundRole).value<QColor>(), QColor(255, 128, 0));
    EXPECT_EQ(Cell(1, -1, "STATUS").data(Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));

    struct Row {
        int item;
        const char* description;
        const char* status;
        QColor colour;
        const char* sentAt;
        const char* retries;
    };
    // 10:16:05.123 UTC becomes 11:16:05 with the fraction dropped, "soon" is shown as it came, and
    // null shows nothing. A retry count of 0 stays blank while 2 is shown. With an empty name the
    // address takes its place.
    for (const Row& row : std::vector<Row>{
             {0, "", "Sent", QColor(0, 128, 0), "01.03.2026 11:16:05", ""},
             {1, "Bob", "Failed", QColor(255, 0, 0), "soon", "2"},
             {2, "carl@example.org", "Retry pending", QColor(255, 128, 0), "", ""}}) {
        // The first item's contextId is the GUID of the guest made in SetUp, so the guest's own
        // name wins over the "A. Berg" the service sent. The other items have no matching guest
        // and fall back to their own data.
        if (row.item == 0)
            EXPECT_EQ(Text(Cell(0, 0, "DESCRIPTION")), guest->GetFieldValue("NAME")) << "the guest of the open event";
        else
            EXPECT_EQ(Text(Cell(0, row.item, "DESCRIPTION")), row.description);
        EXPECT_EQ(Text(Cell(0, row.item, "STATUS")), row.status);
        EXPECT_EQ(Cell(0, row.item, "STATUS").data(Qt::ForegroundRole).value<QColor>(), row.colour);
        EXPECT_EQ(Text(Cell(0, row.item, "SENT_AT")), row.sentAt);
        EXPECT_EQ(Text(Cell(0, row.item, "RETRIES")), row.retries);
        EXPECT_FALSE(Cell(0, row.item, "DESCRIPTION").data(Qt::DecorationRole).isNull());
        EXPECT_TRUE(Cell(0, row.item, "EMAIL").data(Qt::DecorationRole).isNull());
    }
    EXPECT_EQ(Text(Cell(0, 1, "ERROR")), "mailbox full");
    EXPECT_EQ(Text(Cell(1, 0, "RETRIES")), "") << "a count that is no integer shows nothing";
    // The first batch has three items, so asking for row 5 must give an invalid index.
    EXPECT_EQ(form->Model()->index(5, 0, Cell(0, -1, "DESCRIPTION")), QModelIndex());

    // Buttons follow the focused row.
    EXPECT_FALSE(form->Button("btnRetryFailed")->isEnabled());
    // A failed recipient of the first batch: both retries are possible, but its isComplete is
    // false, so it cannot be acknowledged yet.
    Select({{0, 1}}, {0, 1});
    EXPECT_TRUE(form->Button("btnRetryFailed")->isEnabled());
    EXPECT_TRUE(form->Button("btnRetrySelected")->isEnabled());
    EXPECT_FALSE(form->Button("btnAcknowledge")->isEnabled());
    // The second batch has no failures and nothing is selected, which turns both retry buttons
    // off.
    Select({}, {1, -1});
    EXPECT_FALSE(form->Button("btnRetryFailed")->isEnabled());
    EXPECT_FALSE(form->Button("btnRetrySelected")->isEnabled());
    EXPECT_TRUE(form->Button("btnAcknowledge")->isEnabled()) << "\"True\" reads as true";

    Select({{0, 0}, {0, 1}}, {0, 1});
    form->resize(900, 360);
    // Lets Qt carry out the resize and the layout before the window is grabbed. The environment
    // has to supply QV_BINARY_DIR, where the picture is stored.
    QApplication::processEvents();
    const std::string png = std::string(std::getenv("QV_BINARY_DIR")) + "/online_mailstatus_monitor.png";
    EXPECT_TRUE(form->grab().save(QString::fromStdString(png)));
}

TEST_F(MailStatusMonitor, TheTimerRunsUntilEveryBatchIsExactlyFinished)
{
    form->show();
    // The tests call the tick directly and so never wait for the real interval.
    form->TimerTick();
    EXPECT_TRUE(form->Timer()->isActive()) << "\"completed\" in lower case is not finished";

    // A grown items array shows its new rows; the view keeps its selection on a same shape.
    json grown = Batches();
    grown["batches"][0]["items"].push_back({{"recipient", "eve@example.org"}, {"status", "QUEUED"}});
    SetRoutes(Routes(grown));
    form->TimerTick();
    EXPECT_EQ(form->Model()->rowCount(Cell(0, -1, "DESCRIPTION")), 4);
    // The new fourth row is selected, then the same answer is fetched again. Rebuilding the whole
    // tree would lose the selection.
    Select({{0, 3}}, {0, 3});
    form->TimerTick();
    EXPECT_EQ(form->Tree()->selectionModel()->selectedRows().size(), 1);

    // A failed fetch keeps what is shown.
    SetRoutes(json::object());
    form->TimerTick();
    EXPECT_EQ(form->Model()->rowCount(), 2);
    EXPECT_TRUE(form->Timer()->isActive());

    // Without "batches": an empty tree and the timer stops.
    SetRoutes(Routes(json::object()));
    form->TimerTick();
    EXPECT_EQ(form->Model()->rowCount(), 0);
    EXPECT_FALSE(form->Timer()->isActive());

    // A batch in upper-case FAILED counts as finished: it is listed, but there is nothing left to
    // wait for.
    SetRoutes(Routes(json::parse(R"({"batches": [{"batchId": "z", "status": "FAILED"}]})")));
    form->RefreshClick();
    EXPECT_EQ(form->Model()->rowCount(), 1);
    EXPECT_FALSE(form->Timer()->isActive()) << "refresh starts the timer only while batches run";
}

TEST_F(MailStatusMonitor, RetrySelectedSendsEachBatchOnlyItsOwnRecipients)
{
    form->show();
    ClearRequests();
    // The rows are selected out of order on purpose. The requests below must still come batch by
    // batch with the indices ascending: [1, 2] for the first batch and [0] for the second.
    Select({{1, 0}, {0, 2}, {0, 1}}, {0, 1});
    answerYes = false;
    form->RetrySelectedClick();
    // One already sent recipient among the three is enough for the question, and answering no must
    // send nothing at all, not even for the two unsent ones.
    EXPECT_EQ(said, std::vector<std::string>{"?CONFIRM_RESEND"}) << "dora was sent already";
    EXPECT_TRUE(Posts().empty());

    answerYes = true;
    said.clear();
    form->RetrySelectedClick();
    std::vector<json> posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0]["rawpath"], "/mail/send/status/b1/retry/selected");
    EXPECT_EQ(json::parse(posts[0]["body"].get<std::string>()), json::parse(R"({"indices": [1, 2]})"));
    EXPECT_EQ(posts[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(posts[1]["rawpath"], "/mail/send/status/b%202%2Fx/retry/selected");
    EXPECT_EQ(json::parse(posts[1]["body"].get<std::string>()), json::parse(R"({"indices": [0]})"));
    // One message covers both requests: 2 from the first batch and 1 from the second make 3.
    EXPECT_EQ(said, (std::vector<std::string>{"?CONFIRM_RESEND", "RETRIED:3 emails queued for retry."}));
    EXPECT_TRUE(form->Timer()->isActive());

    said.clear();
    // Focus on a batch row without a selection does not stand for all its recipients; the user is
    // told to select some.
    Select({}, {0, -1});
    form->RetrySelectedClick();
    EXPECT_EQ(said, std::vector<std::string>{"SELECT_ITEMS:Please select items to retry."});
}

TEST_F(MailStatusMonitor, RetryFailedAndAcknowledge)
{
    form->show();
    // Nothing is selected here. The focus on a recipient is enough to tell which batch is meant.
    Select({}, {0, 1});
    form->RetryFailedClick();
    EXPECT_EQ(said, std::vector<std::string>{"RETRIED:2 emails queued for retry."});
    // The first batch now answers a count of 0, which is reported in other words than an error.
    // The 500 is for the acknowledgement further down.
    SetRoutes(Routes(Batches(), 0, 500));
    said.clear();
    form->RetryFailedClick();
    EXPECT_EQ(said, std::vector<std::string>{"NO_RETRY:No failed emails to retry."});

    said.clear();
    ClearRequests();
    answerYes = false;
    form->AcknowledgeClick();
    EXPECT_EQ(said, std::vector<std::string>{"?CONFIRM_ACK"});
    // A declined question must not reach the service, not even to refresh the list.
    EXPECT_TRUE(Requests().empty());
    answerYes = true;
    said.clear();
    form->AcknowledgeClick();
    EXPECT_EQ(said, (std::vector<std::string>{"?CONFIRM_ACK", "!ACK_FAILED:Failed to acknowledge batch."}));
    SetRoutes(Routes(Batches()));
    said.clear();
    ClearRequests();
    Select({}, {0, 1});
    form->AcknowledgeClick();
    // Success adds no message after the question; only a failure is reported.
    EXPECT_EQ(said, std::vector<std::string>{"?CONFIRM_ACK"});
    ASSERT_FALSE(Requests().empty());
    EXPECT_EQ(Requests()[0]["method"], "DELETE");
    EXPECT_EQ(Requests()[0]["rawpath"], "/mail/send/status/b1");
}

TEST_F(MailStatusMonitor, ColumnWidthsAreSavedInTheUserSettings)
{
    // Resizing a section is enough to save the columns; the window need not be shown or closed for
    // it.
    form->Tree()->header()->resizeSection(1, 222);
    const std::string saved = userSettings->ReadString("MailStatusMonitor Config", "ColumnFields", "");
    EXPECT_NE(saved.find("EMAIL:1:222"), std::string::npos) << saved;
    EXPECT_NE(saved.find("FAILED:0:60"), std::string::npos) << saved;

    // A new window reads them back.
    TfrmMailStatusMonitor again;
    again.SetSettings(userSettings.get(), program.get());
    EXPECT_EQ(again.Tree()->header()->sectionSize(1), 222);
}

TEST_F(MailStatusMonitor, TimesAndThePendingCheck)
{
    // The second argument asks for seconds. 10:00 UTC is 12:00 in Berlin's summer time, while
    // 10:00 at +02:00 is already local and stays. Text that is no such time comes back unchanged.
    EXPECT_EQ(MailStatusTime("2026-07-01T10:00:00Z", false), "01.07.2026 12:00");
    EXPECT_EQ(MailStatusTime("2026-07-01T10:00:00+02:00", true), "01.07.2026 10:00:00");
    EXPECT_EQ(MailStatusTime("2026-07-01T10:00:00", true), "01.07.2026 10:00:00") << "no zone: as it stands";
    EXPECT_EQ(MailStatusTime("01.07.2026", true), "01.07.2026");

    EXPECT_TRUE(TMailStatusData::HasPendingBatches("user 1"));
    EXPECT_EQ(Requests().back()["rawpath"], "/mail/send/batches?userId=user%201&status=pending");
    // A count of 0 means nothing is pending, and a service that cannot be reached reads the same
    // way instead of raising an error.
    SetRoutes(Routes(Batches(), 0));
    EXPECT_FALSE(TMailStatusData::HasPendingBatches("user 1"));
    StopStub();
    EXPECT_FALSE(TMailStatusData::HasPendingBatches("user 1"));
    // The password must not turn up in any of the collected log lines.
    for (const std::string& l : debug)
        EXPECT_EQ(l.find("mail-secret"), std::string::npos) << l;
}

} // namespace
