// Online templates against the loopback stand-in of the template, mail and merge
// services: descriptions, templates made from them, option lists, previews, the
// upload, and what every request carries.

#include "online/tests/support/mailfixture.h"

using namespace qv;
using namespace qv::Testing;
using json = nlohmann::ordered_json;

namespace {

const char* const kMailTemplates = R"([
  {"id": "t1", "displayName": "Welcome", "type": "mail", "subject": "Hi", "size": 12, "lastModified": "soon",
   "binary": true, "description": 4,
   "placeholders": {"first": "FIRSTNAME", "code": {"fieldname": "TICKET_CODE"}, "self": {"other": 1}},
   "variables": {"extra": "NAME"},
   "imagePlaceholders": {
     "logo": {"imageType": "image", "source": "backend", "backendPath": "logo.png"},
     "qr": {"imageType": "BARCODE", "barcodeData": "{{guestid}}", "source": "Generated",
            "barcodeConfig": {"width": 200, "height": "tall", "margin": 4}},
     "plain": "FIELDX"},
   "emailSettings": {"toFields": ["EMAIL", 3], "toNameField": "FIRSTNAME", "ccFields": ["CO_EMAIL"],
                     "bccFixed": ["b@x.org"], "ccFixed": "not a list",
                     "sendConditions": {"mode": "any", "conditions": [{"field": "EMAIL", "operator": "notEmpty"}]}}},
  {"id": "t2", "type": "DOCX", "displayName": "Upper-case type"},
  {"id": "route", "type": "json", "displayName": ""},
  {"id": "route2", "type": "json"},
  {"id": "route2", "type": "mail"},
  {"id": "t3", "type": "mail", "placeholders": ["a", "b"], "displayName": 5},
  {"id": "t4", "type": "mail"},
  7
])";

class MailOnlineTest : public MailFixture {
protected:
    void SetUp() override
    {
        MailFixture::SetUp();
        // What is absent matters too: there is no content route for route2, so its routing cannot
        // be fetched. The merge listing holds a mail template, "m", which has to be filtered out.
        json routes = {
            {"GET /mail/templates", {{"body", json::parse(kMailTemplates)}}},
            {"GET /docx/templates",
             {{"body", json::array({{{"id", "letter"}, {"type", "docx"}, {"displayName", "Letter"}},
                                    {{"id", "m"}, {"type", "mail"}}})}}},
            {"GET /mail/templates/route/content",
             {{"body", R"({"field": "LANGUAGE", "mappings": {"de": "t3"}, "default": "t1"})"}}},
            {"GET /mail/templates/t4/placeholders", {{"body", {{"placeholders", {{"p1", "x"}, {"p2", "y"}}}}}}},
            {"POST /mail/mailapi/v3.1/preview", {{"body", "<html>preview</html>"}}},
            {"GET /mail/api/templates/a.b", {{"body", {{"id", "a.b"}, {"type", "docx"}}}}},
            {"POST /docx/template", {{"body", "stored"}}},
        };
        // Started before the settings are written, because stubUrl goes into both addresses.
        StartStub(routes);
        // This address ends in a slash and the merge address does not, yet requests are expected
        // at /mail/templates and /docx/templates alike, without a doubled slash.
        ConfigureMail(stubUrl + "/mail/");
        System().SetField("SYS_DOCXAPI_BASEURL", stubUrl + "/docx");
        System().SetField("SYS_DOCXAPI_USERNAME", "merger");
        System().SetField("SYS_DOCX_OUTPUTPATH", (root / "out").string());
        secrets["SYS_DOCXAPI_PASSWORD"] = "docx-secret";
        TMailTemplate::Reloadconfig();
        // A template file without entries, so that the templates found in these tests come from
        // the descriptions.
        WriteFile(inst / "templates/mailtemplates.xml", "<mailtemplates/>");
    }

    // Gives the first request with this method and path, or null. The pointer leads into the
    // caller's vector, so it is valid only until that vector is assigned again or destroyed.
    const json* Find(const std::vector<json>& requests, const std::string& method, const std::string& path)
    {
        for (const json& r : requests)
            if (r["method"] == method && r["path"] == path)
                return &r;
        return nullptr;
    }

