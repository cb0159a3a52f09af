// The template manager on its real form against the loopback stand-in of the template
// service: lists per filter, details, uploads with their checks, deletion, content,
// metadata, placeholder mappings and image placeholders, and what each request
// carries (multipart forms read back by Python's email package).

#include "cards/ui/templatemanager.h"

#include "forms/ui/dynframe.h"
#include "online/templateapi.h"
#include "online/webservice.h"
#include "online/tests/support/mailfixture.h"
#include "ui/tests/qtapp.h"

#include <QListWidget>
#include <QTimer>

#include "ui/controls/panels.h"

using namespace qv;
using namespace qv::Testing;
using json = nlohmann::ordered_json;

namespace {

// The two templates differ on purpose in shape: welcome maps placeholder names to fields and has a
// subject and image placeholders, while reminder has a plain array of names and no subject. The
// tests rely on this order, with welcome at index 0.
const char* const kMailList = R"([
  {"id": "welcome", "displayName": "Welcome", "type": "mail", "subject": "Hello", "description": "First mail",
   "placeholders": {"first": "FIRSTNAME", "last": "LASTNAME"},
   "imagePlaceholders": {
     "qr": {"imageType": "barcode", "source": "generated", "barcodeType": "qrcode", "barcodeData": "{{guestid}}",
            "barcodeConfig": {"width": 150, "height": 150, "margin": 2}},
     "logo": {"imageType": "image", "source": "backend", "backendPath": "img/logo.png"}}},
  {"id": "reminder", "displayName": "Reminder", "type": "mail", "placeholders": ["a", "b"]}
])";
// A single template of the other type, served under its own base address, so that a request sent
// to the wrong service shows in its path and account.
const char* const kDocxList = R"([{"id": "letter", "displayName": "Letter", "type": "docx"}])";

// Each test gets a fresh form, wired to a local service that records requests. A test acts on the
// form or on TemplateAPI directly, then compares what the form said with what was sent.
class TemplateManager : public MailFixture {
protected:
    void SetUp() override
    {
        // Has to come first: the lines below use the install folder, settings and secrets of the
        // base fixture.
        MailFixture::SetUp();
        // The shipped form, in the scratch install folder the mail fixture sets up.
        std::filesystem::create_directories(inst / "forms");
        // copy_file throws when the target already exists, so the install folder must be new for
        // each test. QV_SOURCE_DIR must be set in the environment.
        std::filesystem::copy_file(std::filesystem::path(std::getenv("QV_SOURCE_DIR")) / "data/forms/TEMPLATE_MANAGER_EN.xml",
                                   inst / "forms/TEMPLATE_MANAGER_EN.xml");
        SetUILanguage("EN");
        RegisterDynamicForms();
        StartStub(Routes(200));
        ConfigureMail(stubUrl + "/mail/");
        // The DOCX service gets a base address, user and password unlike those of the mail
        // service. The mail address ends in a slash and this one does not; the expected paths show
        // that both are joined with exactly one.
        System().SetField("SYS_DOCXAPI_BASEURL", stubUrl + "/docx");
        System().SetField("SYS_DOCXAPI_USERNAME", "merger");
        secrets["SYS_DOCXAPI_PASSWORD"] = "docx-secret";
        // Runs after the settings are written, and the tests that change a SYS_MAILAPI field later
        // call it again before they send anything.
        TMailTemplate::Reloadconfig();
        form = std::make_unique<TTemplateManagerForm>();
        // Messages are recorded instead of shown, as id, colon and argument, for example
        // "TPL_UPLOADED:Welcome again". A message without an argument still ends in the colon.
        form->Inform = [this](const std::string& id, const std::string& arg) { said.push_back(id + ":" + arg); };
        // Questions get a leading "?", which sets them apart from messages in the same list.
        // answerYes is read at the time of the call, so a test can change the answer between two
        // actions.
        form->ConfirmYes = [this](const std::string& id, const std::string& arg) {
            said.push_back("?" + id + ":" + arg);
            return answerYes;
        };
    }
    void TearDown() override
    {
        // The form goes first, while the surroundings that the base fixture set up still stand.
        form.reset();
        MailFixture::TearDown();
    }

