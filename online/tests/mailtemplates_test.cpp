// The template file: every element read into template objects, nested markup written
// back, includes kept inside the templates folder, broken and missing files; and the
// default template of a guest from the program configuration.

#include "online/tests/support/mailfixture.h"

#include "online/mailmessages.h"

using namespace qv;
using namespace qv::Testing;

namespace {

// Tests write mailtemplates.xml first and then ask TMailTemplate for a name, because the first
// lookup fills the template table and later lookups reuse it. A file written after that lookup is
// not seen until ReloadTemplates.
class MailTemplatesTest : public MailFixture {
protected:
    void WriteTemplates(const std::string& xml) { WriteFile(inst / "templates/mailtemplates.xml", xml); }
    // Gives "(none)" for a null template, so a part that was not read shows up as a failed
    // comparison instead of a crash on a null pointer.
    std::string Source(const std::unique_ptr<TMustacheTemplate>& t) { return t ? t->Source() : "(none)"; }
};

// One sample for the whole reader: five includes of which two may be read, three images of which
// one has no name, channel names in mixed case, an unknown channel, and a name used twice. The
// counts and strings expected in the test below depend on this text, down to the line break and
// spaces between the paragraph and the first include.
const char* const kEveryElement = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE mailtemplates>
<!-- templates of the office -->
<mailtemplates>
  <mailtemplate name="smtp">
    <subject>  Ticket for {{{firstname}}} </subject>
    <htmltext>
      <!-- head --><p class="a&quot;b&amp;c">Hello {{firstname}} &amp; co<br/></p>
      <include location="part.html"/><include location="../secret.txt"/><include location="/etc/hostname"/><include location="link.html"/><include location="sub\part2.html"/>
    </htmltext>
    <plaintext>Hi<br/>there</plaintext>
    <barcodedata>{{guestid}}</barcodedata>
    <images>
      <image name="logo.png" location="logo.png" attach="True"/>
      <image name="qr.png" location="ignored.png" barcode="qrcode" attach="true"/>
      <image location="noname.png"/>
    </images>
  </mailtemplate>
  <mailtemplate name="mj" channel="mailjet">
    <mailjet templateLanguage="true" templateName="mjname">
      <mailjet-templateid> 12 </mailjet-templateid>
      <mailjet-variables><mailjet-variable mj-name="first" qv-name="firstname"/><mailjet-variable mj-name="seat" qv-name="seatnumber"/></mailjet-variables>
    </mailjet>
  </mailtemplate>
  <mailtemplate name="mj2" channel="MailJet"><mailjet templateLanguage="yes"><mailjet-templateid>34</mailjet-templateid></mailjet></mailtemplate>
  <mailtemplate name="letter" channel="DOCXMERGE">
    <docxmerge templateName="letter.docx">
      <docxmerge-variables add-context="true"><docxmerge-variable dm-name="Name" qv-name="name"/></docxmerge-variables>
      <docxmerge-templateid>other.docx</docxmerge-templateid>
    </docxmerge>
    <subject>Letter {{name}}</subject>
  </mailtemplate>
  <mailtemplate name="letter2" channel="docx"><docxmerge><docxmerge-templateid>byid.docx</docxmerge-templateid></docxmerge></mailtemplate>
  <mailtemplate name="online" channel="QVDB-MailJet"><subject>after</subject></mailtemplate>
  <mailtemplate name="odd" channel="fax"><mailjet><mailjet-templateid>x1</mailjet-templateid></mailjet></mailtemplate>
  <mailtemplate name="dup"><subject>first</subject></mailtemplate>
  <mailtemplate name="dup"><subject>second</subject></mailtemplate>
</mailtemplates>
)";