    // Searches the debug lines gathered so far for either password in plain text, so it belongs
    // after the requests of a test.
    void ExpectNoSecretLogged()
    {
        for (const std::string& l : debug) {
            EXPECT_EQ(l.find("mail-secret"), std::string::npos) << l;
            EXPECT_EQ(l.find("docx-secret"), std::string::npos) << l;
        }
    }
};

TEST_F(MailOnlineTest, DescriptionsAreReadFromTheirJSON)
{
    std::vector<TAPITemplateInfo> mail = TMailTemplate::GetAPITemplatesForMail();
    // The listing has eight elements, seven of them objects; the 7 at the end falls away without
    // spoiling the rest.
    ASSERT_EQ(mail.size(), 7u) << "an element that is no object is skipped";
    const TAPITemplateInfo& t1 = mail[0];
    EXPECT_EQ(t1.Id, "t1");
    EXPECT_EQ(t1.Subject, "Hi");
    EXPECT_EQ(t1.Size, 12);
    EXPECT_EQ(t1.LastModified, 0) << "a member of another type reads as absent";
    EXPECT_TRUE(t1.IsBinary);
    EXPECT_EQ(t1.Description, "");
    ASSERT_TRUE(t1.PlaceholderMappings);
    // Entries from placeholders come first, those from variables after them. An object gives its
    // fieldname, and one without a fieldname, such as "self", maps to its own name.
    EXPECT_EQ(*t1.PlaceholderMappings,
              (std::vector<std::string>{"first=FIRSTNAME", "code=TICKET_CODE", "self=self", "extra=NAME"}));
    EXPECT_EQ(t1.Placeholders, std::vector<std::string>{"extra"});
    ASSERT_EQ(t1.ImagePlaceholders.size(), 3u);
    EXPECT_EQ(t1.ImagePlaceholders[0].Source, aisBackend);
    EXPECT_EQ(t1.ImagePlaceholders[0].BackendPath, "logo.png");
    // "BARCODE" and "Generated" are recognised in spite of their case. The height "tall" is no
    // number and reads as 0, while width and margin beside it keep their values.
    const TAPIImageInfo& qr = t1.ImagePlaceholders[1];
    EXPECT_EQ(qr.ImageType, aitBarcode);
    EXPECT_EQ(qr.Source, aisGenerated);
    EXPECT_EQ(qr.BarcodeData, "{{guestid}}");
    EXPECT_EQ(qr.Width, 200u);
    EXPECT_EQ(qr.Height, 0u);
    EXPECT_EQ(qr.Margin, 4u);
    // A plain string in place of an object is taken as the field name, with the image type left at
    // its default.
    EXPECT_EQ(t1.ImagePlaceholders[2].Fieldname, "FIELDX");
    EXPECT_EQ(t1.ImagePlaceholders[2].ImageType, aitImage);
    // The 3 in the list is dropped and the address field beside it kept.
    EXPECT_EQ(t1.ToFields, std::vector<std::string>{"EMAIL"});
    EXPECT_EQ(t1.ToNameField, "FIRSTNAME");
    // A string where a list belongs gives an empty list, not a list of one.
    EXPECT_TRUE(t1.CcFixed.empty());
    EXPECT_EQ(t1.BccFixed, std::vector<std::string>{"b@x.org"});
    EXPECT_EQ(t1.SendConditions.Mode, "any");
    EXPECT_EQ(mail[1].TemplateType, "mail") << "only \"docx\" exactly stays docx";
    EXPECT_TRUE(mail[2].IsRoutingTemplate());

    std::vector<TAPITemplateInfo> docx = TMailTemplate::GetAPITemplatesForDocx();
    ASSERT_EQ(docx.size(), 1u) << "the merge service's mail template is not a DOCX template";
    EXPECT_EQ(docx[0].GetOutputType(), totDocx);
    // Seven from the mail service and one from the merge service.
    EXPECT_EQ(TMailTemplate::GetAllAPITemplates().size(), 8u);

    // Each listing went to its own service with its own account.
    std::vector<json> requests = Requests();
    const json* m = Find(requests, "GET", "/mail/templates");
    const json* d = Find(requests, "GET", "/docx/templates");
    // Both pointers are tested before they are followed below.
    ASSERT_TRUE(m && d);
    EXPECT_EQ((*m)["headers"]["authorization"], BasicAuth("mailapi", "mail-secret"));
    EXPECT_EQ((*d)["headers"]["authorization"], BasicAuth("merger", "docx-secret"));
    ExpectNoSecretLogged();
}