    // Every request the window makes answers status; the lists always answer.
    json Routes(int status)
    {
        // The reason text differs from the standard one for its status, so a test can tell that a
        // message quotes the service's own words.
        json ok = {{"status", status}, {"reason", status == 200 ? "OK" : "Refused Here"}, {"body", "done"}};
        // Every inner pair begins with a string, so the JSON library turns the whole list into one
        // object keyed by method and path. Routes without a status entry, such as the two lists,
        // keep answering normally when Routes(500) is set.
        return {
            {"GET /mail/templates", {{"body", json::parse(kMailList)}}},
            {"GET /docx/templates", {{"body", json::parse(kDocxList)}}},
            {"GET /mail/api/templates/welcome", {{"body", json::parse(kMailList)[0]}}},
            {"GET /mail/api/templates/letter", {{"body", {{"id", "letter"}, {"type", "docx"}}}}},
            {"POST /mail/mailapi/v3.1/preview", {{"body", "<html><head><title>p</title></head><body>Hi</body></html>"}}},
            {"POST /mail/api/templates/upload-mail", ok},
            {"POST /mail/api/templates/upload", ok},
            {"PUT /mail/api/templates/welcome/metadata", ok},
            {"PUT /mail/api/templates/new1/metadata", ok},
            {"PUT /mail/api/templates/welcome/placeholders", ok},
            {"PUT /mail/api/templates/welcome/images", ok},
            {"POST /mail/templates/welcome/images", ok},
            {"DELETE /mail/templates/welcome", ok},
            {"DELETE /docx/templates/letter", ok},
            {"GET /docx/templates/letter/content", {{"status", status}, {"body", "DOCX-CONTENT"}}},
            {"GET /mail/templates/welcome/content", {{"status", status}, {"body", "<p>{{first}}</p>"}}},
            {"PUT /mail/templates/welcome/content", ok},
            {"PUT /docx/templates/letter/content", ok},
        };
    }

    // Drops what was said while opening, so that tests can compare the whole list afterwards.
    // Recorded requests are kept; a test that counts them calls ClearRequests itself.
    void Open()
    {
        form->show();  // the first show refreshes
        said.clear();
    }
    // Returns copies in the order of arrival, so a result outlives a later ClearRequests.
    // Filtering by method keeps list reads out of the counts of uploads and saves.
    std::vector<json> Sent(const std::string& method)
    {
        std::vector<json> out;
        for (const json& r : Requests())
            if (r["method"] == method)
                out.push_back(r);
        return out;
    }
    // The entries have the form "id|Name (type)". EXPECT is used because ASSERT cannot leave a
    // function that returns a value; a missing field therefore fails the test and yields an empty
    // list instead of a null access.
    std::vector<std::string> ComboEntries(const std::string& field)
    {
        TFormFieldBase* f = form->Frame()->GetField(field);
        EXPECT_NE(f, nullptr) << field << " " << form->Frame()->BuildError() << " " << form->Frame()->FieldIds().size();
        return f ? f->Options().Entries() : std::vector<std::string>{};
    }
    std::filesystem::path Write(const std::string& name, const std::string& text)
    {
        WriteFile(root / name, text);
        return root / name;
    }
    // Looks for the passwords in plain text in the log lines collected so far, so it belongs at
    // the end of a test, after the requests that carried them.
    void ExpectNoSecretLogged()
    {
        for (const std::string& l : debug) {
            EXPECT_EQ(l.find("mail-secret"), std::string::npos) << l;
            EXPECT_EQ(l.find("docx-secret"), std::string::npos) << l;
        }
    }

    std::unique_ptr<TTemplateManagerForm> form;
    // Messages and questions in one list, in the order they came, so comparing the whole list also
    // proves that nothing else was said.
    std::vector<std::string> said;
    bool answerYes = true;
};

TEST_F(TemplateManager, OpeningListsTheTemplatesAndDetailsComeFromTheCache)
{
    Open();
    EXPECT_EQ(ComboEntries("TPL_LIST"), (std::vector<std::string>{"welcome|Welcome (mail)", "reminder|Reminder (mail)",
                                                                   "letter|Letter (docx)"}));
    // Two mail templates and one DOCX template, from two separate lists.
    EXPECT_EQ(form->Cache().size(), 3u);
    EXPECT_EQ(ComboEntries("TPL_EDIT_SELECT").size(), 2u) << "content editing is for mail templates";
    EXPECT_EQ(form->windowTitle().toStdString(), "Template Manager");

    // Each list went to its own service with its own account.
    for (const json& r : Sent("GET")) {
        if (r["path"] == "/mail/templates")
            EXPECT_EQ(r["headers"]["authorization"], BasicAuth("mailapi", "mail-secret"));
        if (r["path"] == "/docx/templates")
            EXPECT_EQ(r["headers"]["authorization"], BasicAuth("merger", "docx-secret"));
    }

    // Forgets the list requests made on opening; otherwise the check below, that showing details
    // sends nothing, could not hold.
    ClearRequests();
    form->SetValue("TPL_LIST", "welcome");
    form->ShowDetails();
    EXPECT_EQ(form->Value("TPL_DETAIL_ID"), "welcome");
    EXPECT_EQ(form->Value("TPL_DETAIL_NAME"), "Welcome");
    EXPECT_EQ(form->Value("TPL_DETAIL_TYPE"), "mail");
    EXPECT_EQ(form->Value("TPL_DETAIL_SUBJECT"), "Hello");
    EXPECT_EQ(form->Value("TPL_DETAIL_DESCRIPTION"), "First mail");
    // Here each pair stands on a line of its own, closed by CR LF, in the order of the service's
    // object. MapLoad fills the same field with commas instead.
    EXPECT_EQ(form->Value("TPL_PLACEHOLDER_MAP"), "first=FIRSTNAME\r\nlast=LASTNAME\r\n");
    EXPECT_TRUE(Requests().empty()) << "a cached template needs no request";

    // The window as a user sees it with a template chosen.
    form->resize(form->Frame()->size());
    QApplication::processEvents();
    const QString png = QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/cards_ui_template_manager.png");
    EXPECT_TRUE(form->grab().save(png));
    ExpectNoSecretLogged();
}

