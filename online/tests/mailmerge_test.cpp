// Merged letters against the loopback stand-in: downloads only from the service itself,
// confined file names, the save, convert and print switches through a recording
// conversion service, and every failure reported with its reason.

#include "online/tests/support/mailfixture.h"

#include "online/docxutils.h"
#include "online/mailjobs.h"
#include "online/mailmerge.h"

using namespace qv;
using namespace qv::Testing;
using json = nlohmann::ordered_json;

namespace {

// Conversion service that notes its calls instead of converting. The fixture registers one object
// of it through SetDocxUtils, a merge that wants a PDF or a print ends up in these methods, and
// the tests afterwards compare the calls with what lies in the output folder.
class RecordingDocxUtils : public IQVDocxUtils {
public:
    bool SaveDocxAsPDF(const std::string& docx, const std::string& pdf, std::string& error) override
    {
        // Noted before the failure check, so a conversion that fails is in the list as well.
        calls.push_back("pdf " + docx + " " + pdf);
        if (failPdf) {
            error = "converter broke";
            return false;
        }
        // A real file has to appear, because the switch test expects Ann.pdf in the folder
        // listing. The temporary stream is closed at the end of the statement, so the file is
        // complete when the method returns.
        std::ofstream(pdf) << "PDF";
        return true;
    }
    // Printing leaves no file behind, so the entry in calls is the one trace a test can check.
    bool PrintDocx(const std::string& docx, std::string&) override
    {
        calls.push_back("print " + docx);
        return true;
    }
    std::vector<std::string> calls;
    bool failPdf = false;
};

// Gives a test its own output folder, the recording service and a configured merge service. The
// order matters: StartStub before ConfigureDocx, which copies stubUrl into the settings, then
// Answer to lay down the routes, then the merge itself.
class MailMergeTest : public MailFixture {
protected:
    void SetUp() override
    {
        MailFixture::SetUp();
        out = root / "letters";
        std::filesystem::create_directories(out);
        SetDocxUtils(&utils);
    }
    void TearDown() override
    {
        // The service was registered as a pointer to a member of this fixture. It has to be
        // withdrawn before the fixture object goes, or the program would keep a dangling pointer.
        SetDocxUtils(nullptr);
        MailFixture::TearDown();
    }
    // The switches are stored as the texts "1" and "0". The password goes into the secrets of the
    // fixture, not into a system field like the rest.
    void ConfigureDocx(bool pdf, bool docx, bool print)
    {
        System().SetField("SYS_DOCXAPI_BASEURL", stubUrl);
        System().SetField("SYS_DOCXAPI_USERNAME", "merger");
        System().SetField("SYS_DOCX_OUTPUTPATH", out.string());
        System().SetField("SYS_DOCX_SAVEASPDF", pdf ? "1" : "0");
        System().SetField("SYS_DOCX_SAVEASDOCX", docx ? "1" : "0");
        System().SetField("SYS_DOCX_PRINTER", print ? "1" : "0");
        secrets["SYS_DOCXAPI_PASSWORD"] = "docx-secret";
        // Comes last so that it reads the fields written above.
        TMailTemplate::Reloadconfig();
    }
    // The merge answer naming one document, and its download.
    void Answer(const std::string& url, const std::string& name, int status = 200)
    {
        // The download route is fixed whatever url says, so an address is served only when it
        // resolves to /files/a.docx.
        SetRoutes({{"POST /merge", {{"status", status}, {"body", {{"documents", {{{"url", url}, {"filename", name}}}}}}}},
                   {"GET /files/a.docx", {{"status", 200}, {"body", "DOCXBYTES"}, {"type", "application/octet-stream"}}}});
    }
    std::unique_ptr<TMailTemplate> Template()
    {
        auto t = std::make_unique<TMailTemplate>();
        t->SetTemplates("", "", "", "");
        t->SetEChannel(mcDocxMerge);
        return t;
    }
    std::vector<std::string> Files()
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out))
            names.push_back(e.path().filename().string());
        // A directory iterator gives no particular order; sorted names can be compared with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    TQV_Guest* Guest() { return Event().NewGuest("Ann", "Lee"); }

    std::filesystem::path out;
    RecordingDocxUtils utils;
};

