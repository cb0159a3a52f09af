// Rendering a template for a guest: the context entries of each rendering, Mustache
// rules, QR pictures decoded by zbarimg, pictures read once and only by plain name, the
// web-service messages and merge documents member by member, and settings failures.

#include "online/tests/support/mailfixture.h"

#include "core/odata.h"
#include "model/seats.h"
#include "model/tables.h"
#include "online/mailmessages.h"
#include "recordingcanvas.h"

#include <png.h>

#include <cstdio>

using namespace qv;
using namespace qv::Testing;
using json = nlohmann::ordered_json;

namespace {

// A decoded picture in grey. The rows follow each other without padding, so pixel (x, y) is at y *
// width + x. Width and height of 0 mean that the bytes could not be decoded.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> gray; // one byte a pixel
};

// Decodes with the simplified interface of libpng. Both failures give an empty Picture, which the
// size checks of the caller then report.
Picture ReadPNG(const std::string& bytes)
{
    Picture p;
    png_image img{};
    // libpng wants the version filled in and the rest of the structure zeroed before reading
    // begins.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
        return p;
    // Set between the two read calls, this makes libpng convert whatever the file holds to 8-bit
    // grey. PNG_IMAGE_SIZE below depends on it, so the buffer is sized afterwards.
    img.format = PNG_FORMAT_GRAY;
    p.width = int(img.width);
    p.height = int(img.height);
    p.gray.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, p.gray.data(), 0, nullptr))
        p = Picture();
    return p;
}

// Returns what the command writes to standard output. A command that cannot be started gives an
// empty text, and the exit status is not passed on.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    char buf[512];
    // f is tested first because popen returns null on failure. fgets stops at a newline or a full
    // buffer, so longer lines arrive in pieces and are joined here.
    while (f && std::fgets(buf, sizeof buf, f))
        out += buf;
    if (f)
        ::pclose(f);
    return out;
}

// Adds a recording graphics factory, a table for seated guests and a real barcode reader, so that
// a rendered picture is checked by what it decodes to and not by its bytes.
class MailRenderTest : public MailFixture {
protected:
    void SetUp() override
    {
        MailFixture::SetUp();
        factory = std::make_shared<TRecordingFactory>();
        SetGraphicsFactory(factory);
    }
    void TearDown() override
    {
        // The table goes first, while the rest of the fixture and the graphics factory still
        // exist. The factory is withdrawn last.
        table.reset();
        MailFixture::TearDown();
        SetGraphicsFactory(nullptr);
    }

    // A guest with a name, company and address; seated at table "T7", seat 12, in the
    // seating area "Balcony" when asked.
    TQV_Guest* NewGuest(bool seated, const std::string& first = "Zoë")
    {
        TQV_Guest* g = Event().NewGuest(first, "Lee");
        g->FGuestData->SetField("NAME", first + " Lee");
        // The blanks around the address are deliberate: the message tests expect it trimmed.
        g->FGuestData->SetField("EMAIL", " zoe@example.org ");
        g->FGuestData->SetField("CO_EMAIL", "co@example.org");
        g->FGuestData->SetField("COMPANY", "ACME");
        g->FGuestData->SetField("STREET", "Main St 1");
        g->FGuestData->SetField("STREET2", "Floor 2");
        // Holds the characters HTML escaping changes, for the comparison of double and triple
        // braces.
        g->FGuestData->SetField("NOTE", "<b>\"bold\" & co</b>");
        if (seated) {
            // Built for the first seated guest and shared by later ones in the same test.
            if (!table) {
                table = std::make_unique<TQV_Table>(TQVRect::Create(0, 0, 600, 60));
                table->FLabel = "T7";
                table->FMetaData = std::make_unique<TGenericDataSet>();
                table->FMetaData->SetField("TABLE_SEATINGAREA", "Balcony");
            }
            // The place is worked out from the seats already there: the first seat starts at x 0,
            // the second at 60.
            TQV_Seat* seat = NewChild<TQV_Seat>(table.get(), TQVRect::Create(int32_t(table->FSeats.size()) * 60, 0, 60, 60),
                                                soTopOfTable, slpOnTop, false);
            // The new seat is already among FSeats here, so the first one gets 11 + 1 = 12, the
            // number the tests expect, and the next one 13.
            seat->FSeatID = std::to_string(11 + table->FSeats.size());
            g->SetSeat(seat);
        }
        return g;
    }