TEST_F(TemplateManager, ALowerCaseDocxFilterListsOnlyDocxButEditingKeepsTheMailTemplates)
{
    Open();
    form->SetValue("TPL_FILTER_TYPE", "docx");
    // Triggers the named action, as the form's own control would, so the link from action to
    // filter is tested too.
    form->Action("TEMPLATE_FILTER_CHANGED")->trigger();
    EXPECT_EQ(ComboEntries("TPL_LIST"), std::vector<std::string>{"letter|Letter (docx)"});
    EXPECT_EQ(ComboEntries("TPL_MAP_SELECT"), std::vector<std::string>{"letter|Letter (docx)"});
    // The content editor works on the mail templates whatever the filter says, so its list keeps
    // both entries while the other two shrink to one.
    EXPECT_EQ(ComboEntries("TPL_EDIT_SELECT").size(), 2u);
    EXPECT_EQ(form->Value("TPL_DETAIL_ID"), "");
}

TEST_F(TemplateManager, UploadChecksStopBeforeAnyRequest)
{
    Open();
    const std::string html = Write("t.html", "<p>x</p>").string();
    const std::string missing = (root / "none.html").string();
    // One set of inputs and the single message it must lead to; fields not listed stay as
    // ClearNewFields leaves them.
    struct Case {
        std::vector<std::pair<const char*, std::string>> fields;
        std::string message;
    };
    // The rows mostly add one field at a time, which pins down the order of the checks: id, name,
    // type, then the files. The last row is complete but uses an id already in the list loaded by
    // Open, so the clash is found without asking the service.
    const std::vector<Case> cases = {
        {{}, "TPL_ID_MISSING:"},
        {{{"TPL_NEW_ID", "../x"}}, "TPL_ID_INVALID:../x"},
        {{{"TPL_NEW_ID", "a b"}}, "TPL_ID_INVALID:a b"},
        {{{"TPL_NEW_ID", "new1"}}, "TPL_NAME_MISSING:"},
        {{{"TPL_NEW_ID", "new1"}, {"TPL_NEW_NAME", "New"}}, "TPL_TYPE_MISSING:"},
        {{{"TPL_NEW_ID", "new1"}, {"TPL_NEW_NAME", "New"}, {"TPL_NEW_TYPE", "mail"}}, "TPL_MAIL_FILE_MISSING:"},
        {{{"TPL_NEW_ID", "new1"}, {"TPL_NEW_NAME", "New"}, {"TPL_NEW_TYPE", "mail"}, {"TPL_NEW_HTML_FILE", missing}},
         "TPL_HTML_FILE_NOT_FOUND:" + missing},
        {{{"TPL_NEW_ID", "new1"}, {"TPL_NEW_NAME", "New"}, {"TPL_NEW_TYPE", "mail"}, {"TPL_NEW_HTML_FILE", html},
          {"TPL_NEW_TXT_FILE", missing}},
         "TPL_TXT_FILE_NOT_FOUND:" + missing},
        {{{"TPL_NEW_ID", "new1"}, {"TPL_NEW_NAME", "New"}, {"TPL_NEW_TYPE", "docx"}}, "TPL_DOCX_FILE_MISSING:"},
        {{{"TPL_NEW_ID", "new1"}, {"TPL_NEW_NAME", "New"}, {"TPL_NEW_TYPE", "docx"}, {"TPL_NEW_DOCX_FILE", missing}},
         "TPL_DOCX_FILE_NOT_FOUND:" + missing},
        {{{"TPL_NEW_ID", "welcome"}, {"TPL_NEW_NAME", "New"}, {"TPL_NEW_TYPE", "mail"}, {"TPL_NEW_HTML_FILE", html},
          {"TPL_NEW_OVERWRITE", "0"}},
         "TPL_ALREADY_EXISTS:"},
    };
    ClearRequests();
    for (const Case& c : cases) {
        // Without this, values from the previous row would remain and hide the missing field under
        // test.
        form->ClearNewFields();
        for (const auto& [f, v] : c.fields)
            form->SetValue(f, v);
        said.clear();
        form->Upload();
        // Comparing with a list of one also shows that checking ends at the first failure.
        EXPECT_EQ(said, std::vector<std::string>{c.message});
    }
    EXPECT_TRUE(Requests().empty());
}