// Runs one merge for each row of switches and compares the files left and the number of service
// calls. With PDF alone the DOCX is fetched and converted but not kept, and with no switch set the
// merge still succeeds and leaves an empty folder.
TEST_F(MailMergeTest, SwitchesDecideWhatRemains)
{
    StartStub(json::object());
    struct Case {
        bool pdf, docx, print;
        std::vector<std::string> files;
        // Conversions and prints together: PDF plus print gives 2, print alone gives 1.
        size_t calls;
    };
    const Case cases[] = {
        {true, true, true, {"Ann.docx", "Ann.pdf"}, 2},
        {true, false, false, {"Ann.pdf"}, 1},
        {false, false, false, {}, 0},
        {false, true, true, {"Ann.docx"}, 1},
    };
    // One template serves all rows, so a changed switch has to take effect on a template that
    // already exists.
    auto t = Template();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pdf) + std::to_string(c.docx) + std::to_string(c.print));
        // Emptied so that a file of the previous row cannot satisfy this one, and created again
        // because a missing folder is itself a failure.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        utils.calls.clear();
        ConfigureDocx(c.pdf, c.docx, c.print);
        Answer("files/a.docx", "Ann.docx");
        std::string error;
        EXPECT_TRUE(MergeDocxLetter(Guest(), t.get(), error)) << error;
        EXPECT_EQ(Files(), c.files);
        EXPECT_EQ(utils.calls.size(), c.calls);
    }
    // Relies on the last row keeping its DOCX: Ann.docx is still in the folder after the loop. A
    // new last row without that switch would break the check.
    std::ifstream in(out / "Ann.docx");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "DOCXBYTES");
    const auto reqs = Requests();
    // A successful merge makes two requests, the POST and then the download, so the merge body is
    // the last but one.
    const json body = json::parse(reqs[reqs.size() - 2]["body"].get<std::string>());
    ASSERT_EQ(body["Documents"].size(), 1u);
    EXPECT_EQ(reqs.back()["path"], "/files/a.docx");
    EXPECT_EQ(reqs.back()["headers"]["authorization"], "Basic " + MimeBase64("merger:docx-secret"));
}

TEST_F(MailMergeTest, DownloadsOnlyFromTheServiceItself)
{
    StartStub(json::object());
    ConfigureDocx(false, true, false);
    struct Case {
        std::string url;
        bool ok;
    };
    const std::string host = stubUrl.substr(std::string("http://").size());
    // Relative addresses pass with or without a leading slash. Dots leading upwards are refused in
    // plain and in percent-encoded form, and so is an address that names another host without a
    // scheme.
    const Case cases[] = {
        {"files/a.docx", true},
        {"/files/a.docx", true},
        {"http://other.invalid/files/a.docx", false},
        {"https://" + host + "/files/a.docx", false},  // the service is plain http here: https elsewhere is another origin
        {stubUrl + "/files/a.docx", false},             // never plain http for an absolute address
        {"../files/a.docx", false},
        {"files/%2e%2e/x", false},
        {"file:/etc/passwd", false},
        {"//other.invalid/a", false},
    };
    auto t = Template();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        Answer(c.url, "Ann.docx");
        // Cleared for each address so that the count starts at zero: 2 means merge and download, 1
        // means that the merge was asked and the download was not.
        ClearRequests();
        std::string error;
        EXPECT_EQ(MergeDocxLetter(Guest(), t.get(), error), c.ok) << error;
        EXPECT_EQ(Files().size(), c.ok ? 1u : 0u);
        EXPECT_EQ(Requests().size(), c.ok ? 2u : 1u) << "a refused address is never asked";
        if (!c.ok)
            EXPECT_NE(error.find("not on the merge service"), std::string::npos);
    }
    // The host is compared without regard to case, and the port belongs to the origin: 8443
    // against the default 443 is refused in the next line.
    EXPECT_TRUE(IsSameOriginDownload("https://merge.example:8443/api", "https://MERGE.example:8443/f/a.docx"));
    EXPECT_FALSE(IsSameOriginDownload("https://merge.example:8443/api", "https://merge.example/f/a.docx"));
    // A user name in front of the host is refused even though the host itself matches.
    EXPECT_FALSE(IsSameOriginDownload("https://merge.example", "https://user@merge.example/f/a.docx"));
    // Port 443 written out equals the https default, so both addresses have one origin.
    EXPECT_TRUE(IsSameOriginDownload("https://merge.example", "https://merge.example:443/f"));
}