    // An SMTP template from its texts, stored under name.
    TMailTemplate* Template(const std::string& html, const std::string& plain = {}, const std::string& subject = {},
                            const std::string& barcode = {}, const std::string& name = "t")
    {
        auto t = std::make_unique<TMailTemplate>();
        t->SetTemplates(html, plain, subject, barcode);
        // Taken before the move, which leaves t empty. The template store owns the object from
        // then on, so a test must not delete it.
        TMailTemplate* p = t.get();
        TMailTemplate::Addtemplate(name, std::move(t));
        return p;
    }

    // For tests that look at the HTML alone. Exceptions from Render pass through, which the error
    // tests rely on.
    std::string RenderHtml(TMailTemplate* t, TQV_Guest* g)
    {
        std::string html, plain, subject, barcode;
        std::vector<TImageRec*> images;
        t->Render(g, html, plain, subject, barcode, images);
        return html;
    }

    // Writes the picture to a file and has zbarimg read it. The raw option leaves out the symbol
    // type in front of the text. The path stands in single quotes in a shell command, so name must
    // not contain one.
    std::string Decode(const std::string& png, const std::string& name)
    {
        const auto path = root / (name + ".png");
        WriteFile(path, png);
        std::string text = RunCommand("zbarimg --raw -q '" + path.string() + "'");
        // The tool ends its output with a newline that is not part of the code. One is removed, so
        // a text that ends in a newline itself would keep its own.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    std::shared_ptr<TRecordingFactory> factory;
    std::unique_ptr<TQV_Table> table;
};

TEST_F(MailRenderTest, EachRenderingBuildsItsContextInOrder)
{
    TQV_Guest* seated = NewGuest(true);
    TQV_Guest* loose = NewGuest(false);
    const std::string guestid = GUIDToRESTString(seated->GetGUID());
    const std::string seatid = GUIDToRESTString(seated->GetSeat()->GetUniqueID());
    const std::string eventid = GUIDToRESTString(Event().GetEGUID());

    // The barcode text is a template too and is rendered with the same entries before
    // {{barcodedata}} is filled in.
    TMailTemplate* t = Template("{{guestid}}|{{seatid}}|{{eventid}}|{{tableid}}|{{seatnumber}}|{{seatingarea}}|"
                                "{{ticket_mailtimestamp}}|{{barcodedata}}|{{streets}}",
                                {}, {}, "B:{{guestid}}:{{tableid}}");
    // Seating area, mail time and streets come out empty here although the guest has a company and
    // sits in "Balcony". The merge document further down does carry seating area and streets.
    EXPECT_EQ(RenderHtml(t, seated), guestid + "|" + seatid + "|" + eventid + "|T7|12|||B:" + guestid + ":T7|");
    // Without a seat the seat entries are empty, not an error, and the barcode text ends right
    // after its second colon.
    EXPECT_EQ(RenderHtml(t, loose), GUIDToRESTString(loose->GetGUID()) + "||" + eventid + "|||||B:" +
                                        GUIDToRESTString(loose->GetGUID()) + ":|");

    // The merge document with every context entry shows the order of the entries.
    System().SetField("SYS_DOCXAPI_BASEURL", "http://merge.invalid");
    System().SetField("SYS_DOCX_OUTPUTPATH", "/tmp");
    TMailTemplate::Reloadconfig();
    // Asks for the context entries among the variables of the message, not just for the mapped
    // names.
    t->FAddContextVars = true;
    t->AddMapping("who", "firstname");
    json vars = t->RenderDocxMergeMessage(seated)->Json()["Variables"];
    std::vector<std::string> names;
    for (const auto& [k, v] : vars.items())
        names.push_back(k);
    // The guest's own fields come first and their number depends on the record, so just the last
    // nine names are compared. The mapped name "who" closes the list.
    const std::vector<std::string> tail(names.end() - 9, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"guestid", "eventid", "streets", "seatid", "tableid", "seatnumber",
                                              "seatingarea", "barcodedata", "who"}));
    // Company and both street lines, joined with CR LF.
    EXPECT_EQ(vars["streets"], "ACME\r\nMain St 1\r\nFloor 2");
    EXPECT_EQ(vars["seatingarea"], "Balcony");
    EXPECT_EQ(vars["firstname"], "Zoë") << "guest fields under their lower-case names";
    EXPECT_EQ(vars["who"], "Zoë");
}