// Follows descriptions into stored templates, looked up under id, underscore and type, and then
// resolves a routing template for two guests with different languages.
TEST_F(MailOnlineTest, TemplatesAreMadeFromDescriptionsAndStoredUnderIdAndType)
{
    TMailTemplate* t1 = TMailTemplate::GetTemplate("t1_mail");
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->EChannel(), mcQVDBMailJet);
    EXPECT_EQ(t1->FTemplateName, "t1");
    EXPECT_TRUE(t1->FTemplatelanguage);
    EXPECT_EQ(t1->FSubject, "Hi");
    EXPECT_EQ(t1->FToFields, std::vector<std::string>{"EMAIL"});
    EXPECT_EQ(t1->FCcFields, std::vector<std::string>{"CO_EMAIL"});
    EXPECT_EQ(t1->FSendConditions.Conditions.size(), 1u);
    // The image placeholders are added behind the other mappings. "logo" and "qr" name no field
    // and map to themselves, "plain" maps to FIELDX.
    EXPECT_EQ(*t1->FMappedValues, (std::vector<std::string>{"first=FIRSTNAME", "code=TICKET_CODE", "self=self",
                                                            "extra=NAME", "logo=logo", "qr=qr", "plain=FIELDX"}));
    ASSERT_EQ(t1->FTemplateImages.size(), 3u);
    EXPECT_EQ(t1->FTemplateImages[0]->filename, "logo.png");
    EXPECT_EQ(t1->FTemplateImages[1]->typ, titBarcode) << "a barcode without type is a QR code";
    // The barcode text of the "qr" image becomes the barcode template of the whole mail.
    ASSERT_TRUE(t1->FBarcodeDataTemplate);
    EXPECT_EQ(t1->FBarcodeDataTemplate->Source(), "{{guestid}}");

    EXPECT_NE(TMailTemplate::GetTemplate("t2_mail"), nullptr) << "\"DOCX\" is stored as a mail template";
    EXPECT_EQ(TMailTemplate::GetTemplate("t2_mail")->EChannel(), mcQVDBMailJet);
    // An array of names maps each name to itself.
    EXPECT_EQ(*TMailTemplate::GetTemplate("t3_mail")->FMappedValues, (std::vector<std::string>{"a=a", "b=b"}));
    EXPECT_EQ(*TMailTemplate::GetTemplate("t4_mail")->FMappedValues, (std::vector<std::string>{"p1=p1", "p2=p2"}))
        << "placeholders fetched when the description has none";
    EXPECT_EQ(TMailTemplate::GetTemplate("letter_docx")->EChannel(), mcDocxMerge);
    // The merge service listed "m" with type mail, so it is not stored at all.
    EXPECT_EQ(TMailTemplate::GetTemplate("m_mail"), nullptr);

    TMailTemplate* route = TMailTemplate::GetTemplate("route_json");
    ASSERT_NE(route, nullptr);
    EXPECT_TRUE(route->IsRoutingTemplate());
    TQV_Guest* de = Event().NewGuest("Ann", "Lee");
    // Upper case on purpose: the routing content has the key "de", so the match must ignore case.
    de->FGuestData->SetField("LANGUAGE", "DE");
    TQV_Guest* other = Event().NewGuest("Bo", "Lee");
    // LANGUAGE DE leads to t3. The second guest is given no language and gets the default, t1. The
    // caller passes the bare id, without a type.
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("route", de), TMailTemplate::GetTemplate("t3_mail"));
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("route", other), TMailTemplate::GetTemplate("t1_mail"));
    // A routing description whose content cannot be fetched is no routing template.
    EXPECT_FALSE(TMailTemplate::GetTemplate("route2_json")->IsRoutingTemplate());
    // Without usable routing the id itself is looked up as a mail template, which is why the
    // listing has route2 under both types.
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("route2", de), TMailTemplate::GetTemplate("route2_mail"));

    std::vector<json> requests = Requests();
    const json* content = Find(requests, "GET", "/mail/templates/route/content");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ((*content)["query"]["type"], json::array({"json"}));
    ExpectNoSecretLogged();
}