TEST_F(MailTemplatesTest, EveryElementOfTheFileGivesItsTemplate)
{
    WriteTemplates(kEveryElement);
    // Of the five includes only part.html and sub\part2.html add text; the second shows that a
    // backslash counts as a folder separator. Each include element, read or refused, also leaves
    // its end tag in the expected HTML, which is why four end tags stand before "[two]" and one
    // after it.
    WriteFile(inst / "templates/part.html", "<footer>{{eventid}}</footer>");
    WriteFile(inst / "templates/sub/part2.html", "[two]");
    WriteFile(root / "secret.txt", "SECRET");
    // The link itself lies inside the templates folder but its target does not, so comparing the
    // written path alone would let it through. The target has to be resolved before it is checked.
    std::filesystem::create_symlink(root / "secret.txt", inst / "templates/link.html");
    // Proves the sample is well-formed XML, so that a failure further down points to the reader
    // and not to the sample. It needs xmllint on the machine.
    ASSERT_EQ(std::system(("xmllint --noout " + (inst / "templates/mailtemplates.xml").string()).c_str()), 0);

    TMailTemplate* t = TMailTemplate::GetTemplate("smtp");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->EChannel(), mcSMTP);
    // The blanks around the text in the subject element are trimmed, while the triple braces pass
    // through untouched.
    EXPECT_EQ(Source(t->FSubjectTemplate), "Ticket for {{{firstname}}}");
    // Nested markup comes back as tags; an attribute's quote and ampersand are escaped
    // again, the text stays as parsed. Refused includes add nothing.
    EXPECT_EQ(Source(t->FHTMLTemplate),
              "<!-- head --><p class=\"a&quot;b&amp;c\" >Hello {{firstname}} & co<br ></br></p>\n      "
              "<footer>{{eventid}}</footer></include></include></include></include>[two]</include>");
    // An empty element has no short form when written back: <br/> becomes a start tag and an end
    // tag.
    EXPECT_EQ(Source(t->FPlainTemplate), "Hi<br ></br>there");
    EXPECT_EQ(Source(t->FBarcodeDataTemplate), "{{guestid}}");
    // Fatal on a wrong count, because the next lines index both entries.
    ASSERT_EQ(t->FTemplateImages.size(), 2u) << "an image without a name is ignored";
    const TImageRec& logo = *t->FTemplateImages[0];
    EXPECT_EQ(logo.imgname, "logo.png");
    EXPECT_EQ(logo.filename, "logo.png");
    EXPECT_EQ(logo.typ, titPNG);
    EXPECT_FALSE(logo.attach) << "only \"true\" sets the attach flag";
    // For a barcode the location "ignored.png" is dropped and the image's own name takes its
    // place.
    const TImageRec& qr = *t->FTemplateImages[1];
    EXPECT_EQ(qr.typ, titBarcode);
    EXPECT_EQ(qr.filename, "qr.png") << "a barcode image is named after itself";
    EXPECT_TRUE(qr.attach);
    EXPECT_EQ(qr.GetAsBase64Data(), "qr.png") << "no bytes yet";

    TMailTemplate* mj = TMailTemplate::GetTemplate("mj");
    ASSERT_NE(mj, nullptr);
    EXPECT_EQ(mj->EChannel(), mcMailJet);
    // The id is written as " 12 " in the file, so blanks around the number must not spoil the
    // conversion.
    EXPECT_EQ(mj->FTemplateID, 12u);
    EXPECT_TRUE(mj->FTemplatelanguage);
    EXPECT_EQ(mj->FTemplateName, "mjname");
    // The mapping list is held by pointer, so it is checked before it is dereferenced. Each entry
    // joins the two names as "mj-name=qv-name", in file order.
    ASSERT_TRUE(mj->FMappedValues);
    EXPECT_EQ(*mj->FMappedValues, (std::vector<std::string>{"first=firstname", "seat=seatnumber"}));
    TMailTemplate* mj2 = TMailTemplate::GetTemplate("mj2");
    ASSERT_NE(mj2, nullptr);
    EXPECT_EQ(mj2->FTemplateID, 34u);
    // The attribute says "yes" here; a value other than "true" leaves the flag off.
    EXPECT_FALSE(mj2->FTemplatelanguage);

    TMailTemplate* letter = TMailTemplate::GetTemplate("letter");
    ASSERT_NE(letter, nullptr);
    // The file says "DOCXMERGE", so channel names match in any case.
    EXPECT_EQ(letter->EChannel(), mcDocxMerge);
    // The id element "other.docx" comes later in the file and still does not replace the name
    // given by the attribute.
    EXPECT_EQ(letter->FTemplateName, "letter.docx") << "the attribute names the document";
    // The letter element has no templateLanguage attribute, so for a document merge the flag is
    // set without being asked for.
    EXPECT_TRUE(letter->FTemplatelanguage);
    EXPECT_TRUE(letter->FAddContextVars);
    EXPECT_EQ(*letter->FMappedValues, std::vector<std::string>{"Name=name"});
    EXPECT_EQ(Source(letter->FSubjectTemplate), "Letter {{name}}") << "reading goes on after the template id";
    TMailTemplate* letter2 = TMailTemplate::GetTemplate("letter2");
    ASSERT_NE(letter2, nullptr);
    EXPECT_EQ(letter2->FTemplateName, "byid.docx") << "without the attribute the id element names it";

    EXPECT_EQ(TMailTemplate::GetTemplate("online")->EChannel(), mcQVDBMailJet);
    // An unknown channel falls back to SMTP, and "x1", which is not a number, gives the id 0. The
    // template is kept in both respects rather than dropped.
    TMailTemplate* odd = TMailTemplate::GetTemplate("odd");
    EXPECT_EQ(odd->EChannel(), mcSMTP);
    EXPECT_EQ(odd->FTemplateID, 0u);
    // With a repeated name the later element replaces the earlier one.
    EXPECT_EQ(Source(TMailTemplate::GetTemplate("dup")->FSubjectTemplate), "second");
    EXPECT_EQ(TMailTemplate::GetTemplate("Dup"), nullptr) << "names are exact";
    // The sample has nine mailtemplate elements, and the two called "dup" share one entry, which
    // leaves eight.
    EXPECT_EQ(TMailTemplate::TemplateNames().size(), 8u);
    EXPECT_TRUE(TMailTemplate::LastFileError().empty());
}