TEST_F(MailRenderTest, NamesIgnoreCaseAndAGuestFieldWinsOverAComputedEntry)
{
    TQV_Guest* g = NewGuest(false);
    // Named like a computed entry: the rendering must show this value and not the identifier of
    // the guest.
    g->FGuestData->SetField("GUESTID", "from-the-record");
    g->FGuestData->SetField("EMPTY", "");
    g->FGuestData->SetField("VIP", "yes");
    // Double braces escape for HTML, triple braces do not. An empty field counts as false, so its
    // section is left out and the inverted one appears; inside {{#vip}} the dot stands for the
    // field's own value.
    TMailTemplate* t = Template("{{firstname}}/{{FirstName}}/{{FIRSTNAME}} {{guestid}} {{note}} {{{note}}} "
                                "[{{#empty}}e{{/empty}}{{^empty}}not e{{/empty}}][{{#vip}}V:{{.}}{{/vip}}]");
    EXPECT_EQ(RenderHtml(t, g), "Zoë/Zoë/Zoë from-the-record &lt;b&gt;&quot;bold&quot; &amp; co&lt;/b&gt; "
                                "<b>\"bold\" & co</b> [not e][V:yes]");
}

TEST_F(MailRenderTest, QRPicturesAre305PixelsWithAWhiteBorderAndDecodeToTheirText)
{
    // Names that fit Latin-1 too: a reader must not take their bytes for another character set.
    const std::string texts[] = {"https://example.org/t?g=1&s=2", "Zoë Łódź 東京", "François", "Bär"};
    int n = 0;
    for (const std::string& text : texts) {
        const std::string png = MakeQRCodeImage(text);
        Picture p = ReadPNG(png);
        // A fatal check, because the loops below index the pixels on the assumption of 305 by 305.
        ASSERT_EQ(p.width, 305);
        ASSERT_EQ(p.height, 305);
        bool borderWhite = true, inkInside = false;
        for (int y = 0; y < 305; ++y)
            for (int x = 0; x < 305; ++x) {
                // 20 pixels on each side: with a width of 305 the inner part runs from 20 to 284.
                const bool border = x < 20 || y < 20 || x >= 285 || y >= 285;
                const uint8_t v = p.gray[size_t(y) * 305 + size_t(x)];
                if (border && v != 255)
                    borderWhite = false;
                // A blank picture would pass the border check, so at least one fully black pixel
                // is required inside.
                if (!border && v == 0)
                    inkInside = true;
            }
        EXPECT_TRUE(borderWhite) << text;
        EXPECT_TRUE(inkInside) << text;
        EXPECT_EQ(Decode(png, "qr" + std::to_string(n++)), text);
    }
    // 3000 + 2 + 1000 = 4002 bytes in UTF-8, more than the 2953 bytes the largest QR code can
    // take. This has to raise an error and not give a shortened code.
    EXPECT_THROW(MakeQRCodeImage(std::string(3000, 'x') + "é" + std::string(1000, 'y')), EMailRenderError);
}