TEST_F(MailMergeTest, ReturnedNamesStayInTheOutputFolder)
{
    // Everything up to the last slash or backslash goes, then the characters a name may not hold.
    // "C:evil.docx" has no separator, so it loses just its colon, while "dir/" and ".." leave
    // nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"../../evil.docx", "evil.docx"},
        {"C:\\Windows\\evil.docx", "evil.docx"},
        {"C:evil.docx", "Cevil.docx"},
        {"/etc/passwd", "passwd"},
        {"a\r\nb.docx", "ab.docx"},
        {"..", ""},
        {"dir/", ""},
        {"Ann Lee.docx", "Ann Lee.docx"},
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(MergeOutputName(in), expected) << in;

    StartStub(json::object());
    ConfigureDocx(false, true, false);
    Answer("files/a.docx", "../../escaped.docx");
    std::string error;
    auto t = Template();
    EXPECT_TRUE(MergeDocxLetter(Guest(), t.get(), error)) << error;
    EXPECT_EQ(Files(), std::vector<std::string>{"escaped.docx"});
    EXPECT_FALSE(std::filesystem::exists(root / "escaped.docx"));
    // The name comes out empty, and the merge must then fail instead of writing to the folder path
    // itself.
    Answer("files/a.docx", "..");
    EXPECT_FALSE(MergeDocxLetter(Guest(), t.get(), error));
    EXPECT_NE(error.find("file name"), std::string::npos);
}

TEST_F(MailMergeTest, EveryFailureEndsFailedWithItsReason)
{
    StartStub(json::object());
    auto t = Template();
    struct Case {
        const char* name;
        json merge;
        bool pdf;
        bool utilsFail;
        bool noUtils;
        // A part of the expected message, searched for in the error text.
        const char* reason;
    };
    // A body that is no JSON is reported like an answer without documents, whereas a documents
    // member of the wrong type has a text of its own. Status 201 counts as a failure although it
    // lies in the success range.
    const Case cases[] = {
        {"status 201", {{"status", 201}, {"body", {{"documents", json::array()}}}}, false, false, false, "status 201"},
        {"no documents", {{"status", 200}, {"body", {{"other", 1}}}}, false, false, false, "no documents"},
        {"not JSON", {{"status", 200}, {"body", "oops"}}, false, false, false, "no documents"},
        {"download 404",
         {{"status", 200}, {"body", {{"documents", {{{"url", "files/missing"}, {"filename", "x.docx"}}}}}}},
         false, false, false, "status 404"},
        {"conversion", {{"status", 200}, {"body", {{"documents", {{{"url", "files/a.docx"}, {"filename", "x.docx"}}}}}}},
         true, true, false, "converter broke"},
        {"no service", {{"status", 200}, {"body", {{"documents", {{{"url", "files/a.docx"}, {"filename", "x.docx"}}}}}}},
         true, false, true, "no DOCX service"},
        {"documents no array", {{"status", 200}, {"body", {{"documents", 5}}}}, false, false, false, "no array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigureDocx(c.pdf, true, false);
        utils.failPdf = c.utilsFail;
        // A null pointer stands for a program without a conversion service; the PDF switch of that
        // row makes the merge need one.
        SetDocxUtils(c.noUtils ? nullptr : &utils);
        // There is no route for files/missing, which is how the download row gets its 404.
        SetRoutes({{"POST /merge", c.merge},
                   {"GET /files/a.docx", {{"status", 200}, {"body", "DOCXBYTES"}}}});
        std::string error;
        EXPECT_FALSE(MergeDocxLetter(Guest(), t.get(), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    SetDocxUtils(&utils);
    // The folder is not created. PDF is off and DOCX on since the last row, so it is the writing
    // of the DOCX that fails.
    System().SetField("SYS_DOCX_OUTPUTPATH", (root / "missing-folder").string());
    TMailTemplate::Reloadconfig();
    SetRoutes({{"POST /merge", {{"status", 200}, {"body", {{"documents", {{{"url", "files/a.docx"}, {"filename", "x.docx"}}}}}}}},
               {"GET /files/a.docx", {{"status", 200}, {"body", "DOCXBYTES"}}}});
    std::string error;
    EXPECT_FALSE(MergeDocxLetter(Guest(), t.get(), error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;

    // In a mailing the letter's failure is the item's.
    TMailSendList list;
    list.AddItem(Guest(), t.get());
    std::string batch;
    SendMailList(&list, batch);
    EXPECT_EQ(list[0].Status, mssFailed);
    EXPECT_NE(list[0].ErrorMessage.find("cannot be written"), std::string::npos);
}

} // namespace