TEST_F(MailOnlineTest, OptionListsShowIdTypeAndName)
{
    // The text before the equals sign is id, dot and type, with the type as it was read: t2 shows
    // mail although its listing says DOCX. An empty, absent or numeric name is replaced by the id.
    EXPECT_EQ(TMailTemplate::GetMailTemplateOptionList(),
              (std::vector<std::string>{"t1.mail=Welcome", "t2.mail=Upper-case type", "route.json=route",
                                        "route2.json=route2", "route2.mail=route2", "t3.mail=t3", "t4.mail=t4"}));
    EXPECT_EQ(TMailTemplate::GetDocxTemplateOptionList(), std::vector<std::string>{"letter.docx=Letter"});
}

// An option value such as "a.b.docx" has to be split at its last dot, since ids may contain dots.
// The id then goes into the address as a single path segment.
TEST_F(MailOnlineTest, SingleDescriptionsSplitAtTheLastDotAndEncodeIds)
{
    TAPITemplateInfo info = TMailTemplate::GetTemplateInfoById("a.b.docx");
    EXPECT_EQ(info.Id, "a.b");
    EXPECT_EQ(info.TemplateType, "docx");
    auto t = TMailTemplate::GetTemplateById("a.b.docx");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->EChannel(), mcDocxMerge);

    // The id holds a blank, slashes, a question mark, an ampersand and a hash. Unencoded they
    // would change the path or start a query; the expected path below shows them as percent codes.
    EXPECT_EQ(TMailTemplate::GetTemplateById("x y/../z?q=1&r#.mail"), nullptr) << "unknown: no template";
    // "Docx" selects the merge service regardless of case, yet the query further down carries the
    // type as the caller wrote it.
    EXPECT_TRUE(TMailTemplate::FetchTemplatePlaceholders("x/y", "Docx").empty());
    std::vector<json> requests = Requests();
    EXPECT_NE(Find(requests, "GET", "/mail/api/templates/x%20y%2F..%2Fz%3Fq%3D1%26r%23"), nullptr);
    const json* ph = Find(requests, "GET", "/docx/templates/x%2Fy/placeholders");
    ASSERT_NE(ph, nullptr) << "placeholders of a DOCX template come from the merge service";
    EXPECT_EQ((*ph)["query"]["type"], json::array({"Docx"}));
}

// Covers both ways to a preview: the static call with variables handed in, and the one for a
// guest, which fills them from the guest's record and shows the result.
TEST_F(MailOnlineTest, PreviewsPostTheTemplateAndItsVariables)
{
    json vars = {{"first", "Zoë"}};
    EXPECT_EQ(TMailTemplate::PreviewTemplateFromAPI("t1", &vars), "<html>preview</html>");
    std::vector<json> requests = Requests();
    const json* p = Find(requests, "POST", "/mail/mailapi/v3.1/preview");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((*p)["query"]["type"], json::array({"html"}));
    // Parsed before comparing, so that spacing and the escaping of the ë in the body make no
    // difference.
    EXPECT_EQ(json::parse((*p)["body"].get<std::string>()),
              json::parse(R"({"Messages":[{"QVDBTemplateID":"t1","TemplateLanguage":true,"Variables":{"first":"Zoë"}}]})"));
    EXPECT_EQ((*p)["headers"]["authorization"], BasicAuth("mailapi", "mail-secret"));

    TMailTemplate* t1 = TMailTemplate::GetTemplate("t1_mail");
    TQV_Guest* g = Event().NewGuest("Ann", "Lee");
    // Without this, Find would return the request of the first preview. Its pointer p is not used
    // again after requests is reassigned.
    ClearRequests();
    t1->PreviewMailFromAPI(g);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "MAIL_PREVIEW|Mail Preview|<html>preview</html>");
    requests = Requests();
    const json* guestPreview = Find(requests, "POST", "/mail/mailapi/v3.1/preview");
    ASSERT_NE(guestPreview, nullptr);
    json body = json::parse((*guestPreview)["body"].get<std::string>());
    EXPECT_EQ(body["Messages"][0]["QVDBTemplateID"], "t1");
    EXPECT_EQ(body["Messages"][0]["Variables"]["FIRSTNAME"], "Ann");
    // Null variables are allowed and still give a preview.
    EXPECT_EQ(TMailTemplate::PreviewTemplateFromAPI("t1", nullptr).empty(), false);

    // With no routes left the preview request fails, which must end in a prompt.
    SetRoutes({});
    t1->PreviewMailFromAPI(g);
    EXPECT_EQ(prompts, std::vector<std::string>{"MAIL_PREVIEW_FAILED"});
    TMailTemplate none;
    EXPECT_EQ(none.GetPreviewHtmlFromAPI(g), "") << "no template name, no request";
}