// Renders one template for two guests and tells the two sorts of picture apart: a file is read
// once and kept, a barcode is drawn anew for each guest.
TEST_F(MailRenderTest, BarcodeImagesChangePerGuestAndPicturesAreReadOnce)
{
    WriteFile(inst / "images/mail/logo.png", "PNGBYTES");
    // The entry is named after the image without its extension, so logo.png gives logo_imgdata.
    // Triple braces keep the data address from being escaped.
    TMailTemplate* t = Template("<img src=\"{{{logo_imgdata}}}\"><img src=\"{{{ticket_imgdata}}}\">", {}, {},
                                "{{guestid}}|{{firstname}}");
    t->AddImage("logo.png", "logo.png", "", false);
    // No file called "ignored" exists; for a barcode the picture is drawn and that name is not
    // opened.
    t->AddImage("ticket.png", "ignored", "qrcode", true);
    TQV_Guest* a = NewGuest(false, "Ann");
    TQV_Guest* b = NewGuest(false, "Ærø");

    std::string html, plain, subject, barcode;
    std::vector<TImageRec*> images;
    t->Render(a, html, plain, subject, barcode, images);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0], t->FTemplateImages[0].get()) << "the template's own records are handed out";
    EXPECT_EQ(barcode, GUIDToRESTString(a->GetGUID()) + "|Ann");
    EXPECT_NE(html.find("<img src=\"data:image/png;base64," + MimeBase64("PNGBYTES") + "\">"), std::string::npos);
    // Decoded before the second rendering, which puts the code of the other guest into the same
    // record.
    EXPECT_EQ(Decode(*images[1]->stream, "guest-a"), barcode);

    // With the file gone, the second rendering can succeed only from the bytes the template has
    // kept.
    std::filesystem::remove(inst / "images/mail/logo.png");
    t->Render(b, html, plain, subject, barcode, images);
    EXPECT_EQ(*images[0]->stream, "PNGBYTES") << "the picture stays with the template";
    EXPECT_EQ(Decode(*images[1]->stream, "guest-b"), GUIDToRESTString(b->GetGUID()) + "|Ærø");
}

TEST_F(MailRenderTest, PicturesLoadOnlyByPlainNameFromTheMailFolder)
{
    // Lies one folder above the mail pictures, so a name that reached it would load real content
    // and the expected exception would be missing.
    WriteFile(inst / "images/secret.png", "SECRET");
    WriteFile(inst / "images/mail/ok.png", "OK");
    for (const std::string& name : std::vector<std::string>{"../secret.png", (inst / "images/secret.png").string(), "sub/ok.png",
                                   "..\\secret.png", "missing.png"}) {
        // Each name gets a template of its own, since a failed load leaves its mark on the image
        // record.
        TMailTemplate* t = Template("[{{{pic_imgdata}}}]", {}, {}, {}, "p-" + name);
        t->AddImage("pic.png", name, "", false);
        std::string html, plain, subject, barcode;
        std::vector<TImageRec*> images;
        EXPECT_THROW(t->Render(NewGuest(false), html, plain, subject, barcode, images), EMailFileError) << name;
        // The record keeps its empty stream: later renderings name the file instead.
        EXPECT_EQ(RenderHtml(t, NewGuest(false)), "[" + name + "]");
    }
}

// Template texts can be wrong in several ways, and callers should see one type of error for all of
// them, with a separate type for a missing guest.
TEST_F(MailRenderTest, BrokenTextsGiveARenderErrorForTheGuest)
{
    TQV_Guest* g = NewGuest(false);
    std::string nested;
    // A hundred sections opened inside each other and none closed.
    for (int i = 0; i < 100; ++i)
        nested += "{{#a}}";
    TMailTemplate* t = Template(nested);
    EXPECT_THROW(RenderHtml(t, g), EMailRenderError);
    EXPECT_THROW(RenderHtml(Template("{{#open}}", {}, {}, {}, "unclosed"), g), EMailRenderError);
    // The text itself is in order; it is the QR picture that cannot hold 5000 characters. The
    // image added below is therefore needed to bring the error about.
    TMailTemplate* tooLong = Template("{{{barcodedata}}}", {}, {}, std::string(5000, 'Z'), "long");
    tooLong->AddImage("qr.png", "", "qrcode", false);
    EXPECT_THROW(RenderHtml(tooLong, g), EMailRenderError);
    // t is the broken template from above, yet the other type of error comes out: the guest is
    // checked before the text is rendered.
    EXPECT_THROW(RenderHtml(t, nullptr), EMailInvalidType);
}