TEST_F(TemplateManager, AMailUploadSendsOnlyTheFilesGivenThenTheMetadata)
{
    Open();
    const std::string html = Write("welcome.html", "<p>Hallo {{first}}</p>").string();
    ClearRequests();
    form->SetValue("TPL_NEW_ID", "welcome");
    form->SetValue("TPL_NEW_NAME", "Welcome again");
    form->SetValue("TPL_NEW_TYPE", "mail");
    form->SetValue("TPL_NEW_SUBJECT", "Grüße");
    form->SetValue("TPL_NEW_HTML_FILE", html);
    // The id welcome is already listed; with "0" here the upload would stop with
    // TPL_ALREADY_EXISTS, as the table of checks shows.
    form->SetValue("TPL_NEW_OVERWRITE", "1");
    form->Upload();
    EXPECT_EQ(said, std::vector<std::string>{"TPL_UPLOADED:Welcome again"});

    std::vector<json> posts = Sent("POST");
    // ASSERT, because the lines below index the first element.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["path"], "/mail/api/templates/upload-mail");
    EXPECT_EQ(posts[0]["headers"]["authorization"], BasicAuth("mailapi", "mail-secret"));
    // Refers into posts, so it must not be used once posts is assigned again further down.
    const json& parts = posts[0]["parts"];
    // The id, the name and one file: neither the empty text file field nor the overwrite choice
    // becomes a part of the form.
    ASSERT_EQ(parts.size(), 3u) << posts[0].dump();
    EXPECT_EQ(parts[0]["name"], "id");
    EXPECT_EQ(parts[0]["data"], "welcome");
    EXPECT_EQ(parts[1]["name"], "displayName");
    EXPECT_EQ(parts[1]["data"], "Welcome again");
    EXPECT_EQ(parts[2]["name"], "htmlFile");
    EXPECT_EQ(parts[2]["filename"], "welcome.html");
    EXPECT_EQ(parts[2]["type"], "text/html");
    EXPECT_EQ(parts[2]["data"], "<p>Hallo {{first}}</p>");

    // The subject is not in the upload form; it follows in a separate request, which is sent only
    // when there is a subject or a description.
    std::vector<json> puts = Sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0]["path"], "/mail/api/templates/welcome/metadata");
    EXPECT_EQ(puts[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(puts[0]["body"], R"({"displayName":"Welcome again","subject":"Grüße"})")
        << "only members with a value, in their order";
    EXPECT_EQ(form->Value("TPL_NEW_ID"), "") << "the fields are cleared";
    EXPECT_EQ(form->Value("TPL_NEW_OVERWRITE"), "0");

    // A text file alone sends only "txtFile"; no description or subject, no metadata.
    const std::string txt = Write("plain.txt", "Hallo").string();
    ClearRequests();
    said.clear();
    form->SetValue("TPL_NEW_ID", "new1");
    form->SetValue("TPL_NEW_NAME", "New");
    form->SetValue("TPL_NEW_TYPE", "mail");
    form->SetValue("TPL_NEW_TXT_FILE", txt);
    form->Upload();
    posts = Sent("POST");
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_EQ(posts[0]["parts"].size(), 3u);
    EXPECT_EQ(posts[0]["parts"][2]["name"], "txtFile");
    EXPECT_EQ(posts[0]["parts"][2]["type"], "text/plain");
    // Neither subject nor description was filled in and the earlier upload cleared the old
    // subject, so no metadata request follows.
    EXPECT_TRUE(Sent("PUT").empty());
}

TEST_F(TemplateManager, DocxTemplatesUploadAtTheMailApiButAreDeletedAndEditedAtTheDocxApi)
{
    Open();
    const std::string docx = Write("letter.docx", "PK-not-really").string();
    ClearRequests();
    form->SetValue("TPL_NEW_ID", "letter2");
    form->SetValue("TPL_NEW_NAME", "");
    form->SetValue("TPL_NEW_TYPE", "docx");
    form->SetValue("TPL_NEW_NAME", "Letter two");
    form->SetValue("TPL_NEW_DOCX_FILE", docx);
    form->Upload();
    std::vector<json> posts = Sent("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["path"], "/mail/api/templates/upload");
    EXPECT_EQ(posts[0]["headers"]["authorization"], BasicAuth("mailapi", "mail-secret"));
    ASSERT_EQ(posts[0]["parts"].size(), 3u);
    // Here the file comes first and the id second, the reverse of the mail form.
    EXPECT_EQ(posts[0]["parts"][0]["name"], "file");
    EXPECT_EQ(posts[0]["parts"][0]["filename"], "letter.docx");
    EXPECT_EQ(posts[0]["parts"][0]["data"], "PK-not-really");
    EXPECT_EQ(posts[0]["parts"][1]["data"], "letter2");

    // Deleting asks with the name in quotes; No sends nothing, Yes deletes at the DOCX API.
    ClearRequests();
    said.clear();
    form->SetValue("TPL_LIST", "letter");
    answerYes = false;
    form->DeleteSelected();
    EXPECT_EQ(said, std::vector<std::string>{"?TPL_CONFIRM_DELETE:Letter"});
    EXPECT_TRUE(Requests().empty());
    answerYes = true;
    said.clear();
    // The selection is set again because the second deletion must not depend on what the refused
    // one left chosen.
    form->SetValue("TPL_LIST", "letter");
    form->DeleteSelected();
    std::vector<json> deletes = Sent("DELETE");
    ASSERT_EQ(deletes.size(), 1u);
    // The raw path is compared because the type travels in the query string, which the plain path
    // does not show.
    EXPECT_EQ(deletes[0]["rawpath"], "/docx/templates/letter?type=docx");
    EXPECT_EQ(deletes[0]["headers"]["authorization"], BasicAuth("merger", "docx-secret"));
    EXPECT_EQ(said, (std::vector<std::string>{"?TPL_CONFIRM_DELETE:Letter", "TPL_DELETED:"}));

    // Content of a DOCX template: read and saved at the DOCX API.
    EXPECT_EQ(TemplateAPI::GetTemplateContent("letter", "DOCX"), "DOCX-CONTENT");
    ClearRequests();
    EXPECT_TRUE(TemplateAPI::SaveTemplateContent("letter", "docx", "body", "subj").Ok());
    std::vector<json> puts = Sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0]["path"], "/docx/templates/letter/content");
    // The body is compared as text, so the order of the members counts as well: type, subject,
    // content.
    EXPECT_EQ(puts[0]["body"], R"({"type":"docx","subject":"subj","content":"body"})");
    EXPECT_EQ(puts[0]["headers"]["authorization"], BasicAuth("merger", "docx-secret"));
    ExpectNoSecretLogged();
}