// The fault is the mismatched end tag "subjekt" on the fourth line of the XML. Templates a and b
// are complete before it, c is open when it is met, and d is never reached.
TEST_F(MailTemplatesTest, ABrokenFileKeepsTheTemplatesBeforeTheFaultAndStillLoadsOnlineOnes)
{
    // The service must be running and configured before the first lookup, since that lookup loads
    // the online templates too. Id "t1" and type "mail" combine to the name "t1_mail" asked for
    // below.
    StartStub({{"GET /templates", {{"body", nlohmann::json::array({{{"id", "t1"}, {"type", "mail"}}})}}}});
    ConfigureMail(stubUrl);
    WriteTemplates("<mailtemplates>\n"
                   "<mailtemplate name=\"a\"><subject>A</subject></mailtemplate>\n"
                   "<mailtemplate name=\"b\"><subject>B</subject></mailtemplate>\n"
                   "<mailtemplate name=\"c\"><subject>C</subjekt></mailtemplate>\n"
                   "<mailtemplate name=\"d\"><subject>D</subject></mailtemplate>\n"
                   "</mailtemplates>\n");
    EXPECT_NE(TMailTemplate::GetTemplate("a"), nullptr);
    EXPECT_NE(TMailTemplate::GetTemplate("b"), nullptr);
    EXPECT_EQ(TMailTemplate::GetTemplate("c"), nullptr) << "the template read at the fault is not kept";
    EXPECT_EQ(TMailTemplate::GetTemplate("d"), nullptr);
    EXPECT_NE(TMailTemplate::GetTemplate("t1_mail"), nullptr);
    EXPECT_NE(TMailTemplate::LastFileError().find("line 4"), std::string::npos) << TMailTemplate::LastFileError();
    bool logged = false;
    // File name and line have to stand in the same log entry; two entries with one half each would
    // not do.
    for (const std::string& l : debug)
        logged = logged || (l.find("mailtemplates.xml") != std::string::npos && l.find("line 4") != std::string::npos);
    EXPECT_TRUE(logged);
}