// Checks the message member by member: first the normal mailing, then the same template and guest
// in test mode.
TEST_F(MailRenderTest, MailJetMessageCarriesSettingsRecipientsImagesAndVariables)
{
    ConfigureMail();
    System().SetField("SYS_MAIL_CCRECEIVER", "cc@office.org");
    System().SetField("SYS_MAIL_BCCRECEIVER", "bcc@office.org");
    TMailTemplate::Reloadconfig();
    WriteFile(inst / "images/mail/logo.png", "LOGO");
    TMailTemplate* t = Template("", "", "Hi {{{firstname}}}", "{{guestid}}");
    t->FChannel = mcMailJet;
    t->FTemplateID = 77;
    // The last argument is the attach flag, set here and not for the code below. Both images are
    // inlined, but just this one is attached as well.
    t->AddImage("logo.png", "logo.png", "", true);
    t->AddImage("qr.png", "", "qrcode", false);
    t->AddMapping("First", "firstname");
    t->AddMapping("Missing", "nosuchentry");
    t->AddMapping("Warn", "warntext");
    TQV_Guest* g = NewGuest(true);

    json m = t->RenderMailJetMessage(g)->Json();
    std::vector<std::string> members;
    for (const auto& [k, v] : m.items())
        members.push_back(k);
    // The order of the members is part of the expectation; ordered_json keeps them as they were
    // inserted.
    EXPECT_EQ(members, (std::vector<std::string>{"Subject", "From", "To", "Cc", "Bcc", "ReplyTo", "TemplateID",
                                                 "ContextId", "InlinedAttachments", "Attachments", "Variables"}));
    EXPECT_EQ(m["Subject"], "Hi Zoë");
    EXPECT_EQ(m["From"], json({{"Email", "office@example.org"}, {"Name", "Office"}}));
    EXPECT_EQ(m["To"], json::array({{{"Email", "zoe@example.org"}, {"Name", "Zoë Lee"}}}));
    // The configured copy comes first, then the address from CO_EMAIL.
    EXPECT_EQ(m["Cc"], json::array({{{"Email", "cc@office.org"}}, {{"Email", "co@example.org"}}}));
    EXPECT_EQ(m["Bcc"], json::array({{{"Email", "bcc@office.org"}}}));
    EXPECT_EQ(m["ReplyTo"], json({{"Email", "reply@example.org"}}));
    EXPECT_EQ(m["TemplateID"], 77);
    EXPECT_EQ(m["ContextId"], GUIDToRESTString(g->GetGUID()));
    ASSERT_EQ(m["InlinedAttachments"].size(), 2u);
    EXPECT_EQ(m["InlinedAttachments"][0],
              json({{"Filename", "logo.png"}, {"ContentType", "image/png"}, {"Base64Content", MimeBase64("LOGO")},
                    {"ContentID", "logo.png"}}));
    EXPECT_EQ(m["InlinedAttachments"][1]["Filename"], "qr.png");
    EXPECT_EQ(m["Attachments"].size(), 1u) << "only images with the attach flag";
    EXPECT_EQ(m["Variables"]["First"], "Zoë");
    EXPECT_EQ(m["Variables"]["Missing"], "") << "a missing entry gives an empty variable";
    // The text is handed over with its placeholder still in it; the value of a variable is not
    // rendered again.
    EXPECT_EQ(m["Variables"]["Warn"], "Attention: Your originally assigned seat has changed since your last booking "
                                      "confirmation received on {{ticket_mailtimestamp}}.");

    // Test mode: the test receiver only; the co-guest's address stays out, the
    // configured copies stay.
    System().SetField("SYS_MAIL_TESTRECEIVER", "test@office.org");
    TMailTemplate::Reloadconfig();
    json tm = t->RenderMailJetMessage(g)->Json();
    // Only the address is replaced. The name remains that of the guest, so a tester sees whose
    // letter it is.
    EXPECT_EQ(tm["To"], json::array({{{"Email", "test@office.org"}, {"Name", "Zoë Lee"}}}));
    EXPECT_EQ(tm["Cc"], json::array({{{"Email", "cc@office.org"}}}));
    EXPECT_EQ(tm["Bcc"], json::array({{{"Email", "bcc@office.org"}}}));
    // Searches the whole message, so that the addresses cannot turn up in some other member
    // either.
    EXPECT_EQ(tm.dump().find("zoe@example.org"), std::string::npos);
    EXPECT_EQ(tm.dump().find("co@example.org"), std::string::npos);
}