TEST_F(TemplateManager, ContentIsLoadedSavedAndPreviewedInertly)
{
    Open();
    form->SetValue("TPL_EDIT_SELECT", "welcome");
    form->EditLoad();
    EXPECT_EQ(form->Value("TPL_EDIT_CONTENT"), "<p>{{first}}</p>");
    // The content answer is bare HTML without a subject, so the subject has to come from the
    // template's own data.
    EXPECT_EQ(form->Value("TPL_EDIT_SUBJECT"), "Hello");
    ClearRequests();
    form->SetValue("TPL_EDIT_CONTENT", "<p>new</p>");
    form->EditSave();
    std::vector<json> puts = Sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0]["body"], R"({"type":"mail","subject":"Hello","content":"<p>new</p>"})");
    EXPECT_EQ(said.back(), "TPL_SAVED:");

    form->EditPreview();
    ASSERT_EQ(shown.size(), 1u);
    // The policy must stand directly behind the opening head tag, before the title that the
    // service sent, so that it governs whatever follows in the page.
    EXPECT_NE(shown[0].find("MAIL_PREVIEW|Mail Preview|<html><head><meta http-equiv=\"Content-Security-Policy\" "
                            "content=\"default-src 'none';"),
              std::string::npos)
        << shown[0];

    // Without a template chosen, saving asks for one.
    said.clear();
    form->SetValue("TPL_EDIT_SELECT", "");
    form->EditSave();
    EXPECT_EQ(said, std::vector<std::string>{"TPL_SELECT_FIRST:"});
}

TEST_F(TemplateManager, PlaceholderMapsFromLinesOrCommasSaveTheSameObject)
{
    Open();
    form->SetValue("TPL_MAP_SELECT", "welcome");
    form->MapLoad();
    EXPECT_EQ(form->Value("TPL_CURRENT_PLACEHOLDERS"), "first,last");
    EXPECT_EQ(form->Value("TPL_PLACEHOLDER_MAP"), "first=FIRSTNAME,last=LASTNAME");
    // The first text ends in a line break and the second has no line break at all. Both must give
    // exactly two members, so the empty piece behind the last CR LF must not turn into an entry.
    for (const char* text : {"first=Vorname\r\nlast=Nachname\r\n", "first=Vorname,last=Nachname"}) {
        ClearRequests();
        form->SetValue("TPL_PLACEHOLDER_MAP", text);
        form->MapSave();
        std::vector<json> puts = Sent("PUT");
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_EQ(puts[0]["path"], "/mail/api/templates/welcome/placeholders");
        EXPECT_EQ(puts[0]["body"], R"({"placeholders":{"first":"Vorname","last":"Nachname"}})");
    }
    said.clear();
    form->MapReset();
    EXPECT_EQ(form->Value("TPL_PLACEHOLDER_MAP"), "first=FIRSTNAME,last=LASTNAME");
    EXPECT_EQ(said, std::vector<std::string>{"TPL_MAPPINGS_RESET:"});
}