// The failed first lookup still leaves an empty table behind. The second lookup therefore finds
// nothing and does not throw, although the file is there by then.
TEST_F(MailTemplatesTest, AMissingFileRaisesAndOnlyAReloadRetries)
{
    EXPECT_THROW(TMailTemplate::GetTemplate("a"), EMailFileError);
    WriteTemplates("<mailtemplates><mailtemplate name=\"a\"/></mailtemplates>");
    EXPECT_EQ(TMailTemplate::GetTemplate("a"), nullptr) << "the table exists now and is not filled again";
    TMailTemplate::ReloadTemplates();
    EXPECT_NE(TMailTemplate::GetTemplate("a"), nullptr);
}

// The section "{{#open}}" has no closing tag. Loading notes this in FSourceError and keeps the
// template, and the exception comes only when someone renders it.
TEST_F(MailTemplatesTest, ATemplateThatCannotBeParsedRefusesToRender)
{
    WriteTemplates("<mailtemplates><mailtemplate name=\"bad\"><htmltext>{{#open}} never closed</htmltext>"
                   "</mailtemplate></mailtemplates>");
    TMailTemplate* t = TMailTemplate::GetTemplate("bad");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->FSourceError.find("not closed"), std::string::npos) << t->FSourceError;
    TQV_Guest* g = Event().NewGuest("Ann", "Lee");
    std::string html, plain, subject, barcode;
    std::vector<TImageRec*> images;
    EXPECT_THROW(t->Render(g, html, plain, subject, barcode, images), EMailRenderError);
}

// A key is a field name, a dot and a value, split at the first dot, so "Category.vip.gold" tests
// CATEGORY for "vip.gold". The line "nodot" names no field and matches nothing.
TEST_F(MailTemplatesTest, DefaultTemplateOfAGuestFollowsTheMappingSection)
{
    SetProgramConfig("[Mail Template Mapping]\n"
                     "LANGUAGE.en=A\n"
                     "nodot=X\n"
                     "Category.vip.gold=G\n"
                     "CATEGORY.é=E\n"
                     "DEFAULT=B\n");
    // Letter case is ignored for ASCII only: "EN" matches "en", but "É" does not match "é" and
    // falls to the default B. When language and category both match, as in the second case, the
    // language line, which also stands first in the section, gives A.
    struct Case {
        const char* language;
        const char* category;
        const char* expected;
    } cases[] = {
        {"EN", "", "A"}, {"en", "VIP.GOLD", "A"}, {"de", "vip.gold", "G"}, {"de", "É", "B"}, {"de", "é", "E"},
        {"", "", "B"},
    };
    for (const Case& c : cases) {
        TQV_Guest* g = Event().NewGuest("Ann", "Lee");
        g->FGuestData->SetField("LANGUAGE", c.language);
        g->FGuestData->SetField("CATEGORY", c.category);
        EXPECT_EQ(TMailTemplate::GetDefaultMailTemplateID(g), c.expected) << c.language << "/" << c.category;
    }
    // Without a guest the result is empty even though the section has a DEFAULT.
    EXPECT_EQ(TMailTemplate::GetDefaultMailTemplateID(nullptr), "");

    SetProgramConfig("[Mail Template Mapping]\nLANGUAGE.en=A\n");
    TQV_Guest* g = Event().NewGuest("Bo", "Lee");
    g->FGuestData->SetField("LANGUAGE", "fr");
    EXPECT_EQ(TMailTemplate::GetDefaultMailTemplateID(g), "") << "no match and no Default";
    mainForm.Config.reset();
    // "en" would match the mapping just set, so an empty answer can only come from the missing
    // configuration.
    g->FGuestData->SetField("LANGUAGE", "en");
    EXPECT_EQ(TMailTemplate::GetDefaultMailTemplateID(g), "") << "no program configuration";
}

} // namespace