TEST_F(MailRenderTest, SettingsFailuresAreShownAndGiveNoMessage)
{
    // ConfigureMail is not called in this test, so neither service has its settings. Both render
    // calls then return null after a prompt, and a caller has to test for that.
    TMailTemplate* t = Template("", "", "s");
    EXPECT_EQ(t->RenderMailJetMessage(NewGuest(false)), nullptr);
    ASSERT_EQ(prompts.size(), 1u);
    // Only the beginning is compared, so further complaints may follow; the merge prompt below is
    // compared whole.
    EXPECT_EQ(prompts[0].rfind("MAIL_CONFIG_ERROR: The SMTP server is not configured\r\n", 0), 0u) << prompts[0];
    EXPECT_EQ(t->RenderDocxMergeMessage(NewGuest(false)), nullptr);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1], "DOCX_CONFIG_ERROR: The DocxMerge API URL is not configured\r\n");
}

// Renders one template three ways: in test mode, as a preview and live. The boolean argument asks
// for the preview, which uses the guest's real recipients even while a test receiver is set.
TEST_F(MailRenderTest, QVDBMessageRecipientsFollowFieldsTestModeAndPreview)
{
    ConfigureMail();
    System().SetField("SYS_MAIL_BCCRECEIVER", "bcc@office.org");
    System().SetField("SYS_MAIL_TESTRECEIVER", "test@office.org");
    TMailTemplate::Reloadconfig();
    TMailTemplate t;
    t.FChannel = mcQVDBMailJet;
    t.FSubject = "Welcome {{firstname}}";
    t.FTemplateName = "tpl-1";
    t.FTemplatelanguage = true;
    // EMAIL and EMAIL2 each give a recipient, both under the name from FToNameField. NOPE is no
    // field of the guest and adds none.
    t.FToFields = {"EMAIL", "EMAIL2", "NOPE"};
    t.FToNameField = "FIRSTNAME";
    t.FCcFields = {"CO_EMAIL"};
    // The first address loses its blanks, and the second is empty once trimmed and is dropped.
    t.FCcFixed = {" fixed-cc@office.org ", " "};
    t.FBccFields = {"BOSS"};
    t.FBccFixed = {"fixed-bcc@office.org"};
    t.AddMapping("code", "ticket_code");
    TQV_Guest* g = NewGuest(false);
    g->FGuestData->SetField("EMAIL2", " second@example.org");
    g->FGuestData->SetField("BOSS", "boss@example.org ");
    g->FGuestData->SetField("TICKET_CODE", "TC-9");

    // Test mode cuts the message down to the test receiver: copies from fields, fixed copies and
    // the configured one are gone, and not even empty lists remain.
    json test = t.RenderQVDBMailjetMessage(g, false)->Json();
    EXPECT_EQ(test["Subject"], "Welcome {{firstname}}") << "not rendered";
    EXPECT_EQ(test["To"], json::array({{{"Email", "test@office.org"}, {"Name", "Zoë"}}}));
    EXPECT_FALSE(test.contains("Cc"));
    EXPECT_FALSE(test.contains("Bcc"));
    EXPECT_EQ(test["QVDBTemplateID"], "tpl-1");
    EXPECT_EQ(test["TemplateLanguage"], true);
    EXPECT_EQ(test["Variables"]["code"], "TC-9");

    json preview = t.RenderQVDBMailjetMessage(g, true)->Json();
    EXPECT_EQ(preview["To"], json::array({{{"Email", "zoe@example.org"}, {"Name", "Zoë"}},
                                          {{"Email", "second@example.org"}, {"Name", "Zoë"}}}));
    EXPECT_EQ(preview["Cc"], json::array({{{"Email", "co@example.org"}}, {{"Email", "fixed-cc@office.org"}}}));
    EXPECT_EQ(preview["Bcc"], json::array({{{"Email", "boss@example.org"}}, {{"Email", "fixed-bcc@office.org"}}}));

    System().RemoveField("SYS_MAIL_TESTRECEIVER");
    TMailTemplate::Reloadconfig();
    json live = t.RenderQVDBMailjetMessage(g, false)->Json();
    EXPECT_EQ(live["Bcc"][0], json({{"Email", "bcc@office.org"}}));
    // The configured address, the one from BOSS and the fixed one.
    EXPECT_EQ(live["Bcc"].size(), 3u);

    t.FToFields.clear();
    TQV_Guest* noMail = NewGuest(false);
    noMail->FGuestData->RemoveField("EMAIL");
    json bare = t.RenderQVDBMailjetMessage(noMail, false)->Json();
    // With no fields listed the recipient comes from the guest's usual address and full name,
    // although FToNameField still says FIRSTNAME. A guest without an address keeps an entry with
    // an empty one.
    EXPECT_EQ(bare["To"], json::array({{{"Email", ""}, {"Name", "Zoë Lee"}}}));
    EXPECT_FALSE(bare.contains("Attachments"));
}