TEST_F(TemplateManager, ImagePlaceholdersAreShownSavedAndUploaded)
{
    Open();
    form->SetValue("TPL_IMG_SELECT", "welcome");
    form->ImageLoad();
    auto* list = form->Frame()->findChild<QListWidget*>("TPL_IMG_PLACEHOLDERS");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // Row 0 is qr and row 1 is logo, as in the service's object. Changing the row is enough to
    // fill the fields; no method of the form is called for it.
    list->setCurrentRow(0);  // runs TEMPLATE_IMG_PLACEHOLDER_SELECTED
    EXPECT_EQ(form->Value("TPL_IMG_PLACEHOLDER_NAME"), "qr");
    EXPECT_EQ(form->Value("TPL_IMG_SOURCE"), "generated");
    EXPECT_EQ(form->Value("TPL_IMG_TYPE"), "barcode");
    EXPECT_EQ(form->Value("TPL_BC_TYPE"), "qrcode");
    EXPECT_EQ(form->Value("TPL_BC_WIDTH"), "150");
    EXPECT_EQ(form->Value("TPL_BC_MARGIN"), "2");
    form->Frame()->ShowPage("TPL_PAGE_IMAGES");
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().save(
        QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/cards_ui_template_manager_images.png")));

    // Empty numbers go out as 200, 200 and 4.
    for (const char* f : {"TPL_BC_WIDTH", "TPL_BC_HEIGHT", "TPL_BC_MARGIN"})
        form->SetValue(f, "");
    ClearRequests();
    form->ImageSave();
    std::vector<json> puts = Sent("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // Both sides are parsed, so the line break and spaces in the literal do not matter. The type
    // of the numbers does: 200 must arrive as a number, not as a quoted string.
    EXPECT_EQ(json::parse(puts[0]["body"].get<std::string>()),
              json::parse(R"({"placeholderName":"qr","source":"generated","imageType":"barcode","barcodeType":"qrcode",
                 "barcodeData":"{{guestid}}","generator":"","barcodeConfig":{"width":200,"height":200,"margin":4}})"));
    // Position 1 is directly behind the opening brace, so this member comes first.
    EXPECT_EQ(puts[0]["body"].get<std::string>().find("\"placeholderName\""), 1u) << "members in their order";

    list->setCurrentRow(1);
    EXPECT_EQ(form->Value("TPL_IMG_SOURCE"), "backend");
    ClearRequests();
    form->ImageSave();
    // A picture from the backend sends its path and none of the barcode members, although the
    // fields were filled for qr a moment ago.
    EXPECT_EQ(Sent("PUT")[0]["body"],
              R"({"placeholderName":"logo","source":"backend","imageType":"image","backendPath":"img/logo.png"})");

    // The picture upload: a missing file first, then the multipart form.
    said.clear();
    form->SetValue("TPL_IMG_UPLOAD_FILE", (root / "nope.png").string());
    form->ImageUploadFile();
    // The path is part of the message, and the single entry shows that the upload ended there.
    EXPECT_EQ(said, std::vector<std::string>{"TPL_FILE_NOT_FOUND:" + (root / "nope.png").string()});
    // The bytes are no complete picture; the upload passes them on and still labels the part
    // image/png.
    const std::string png = Write("logo.png", "\x89PNG-ish").string();
    form->SetValue("TPL_IMG_UPLOAD_FILE", png);
    ClearRequests();
    said.clear();
    form->ImageUploadFile();
    std::vector<json> posts = Sent("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["path"], "/mail/templates/welcome/images");
    ASSERT_EQ(posts[0]["parts"].size(), 2u);
    EXPECT_EQ(posts[0]["parts"][0]["name"], "file");
    EXPECT_EQ(posts[0]["parts"][0]["type"], "image/png");
    EXPECT_EQ(posts[0]["parts"][1]["name"], "placeholder");
    // The placeholder is the one chosen in the list, row 1, and was not typed in again.
    EXPECT_EQ(posts[0]["parts"][1]["data"], "logo");
    EXPECT_EQ(said, std::vector<std::string>{"TPL_IMAGE_UPLOADED:"});

    // Another status shows the service's status text.
    SetRoutes(Routes(500));
    said.clear();
    form->ImageUploadFile();
    EXPECT_EQ(said, std::vector<std::string>{"TPL_IMAGE_UPLOAD_FAILED:Refused Here"});
}

TEST_F(TemplateManager, FailuresGiveTheActionsFailureMessage)
{
    Open();
    // Set after Open, so the window has its lists and the refusals hit only the actions that
    // follow.
    SetRoutes(Routes(500));
    form->SetValue("TPL_LIST", "welcome");
    form->DeleteSelected();
    form->SetValue("TPL_DETAIL_ID", "welcome");
    form->UpdateMetadata();
    form->SetValue("TPL_MAP_SELECT", "welcome");
    form->MapSave();
    form->SetValue("TPL_EDIT_SELECT", "welcome");
    form->EditLoad();
    // The whole conversation in order: the deletion asks first and is confirmed, then each action
    // adds exactly one message. Only loading names the template in its argument.
    EXPECT_EQ(said, (std::vector<std::string>{"?TPL_CONFIRM_DELETE:Welcome", "TPL_DELETE_FAILED:",
                                              "TPL_METADATA_FAILED:", "TPL_MAPPINGS_FAILED:",
                                              "TPL_LOAD_FAILED:welcome"}));

    // A service that is gone: the same messages, no exception.
    StopStub();
    said.clear();
    form->SetValue("TPL_DETAIL_ID", "welcome");
    form->UpdateMetadata();
    form->SetValue("TPL_LIST", "welcome");
    form->Preview();
    EXPECT_EQ(said, (std::vector<std::string>{"TPL_METADATA_FAILED:", "TPL_PREVIEW_FAILED:welcome"}));
    ExpectNoSecretLogged();
}

TEST_F(TemplateManager, HostileIdsAreRefusedAndValuesEncoded)
{
    // The form is not opened here: TemplateAPI is called directly, so the ids meet its own check
    // and not the one in the window.
    ClearRequests();
    // The ids would otherwise end up in a request path, where a dot name or slash changes the
    // folder, ? and # end the path, and % starts an escape. The empty id and the letter outside
    // ASCII are refused as well.
    for (const char* id : {"", ".", "..", "../admin", "a/b", "a?x=1", "a#b", "a%2e", "ä"}) {
        EXPECT_FALSE(IsSafeTemplateId(id)) << id;
        EXPECT_FALSE(TemplateAPI::DeleteTemplate(id, "mail").Ok());
        EXPECT_FALSE(TemplateAPI::UpdateTemplateMetadata(id, "n", "", "").Ok());
        EXPECT_FALSE(TemplateAPI::SaveImageConfig(id, json::object()).Ok());
        EXPECT_FALSE(TemplateAPI::UploadMailTemplate(id, "n", "", "").Ok());
        // A refused id gives an empty text here, while the other calls report it through Ok().
        EXPECT_EQ(TemplateAPI::GetTemplateContent(id, "mail"), "");
    }
    EXPECT_TRUE(Requests().empty());
    // Letters of both cases, digits, underscore, dot and hyphen are accepted. A dot within a name
    // is fine; "." and ".." on their own are not.
    EXPECT_TRUE(IsSafeTemplateId("Welcome_2.v-1"));

    // Unlike the id, the type is not refused but encoded: & becomes %26 and = becomes %3D, so the
    // service reads one parameter with the odd value instead of a second one named admin.
    TemplateAPI::DeleteTemplate("welcome", "mail&admin=1");
    std::vector<json> deletes = Sent("DELETE");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["rawpath"], "/mail/templates/welcome?type=mail%26admin%3D1");
    EXPECT_EQ(deletes[0]["query"], json::parse(R"({"type": ["mail&admin=1"]})"));
}

TEST_F(TemplateManager, CredentialsGoOnlyOverHttpsOrToThisComputer)
{
    for (auto [url, ok] : std::vector<std::pair<std::string, bool>>{
             {"https://templates.example/api", true}, {"http://127.0.0.1:8080/", true}, {"http://127.9.0.1/", true},
             {"http://localhost/x", true}, {"http://[::1]:99/", true}, {"http://templates.example/", false},
             {"http://127.0.0.1.example/", false}, {"http://1270.0.0.1/", false}, {"ftp://127.0.0.1/", false},
             {"not a url", false}})
        EXPECT_EQ(MayCarryCredentials(url), ok) << url;

    System().SetField("SYS_MAILAPI_BASEURL", "http://templates.invalid/");
    TMailTemplate::Reloadconfig();
    const TTemplateApiAnswer a = TemplateAPI::UpdateTemplateMetadata("welcome", "n", "", "");
    // Status 0 means that no HTTP answer came; the reason stands in Error and mentions https.
    EXPECT_EQ(a.Status, 0);
    EXPECT_NE(a.Error.find("https"), std::string::npos) << a.Error;
    EXPECT_TRUE(TMailTemplate::FetchAPITemplates(totMail).empty());
    EXPECT_TRUE(Requests().empty());
}

TEST_F(TemplateManager, HttpsIsVerifiedAgainstTheConfiguredCAFileAndTheOptOutIsLogged)
{
    // A stand-in over https whose certificate (for 127.0.0.1) a CA made here signed.
    const std::filesystem::path tls = root / "tls";
    std::filesystem::create_directories(tls);
    const std::string d = tls.string();
    // Makes a CA, then a server key and a certificate signed by that CA. The address goes into
    // subjectAltName because that is where TLS clients look for an IP address. The steps are
    // joined by &&, so one failure makes the result nonzero; the openssl tool must be installed.
    const std::string make =
        "cd '" + d + "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj /CN=TestCA 2>/dev/null && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout srv.key -out srv.csr "
        "-subj /CN=127.0.0.1 2>/dev/null && printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
        "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext "
        "2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // The temporary stream closes at the end of this line, so the routes are complete before the
    // child process starts.
    std::ofstream(tls / "routes.json") << json({{"PUT /api/templates/welcome/metadata", {{"body", "ok"}}}}).dump();
    // The child asks to be ended when its parent dies, so a crashed test leaves no server behind.
    // If the program cannot be started it leaves by _exit, which runs none of the parent's exit
    // handlers in the copy.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execl(QV_STUB_PYTHON3, "python3", QV_TEMPLATE_STUB, d.c_str(), (d + "/srv.pem").c_str(),
                (d + "/srv.key").c_str(), nullptr);
        ::_exit(127);
    }
    std::string port;
    // The server tells its port through a file. Up to 200 tries with 25 ms between them wait about
    // five seconds; an absent or empty file leaves port empty and the loop goes on.
    for (int i = 0; i < 200 && port.empty(); ++i) {
        std::ifstream(tls / "port") >> port;
        if (port.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_FALSE(port.empty());
    // Counts the lines of the server's request log, one for each request; a file that does not
    // exist yet counts as 0. The file is opened anew on every call to see the latest lines.
    auto requests = [&] {
        int n = 0;
        std::ifstream in(tls / "requests.jsonl");
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    };
    struct Case {
        std::string caFile, noVerify;
        bool ok, logged;
    };
    // Without a CA file the private CA is unknown and the call fails; with it the call succeeds. A
    // file that holds a key instead of a certificate must fail and not fall back to an unchecked
    // connection. The opt-out succeeds without a CA file but has to leave a line in the log.
    for (const Case& c : std::vector<Case>{{"", "0", false, false},
                                           {(tls / "ca.pem").string(), "0", true, false},
                                           {(tls / "srv.key").string(), "0", false, false},
                                           {"", "1", true, true}}) {
        System().SetField("SYS_MAILAPI_BASEURL", "https://127.0.0.1:" + port + "/");
        System().SetField("SYS_MAILAPI_CAFILE", c.caFile);
        System().SetField("SYS_MAILAPI_TLS_NOVERIFY", c.noVerify);
        TMailTemplate::Reloadconfig();
        // Emptied so that the line looked for below can only come from this round.
        debug.clear();
        const int before = requests();
        const TTemplateApiAnswer a = TemplateAPI::UpdateTemplateMetadata("welcome", "n", "", "");
        EXPECT_EQ(a.Ok(), c.ok) << c.caFile << " " << c.noVerify << " " << a.Error;
        // The difference to the count before the call shows that a failed handshake ended the
        // attempt before the request, and with it the credentials, went out.
        EXPECT_EQ(requests() - before, c.ok ? 1 : 0) << "a refused certificate sends nothing";
        bool logged = false;
        for (const std::string& l : debug)
            logged = logged || l.find("127.0.0.1 is not verified (SYS_MAILAPI_TLS_NOVERIFY)") != std::string::npos;
        EXPECT_EQ(logged, c.logged);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ExpectNoSecretLogged();
}

TEST_F(TemplateManager, ShowTemplateManagerOpensOnTheFirstPageAndCloseOkEndsIt)
{
    bool seen = false;
    // The call below blocks in its own event loop until the dialog closes, so the checks are
    // queued beforehand and run inside that loop. This lambda must also close the dialog, or the
    // test would hang.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TTemplateManagerForm*>(QApplication::activeModalWidget());
        // ASSERT leaves only the lambda, not the test; seen then stays false and the last check
        // reports it.
        ASSERT_NE(w, nullptr);
        seen = true;
        EXPECT_EQ(w->Frame()->PageControl()->currentIndex(), 0);
        // This is a window made by ShowTemplateManager, not the fixture's form, so the three
        // entries were loaded by its own first show.
        EXPECT_EQ(w->Cache().size(), 3u) << "showing refreshed the list";
        w->Action("CLOSE_OK")->trigger();
    });
    EXPECT_EQ(ShowTemplateManager(), int(QDialog::Accepted));
    EXPECT_TRUE(seen);
}

TEST_F(TemplateManager, InertPreviewPutsThePolicyIntoTheHead)
{
    // A fragment without a head gets the policy at its very start.
    EXPECT_EQ(InertPreviewHtml("<p>x</p>").find("<meta http-equiv=\"Content-Security-Policy\""), 0u);
    const std::string h = InertPreviewHtml("<HTML><Head lang=\"de\"><script>alert(1)</script></Head></HTML>");
    // The tag is found in mixed case and with attributes. The policy goes behind the whole tag,
    // ahead of the script, because a policy in a meta element does not affect what stands before
    // it.
    EXPECT_EQ(h.find("<HTML><Head lang=\"de\"><meta"), 0u) << h;
    EXPECT_NE(InertPreviewHtml("<header>x</header>").find("<meta"), std::string::npos);
    // A header element begins with the same letters as head but must not be taken for it. The 2
    // skips the quote and bracket that end the meta tag, so equality means the header follows it
    // directly, with nothing placed inside.
    EXPECT_EQ(InertPreviewHtml("<header>x</header>").find("<header>"), InertPreviewHtml("<header>x</header>").find("\"><header>") + 2);
}

} // namespace