// The upload has to choose address and account for itself. Another service is asked first, so
// anything left over from that request would show in the recorded headers.
TEST_F(MailOnlineTest, UploadGoesToTheMergeServiceWithItsOwnAccount)
{
    const auto file = root / "letter.docx";
    WriteFile(file, "PK-DOCX-BYTES");
    TMailTemplate t;
    TMailTemplate::GetAPITemplatesForMail(); // the mail service was the last one asked
    ClearRequests();
    t.UploadDocxTemplate(file.string());
    EXPECT_EQ(messages, std::vector<std::string>{"Upload successful!"});
    std::vector<json> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const json& up = requests[0];
    EXPECT_EQ(up["path"], "/docx/template");
    EXPECT_EQ(up["headers"]["authorization"], BasicAuth("merger", "docx-secret"));
    // Searched for and not compared whole, because the header also carries a boundary.
    EXPECT_NE(up["headers"]["content-type"].get<std::string>().find("multipart/form-data"), std::string::npos);
    const std::string body = up["body"];
    EXPECT_NE(body.find("name=\"file\""), std::string::npos);
    EXPECT_NE(body.find("application/vnd.openxmlformats-officedocument.wordprocessingml.document"), std::string::npos);
    EXPECT_NE(body.find("PK-DOCX-BYTES"), std::string::npos);

    // The body is empty, so the text shown to the user has to come from the reason phrase.
    SetRoutes({{"POST /docx/template", {{"status", 500}, {"reason", "Storage Full"}, {"body", ""}}}});
    t.UploadDocxTemplate(file.string());
    EXPECT_EQ(messages.back(), "Upload failed: Storage Full");
}

// Goes through a wrong JSON shape, an error status, a service that does not answer and empty
// addresses. Callers get empty results in all four situations and no exception.
TEST_F(MailOnlineTest, FailuresGiveEmptyResultsAndNoRequestGoesToAnEmptyAddress)
{
    SetRoutes({{"GET /mail/templates", {{"body", json::object()}}}});
    EXPECT_TRUE(TMailTemplate::GetAPITemplatesForMail().empty()) << "an object where a list belongs";
    SetRoutes({{"GET /mail/templates", {{"status", 500}, {"body", "oops"}}}});
    EXPECT_TRUE(TMailTemplate::GetAPITemplatesForMail().empty());
    EXPECT_TRUE(TMailTemplate::FetchTemplateContent("t1", "json").empty());
    // An empty Id is how a caller recognises that no description was found.
    EXPECT_TRUE(TMailTemplate::GetTemplateInfoById("t1").Id.empty());

    // From here on the connection itself fails, so there is no status to look at, and the failure
    // must also leave a line in the log.
    StopStub();
    EXPECT_TRUE(TMailTemplate::GetAllAPITemplates().empty());
    EXPECT_TRUE(TMailTemplate::PreviewTemplateFromAPI("t1", nullptr).empty());
    bool logged = false;
    for (const std::string& l : debug)
        logged = logged || l.rfind("FetchAPITemplates error: ", 0) == 0;
    EXPECT_TRUE(logged);

    ClearRequests();
    // A blank address counts as empty, just like the empty merge address below it.
    System().SetField("SYS_MAILAPI_BASEURL", " ");
    System().SetField("SYS_DOCXAPI_BASEURL", "");
    TMailTemplate::Reloadconfig();
    StartStub({});
    EXPECT_TRUE(TMailTemplate::GetAllAPITemplates().empty());
    EXPECT_TRUE(TMailTemplate::FetchTemplatePlaceholders("t1", "mail").empty());
    EXPECT_TRUE(Requests().empty());
    ExpectNoSecretLogged();
}

} // namespace