TEST_F(MailRenderTest, MergeDocumentNamesItsOutputAndCarriesImages)
{
    System().SetField("SYS_DOCXAPI_BASEURL", "http://merge.invalid");
    System().SetField("SYS_DOCX_OUTPUTPATH", "/tmp");
    TMailTemplate::Reloadconfig();
    WriteFile(inst / "images/mail/sig.png", "SIG");
    // The rendered subject becomes the output name. Colon, slash, question mark and asterisk go,
    // and the blanks on both sides of the slash stay, which explains the two blanks in the
    // expected name.
    TMailTemplate* t = Template("", "", "Lee: Zoë / Ann?*", "{{guestid}}");
    t->FChannel = mcDocxMerge;
    t->FTemplateName = "letter.docx";
    t->AddImage("sig.png", "sig.png", "", false);
    t->AddImage("qr.png", "", "qrcode", false);
    json d = t->RenderDocxMergeMessage(NewGuest(false))->Json();
    EXPECT_EQ(d["TemplateId"], "letter.docx");
    EXPECT_EQ(d["OutputName"], "Lee Zoë  Ann");
    ASSERT_EQ(d["Images"].size(), 2u);
    EXPECT_EQ(d["Images"][0], json({{"Filename", "sig.png"}, {"ContentType", "image/png"},
                                    {"Base64Content", MimeBase64("SIG")}, {"ContentID", "sig.png"}}));
    EXPECT_FALSE(d.contains("Variables")) << "no mapping list, no variables";

    TMailTemplate* plain = Template("", "", "", "", "plain");
    // The subject template is empty here, so the plain subject field takes its place.
    plain->FSubject = "Fallback name";
    EXPECT_EQ(plain->RenderDocxMergeMessage(NewGuest(false))->Json()["OutputName"], "Fallback name");
}

TEST_F(MailRenderTest, SanitizeFileNameRemovesTheReservedCharacters)
{
    EXPECT_EQ(SanitizeFileName("Ann: Lee/Bo"), "Ann LeeBo");
    // The zero byte is appended as a character, because inside a literal it would end the text.
    // Thirteen characters have to go, and the letters a to m remain.
    EXPECT_EQ(SanitizeFileName(std::string("a<b>c:d\"e/f\\g|h?i*j;k&l") + '\0' + "\x01m"), "abcdefghijklm");
}

// Pins down what repeated and empty calls do to the built JSON: lists grow, a variable keeps its
// first value, and a plain member is replaced where it stands.
TEST_F(MailRenderTest, BuildersKeepCallOrderAndNeverRepeatAMember)
{
    TMailJetMessage m;
    m.From("a@x", "A")
        ._To("b@x", "")
        ._To("c@x", "C")
        .AddVariable("v", "first")
        .AddVariable("w", "2")
        .AddVariable("v", "second")
        .Subject("")
        .HTMLPart("")
        .TextPart("")
        .TemplateID(0)
        .QVDBTemplateID("")
        .ContextId("")
        .Subject("again");
    json j = m.BuildMessage();
    // Subject stands before HTMLPart, so the empty first call had already made the member and the
    // last one just changed its value. Empty text part, context id and template names, and a
    // template id of 0, leave no member, and an empty recipient name is left out too.
    EXPECT_EQ(j.dump(), R"({"From":{"Email":"a@x","Name":"A"},"To":[{"Email":"b@x"},{"Email":"c@x","Name":"C"}],)"
                        R"("Variables":{"v":"first","w":"2"},"Subject":"again","HTMLPart":""})");
    // BuildMessage gives its object away, so a builder serves for one message.
    EXPECT_TRUE(m.Json().empty()) << "the object is handed over";

    TDocxMergeMessage d;
    // The second image joins the same list. An empty file name is still written out, as the check
    // of OutputName shows.
    d.TemplateID("t").FileName("").AddImage("a", "image/png", "QQ==", "ia").AddImage("b", "image/png", "Qg==", "ib");
    d.AddVariable("x", "1").AddVariable("x", "2");
    json dj = d.BuildMessage();
    EXPECT_EQ(dj["Images"].size(), 2u);
    EXPECT_EQ(dj["Variables"], json({{"x", "1"}}));
    EXPECT_EQ(dj["OutputName"], "");
}

// Renders the template file that ships with the program, so that a mistake in its XML, its
// placeholders or its barcode text is noticed here.
TEST_F(MailRenderTest, ShippedTicketTemplatesRenderForAGuest)
{
    const std::string shipped = std::string(QV_SOURCE_DIR) + "/data/templates/mailtemplates.xml";
    // xmllint ends with 0 only when the file is well-formed.
    EXPECT_EQ(std::system(("xmllint --noout '" + shipped + "'").c_str()), 0);
    // Copied into the instance folder of the test before the first GetTemplate call, along with
    // the logo the mails refer to.
    std::filesystem::copy_file(shipped, inst / "templates/mailtemplates.xml");
    std::filesystem::copy_file(std::string(QV_SOURCE_DIR) + "/data/images/mail/logo.png",
                               inst / "images/mail/logo.png");
    TQV_Guest* g = NewGuest(true);
    // The ampersand tells the outputs apart: subject and plain text must show it as it is, the
    // HTML as &amp;.
    g->FGuestData->SetField("FIRSTNAME", "Zoë & Co");
    for (const char* name : {"default", "default_newseat"}) {
        TMailTemplate* t = TMailTemplate::GetTemplate(name);
        ASSERT_NE(t, nullptr) << name;
        std::string html, plain, subject, barcode;
        std::vector<TImageRec*> images;
        t->Render(g, html, plain, subject, barcode, images);
        EXPECT_NE(subject.find("Zoë & Co Lee"), std::string::npos) << subject;
        EXPECT_NE(plain.find("Dear Zoë & Co Lee,"), std::string::npos) << plain;
        EXPECT_NE(plain.find("table T7, seat 12"), std::string::npos) << plain;
        EXPECT_NE(html.find("Dear Zoë &amp; Co Lee,"), std::string::npos) << html;
        EXPECT_NE(html.find("data:image/png;base64,"), std::string::npos);
        ASSERT_EQ(images.size(), 2u);
        // The ticket code is event, guest and seat, separated by slashes, in that order.
        EXPECT_EQ(Decode(*images[1]->stream, name), GUIDToRESTString(Event().GetEGUID()) + "/" +
                                                        GUIDToRESTString(g->GetGUID()) + "/" +
                                                        GUIDToRESTString(g->GetSeat()->GetUniqueID()));
    }
    // The preview and the print go to the HTML view window.
    TMailTemplate::GetTemplate("default")->ShowMail(g);
    TMailTemplate::GetTemplate("default")->PrintMail(g);
    // One entry in each list: showing does not print, and printing does not open a second preview.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("MAIL_PREVIEW|Mail Preview|<html >", 0), 0u) << shown[0].substr(0, 80);
    ASSERT_EQ(printed.size(), 1u);
}

} // namespace
