/*
 * Checks how objects are written as XML and read back, including what happens with damaged, too
 * deep or unusual input. Writing is compared with exact text and with the outside tool xmllint.
 * Reading goes through TQV_ObjectReader, which makes objects by looking up element names in a
 * registry, so the ObjectXml fixture registers makers for the fakes before each test and removes
 * them afterwards. Without a root object the reader collects what it reads in Roots(); with one,
 * it adds everything to that object and must take it out again if the text fails.
 */
#include "core/logger.h"
#include "model/objxml.h"
#include "model/tests/support/fakeobjects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

using namespace qv;
using namespace qv::Testing;

namespace {

std::string xmlOf(TQV_Object& o)
{
    std::ostringstream out;
    o.WriteXML(out);
    return out.str();
}

std::string attrsOf(TQV_Object& o)
{
    std::ostringstream out;
    o.WriteXMLAttributes(out);
    return out.str();
}

// Runs a command and answers its output; the exit status goes to status.
std::string run(const std::string& cmd, int& status)
{
    std::string out;
    // The pipe carries standard output only, so commands whose error messages should be caught too
    // add 2>&1 themselves.
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    // Reads to the end before closing, so the command is not cut off while it still has output to
    // deliver.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose waits for the command and gives its wait status, which is 0 just when it ended
    // normally with exit code 0.
    status = ::pclose(p);
    return out;
}

// The string value of an XPath expression over a file, by xmllint.
std::string xpath(const std::string& file, const std::string& expr, int& status)
{
    // The shell gets the expression in single quotes, so it must not contain one itself, and the
    // file name must hold no spaces.
    std::string out = run("xmllint --xpath '" + expr + "' " + file, status);
    // Drops just the line end that xmllint adds after the value.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class TempDir {
public:
    TempDir()
    {
        // The name depends on the process alone, so two of these alive at once in one process
        // would share a folder, and the first to go would empty it for both.
        path = std::filesystem::temp_directory_path() / ("qvobjxml_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

std::string writeFile(const std::filesystem::path& p, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the path is handed out.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

// The kinds a room holds, as later parts register them; here with the fakes.
class ObjectXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto rectOf = [](const TXmlAttributes& a) {
            // A missing attribute reads as 0, so elements written without a rectangle still give
            // an object.
            auto n = [&](const char* k) { return std::atoi(a.Value(k, "0").c_str()); };
            return TQVRect::Create(n("left"), n("top"), n("width"), n("height"));
        };
        auto fill = [](TQV_Object& o, const TXmlAttributes& a) {
            o.FName = a.Value("name");
            o.FLabel = a.Value("label");
        };
        // The makers run long after SetUp has returned, so they must hold rectOf and fill by
        // value; references would point at dead locals.
        RegisterObjectElement("graphic-object", {[=](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                                     auto o = std::make_unique<TQV_Object>(
                                                         TQV_Object::ReadGuidfromAttribs(a), qvGraphics, rectOf(a));
                                                     fill(*o, a);
                                                     return o;
                                                 },
                                                 TQV_ElementPlace::epChild, false});
        RegisterObjectElement("table", {[=](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                            auto t = std::make_unique<FakeTable>(rectOf(a));
                                            // The fake is built with a GUID of its own, which has
                                            // to be replaced by the one in the file or the
                                            // identity would be lost on reading.
                                            t->SetUniqueID(TQV_Object::ReadGuidfromAttribs(a));
                                            fill(*t, a);
                                            return t;
                                        },
                                        TQV_ElementPlace::epChild, true});
        // Registered as a child of a table, which makes the reader drop a seat that stands
        // anywhere else.
        RegisterObjectElement("seat", {[=](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                           auto s = std::make_unique<FakeSeat>(rectOf(a));
                                           s->SetUniqueID(TQV_Object::ReadGuidfromAttribs(a));
                                           return s;
                                       },
                                       TQV_ElementPlace::epChildOfTable, false});
        RegisterObjectElement("label", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes&) {
                                            return std::make_unique<FakeLabel>();
                                        },
                                        TQV_ElementPlace::epLabel, false});
    }
    void TearDown() override
    {
        // The registry outlasts the fixture, so entries left in it would reach tests that do not
        // expect them.
        for (const char* n : {"graphic-object", "table", "seat", "label"})
            UnregisterObjectElement(n);
    }
};

} // namespace

TEST(ObjectXmlWrite, ExactlyFiveAttributesForAPlainObject)
{
    TQV_Object o(qvGraphics, TQVRect::Create(10, 20, 100, 50));
    const std::string guid = GUIDToRESTString(o.GetUniqueID());
    // 32 hexadecimal digits and 4 hyphens, without braces.
    ASSERT_EQ(guid.size(), 36u);
    // Label, name, description, hint, user and category are left out when they are not set, and
    // each attribute is followed by a space, the last one too.
    EXPECT_EQ(attrsOf(o), "guid=\"" + guid + "\" left=\"10\" top=\"20\" width=\"100\" height=\"50\" ");
    EXPECT_EQ(xmlOf(o), "<graphic-object guid=\"" + guid +
                            "\" left=\"10\" top=\"20\" width=\"100\" height=\"50\" >\n</graphic-object>\n");
}

TEST(ObjectXmlWrite, AllCommonAttributesInOrderAndEscaped)
{
    TQV_Object o(qvSegment, TQVRect::Create(-1, 2, 3, 4));
    o.FLabel = "T<1>";
    o.FName = "A & \"B\"";
    o.FDescription = "it's";
    // The hint has an escape layer of its own below the XML one: line ends turn into the two
    // characters \r or \n, and a backslash is doubled so that it can be told from them.
    o.FHint = "line one\r\nline two\\x";
    o.FUserObject = true;
    o.FCategory = "Round,Banquet";
    const std::string guid = GUIDToRESTString(o.GetUniqueID());
    EXPECT_EQ(attrsOf(o), "guid=\"" + guid +
                              "\" left=\"-1\" top=\"2\" width=\"3\" height=\"4\" label=\"T&lt;1&gt;\" "
                              "name=\"A &amp; &quot;B&quot;\" description=\"it&apos;s\" "
                              "hint=\"line one\\r\\nline two\\\\x\" user=\"1\" category=\"Round,Banquet\" ");
}

TEST(ObjectXmlWrite, DocumentIsWellFormedForXmllint)
{
    TempDir dir;
    TQV_Object g(qvObjGroup, TQVRect::Create(0, 0, 500, 500));
    auto* t = NewChild<FakeTable>(&g, TQVRect::Create(10, 10, 200, 100));
    t->FName = "Table <1> & \"friends\"";
    t->FHint = "tab\there";
    t->GetOrCreateMetaData().SetField("TABLESORTNAME", "A&B");
    NewChild<FakeSeat>(t);
    // The declaration is added here because WriteXML gives only the element itself.
    std::string path = writeFile(dir.path / "g.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xmlOf(g));
    int status = 0;
    run("xmllint --noout " + path + " 2>&1", status);
    EXPECT_EQ(status, 0);
    // The parser of an outside tool reads the values back unchanged.
    std::string name = xpath(path, "string(//table/@name)", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(name, t->FName);
    std::string hint = xpath(path, "string(//table/@hint)", status);
    // xmllint undoes the XML escapes but not the hint's own, so the tab still shows as a backslash
    // and a t.
    EXPECT_EQ(hint, "tab\\there");
    std::string meta = xpath(path, "string(//table/METADATA/TABLESORTNAME)", status);
    EXPECT_EQ(meta, "A&B");
}

TEST(ObjectXmlWrite, OutputFailureIsReported)
{
    TQV_Object o(qvGraphics, {});
    std::ostringstream out;
    // Setting the bit does not throw here, because the stream's exception mask is empty. The
    // exception must come from WriteXML looking at the stream's state.
    out.setstate(std::ios::badbit);
    EXPECT_THROW(o.WriteXML(out), std::ios_base::failure);
}

TEST(ObjectXmlRead, GuidAttribute)
{
    TQV_Object probe(qvGraphics, {});
    const std::string plain = GUIDToRESTString(probe.GetUniqueID());
    // The first three hold the same GUID in braces, between blanks, and in capitals under a
    // capital attribute name; all of them must be understood. The other four are empty, nonsense,
    // absent and one character short.
    TXmlAttributes braced, unbraced, upper, empty, bad, missing, shortOne;
    braced.Add("guid", "{" + plain + "}");
    unbraced.Add("guid", " " + plain + " ");
    std::string up = plain;
    for (char& c : up)
        c = char(std::toupper(c));
    upper.Add("GUID", up);
    empty.Add("guid", "");
    bad.Add("guid", "12345");
    shortOne.Add("guid", plain.substr(0, 35));
    EXPECT_EQ(TQV_Object::ReadGuidfromAttribs(braced), probe.GetUniqueID());
    EXPECT_EQ(TQV_Object::ReadGuidfromAttribs(unbraced), probe.GetUniqueID());
    EXPECT_EQ(TQV_Object::ReadGuidfromAttribs(upper), probe.GetUniqueID());
    // Unusable text gives a new GUID instead of an error, so that an object never goes without an
    // identity. Comparing each with the earlier ones shows that no fixed value is handed out.
    TGUID seen[4];
    int i = 0;
    for (const TXmlAttributes* a : {&empty, &bad, &missing, &shortOne}) {
        seen[i] = TQV_Object::ReadGuidfromAttribs(*a);
        EXPECT_FALSE(seen[i].IsEmpty());
        EXPECT_FALSE(seen[i] == probe.GetUniqueID());
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(seen[i] == seen[j]); // never two alike
        ++i;
    }
    // With false as the second argument nothing is made up: empty text gives the empty GUID and
    // nonsense throws.
    EXPECT_TRUE(StrToGUIDOrNew("", false).IsEmpty());
    EXPECT_THROW(StrToGUIDOrNew("nonsense", false), EConvertError);
}

TEST_F(ObjectXml, RoundTripKeepsTreeGuidsMetadataAndLabels)
{
    TQV_Object g(qvObjGroup, {});
    auto* t = NewChild<FakeTable>(&g, TQVRect::Create(10, 20, 200, 100));
    t->FName = "Head & table";
    t->GetOrCreateMetaData().SetField("TABLESORTNAME", "01 <first>");
    auto* s1 = NewChild<FakeSeat>(t, TQVRect::Create(0, 0, 60, 60));
    auto* s2 = NewChild<FakeSeat>(t, TQVRect::Create(60, 0, 60, 60));
    auto* lbl = static_cast<FakeLabel*>(t->AddLabel(std::make_unique<FakeLabel>()));
    lbl->Text = "x"; // a fake: the real label writes its template
    auto* pic = NewChild<TQV_Object>(&g, qvGraphics, TQVRect::Create(300, 0, 40, 40));

    std::ostringstream doc;
    // Two objects need one enclosing element to make a document. It is not registered, so it
    // yields no object and both end up as roots.
    doc << "<qv-objects>\n";
    t->WriteXML(doc);
    pic->WriteXML(doc);
    doc << "</qv-objects>\n";

    TQV_ObjectReader reader;
    ASSERT_TRUE(reader.ReadText(doc.str())) << reader.LastError();
    auto& roots = reader.Roots();
    ASSERT_EQ(roots.size(), 2u);
    TQV_Object* rt = roots[0].get();
    EXPECT_TRUE(rt->IsTable());
    EXPECT_EQ(rt->GetUniqueID(), t->GetUniqueID());
    EXPECT_EQ(rt->FRect, t->FRect);
    EXPECT_EQ(rt->FName, "Head & table");
    EXPECT_EQ(TQV_Object::GetMetaDataField(rt, "TABLESORTNAME"), "01 <first>");
    ASSERT_EQ(rt->GetChildCount(), 2);
    // The seats must come back in their old order as well as with their old GUIDs.
    EXPECT_EQ(rt->GetChild(0)->GetUniqueID(), s1->GetUniqueID());
    EXPECT_EQ(rt->GetChild(1)->GetUniqueID(), s2->GetUniqueID());
    EXPECT_EQ(rt->GetChild(1)->FRect, s2->FRect);
    // Labels are kept apart from the children, which is why the child count above is still 2.
    EXPECT_EQ(rt->GetLabelCount(), 1);
    EXPECT_EQ(roots[1]->GetUniqueID(), pic->GetUniqueID());
    EXPECT_EQ(roots[1]->FObjType, qvGraphics);
}

TEST_F(ObjectXml, ReaderCases)
{
    // An unregistered element such as "wrap" or "other" is passed through: its content belongs to
    // the nearest object around it, so the seat in it still reaches the table. A seat without a
    // table or a label without an object is dropped, and elements inside METADATA never become
    // objects.
    struct Case {
        const char* name;
        const char* doc;
        size_t roots;
        int firstChildren; // children of the first root
        int firstLabels;
    } cases[] = {
        {"NamesIgnoreCase", "<x><TABLE left='1'><Seat/><SEAT/></TABLE></x>", 1, 2, 0},
        {"SeatOutsideTableIgnored", "<x><seat/><graphic-object/></x>", 1, 0, 0},
        {"LabelWithoutObjectIgnored", "<x><label>t</label><table/></x>", 1, 0, 0},
        {"WrapperSkippedContentRead", "<x><wrap><table><other><seat/></other></table></wrap></x>", 1, 1, 0},
        {"NestedObjects", "<graphic-object><graphic-object/><table><seat/></table></graphic-object>", 1, 2, 0},
        {"LabelAttached", "<table><label>Table <br/> one</label></table>", 1, 0, 1},
        {"MetadataHoldsOnlyFields", "<table><METADATA><A><seat/>v</A><seat/></METADATA></table>", 1, 0, 0},
    };
    for (const auto& c : cases) {
        TQV_ObjectReader r;
        ASSERT_TRUE(r.ReadText(c.doc)) << c.name << ": " << r.LastError();
        // Stops here on a wrong count, because the checks below take the first root.
        ASSERT_EQ(r.Roots().size(), c.roots) << c.name;
        EXPECT_EQ(r.Roots()[0]->GetChildCount(), c.firstChildren) << c.name;
        EXPECT_EQ(r.Roots()[0]->GetLabelCount(), c.firstLabels) << c.name;
    }
    TQV_ObjectReader m;
    ASSERT_TRUE(m.ReadText("<table><METADATA><A><seat/>v</A><B>x &amp; y</B></METADATA></table>"));
    // The seat inside the field vanishes but the text beside it stays, so the field reads "v".
    EXPECT_EQ(TQV_Object::GetMetaDataField(m.Roots()[0].get(), "A"), "v");
    EXPECT_EQ(TQV_Object::GetMetaDataField(m.Roots()[0].get(), "B"), "x & y");

    TQV_ObjectReader r;
    ASSERT_TRUE(r.ReadText("<table><label>  Table <br/> one </label></table>"));
    auto* lbl = static_cast<FakeLabel*>(r.Roots()[0]->GetLabel(0));
    EXPECT_EQ(lbl->Text, "Table\none"); // trimmed pieces, "br" as a line feed
}

TEST_F(ObjectXml, RoomCollectionsGoToTheRoot)
{
    FakeRoot room;
    // With a root given, objects, print areas and help lines go straight into it and Roots() stays
    // empty.
    TQV_ObjectReader r(&room);
    ASSERT_TRUE(r.ReadText("<room><printarea name='Stage' left='1' top='2' width='3' height='4'/>"
                           "<help-line type='vertical' position='12,5'/><table/></room>"))
        << r.LastError();
    ASSERT_EQ(room.Areas.Count(), 1u);
    EXPECT_EQ(room.Areas.GetItems(0).FAreaRect, TQVRect::Create(1, 2, 3, 4));
    ASSERT_EQ(room.Lines.Count(), 1u);
    // The position is written with a decimal comma, so "12,5" has to be read as 12.5 and not cut
    // to 12.
    EXPECT_EQ(room.Lines.GetItem(0).Position, 12.5f);
    EXPECT_EQ(room.GetChildCount(), 1);
    EXPECT_TRUE(r.Roots().empty());
}

TEST_F(ObjectXml, TruncatedTextLeavesNothingBehind)
{
    const std::string good = "<qv-objects><table name='t'><seat/><label>a<br/>b</label><METADATA><X>1</X>"
                             "</METADATA></table><printarea name='p'/><graphic-object/></qv-objects>";
    // Every cut short of the whole text fails and takes out what it had read.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::string text = good.substr(0, cut);
        TQV_ObjectReader loose;
        // At cut 0 the text is empty, and that counts as a failure too.
        EXPECT_FALSE(loose.ReadText(text)) << cut;
        EXPECT_TRUE(loose.Roots().empty()) << cut;

        FakeRoot room;
        // The room starts with one child, one print area and one help line, so the counts below
        // show both that the new ones were removed and that the old ones were kept.
        NewChild<TQV_Object>(&room, qvGraphics, TQVRect{});
        room.Areas.AddPrintArea("kept", {});
        room.Lines.AddHelpLine(hlHorz, 1);
        // Taking turns covers both ways back: on even cuts an old field value must be restored, on
        // odd ones the metadata made during reading must disappear again.
        const bool hadMeta = cut % 2 == 0;
        if (hadMeta)
            room.GetOrCreateMetaData().SetField("X", "old");
        std::string err;
        // The help line and the metadata stand before the cut text, so there is something to undo
        // at every cut, even when nothing of the good text is left.
        EXPECT_FALSE(PasteObjectsText("<x><help-line type='vertical' position='2'/>"
                                      "<METADATA><X>changed</X><Y>new</Y></METADATA>" + text,
                                      room, &err))
            << cut;
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(room.GetChildCount(), 1) << cut;
        EXPECT_EQ(room.GetLabelCount(), 0) << cut;
        EXPECT_EQ(room.Areas.Count(), 1u) << cut;
        EXPECT_EQ(room.Lines.Count(), 1u) << cut;
        // Fields the text wrote into the group itself are taken back too.
        ASSERT_EQ(room.FMetaData != nullptr, hadMeta) << cut;
        if (hadMeta) {
            EXPECT_EQ(room.FMetaData->GetField("X"), "old") << cut;
            EXPECT_FALSE(room.FMetaData->ContainsField("Y")) << cut;
        }
    }
    // The same text uncut must paste, which shows that the failures above come from the cuts and
    // not from the text.
    FakeRoot room;
    ASSERT_TRUE(PasteObjectsText(good, room));
    // The table and the graphic; the seat and the label sit inside the table.
    EXPECT_EQ(room.GetChildCount(), 2);
    EXPECT_EQ(room.Areas.Count(), 1u);
}

TEST_F(ObjectXml, FailingConstructorRollsBackAndReports)
{
    // Replaces the fixture's maker for this test, and TearDown removes it by the same name. The
    // return type is spelled out because a body that only throws would be taken to return void.
    RegisterObjectElement("graphic-object", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes&)
                                                 -> std::unique_ptr<TQV_Object> {
                                                 throw std::runtime_error("cannot make it");
                                             },
                                             TQV_ElementPlace::epChild, false});
    FakeRoot room;
    TQV_ObjectReader r(&room);
    // The exception passes through to the caller unchanged instead of becoming a false result. The
    // table before it was already in the room and has to be taken out on the way.
    EXPECT_THROW(r.ReadText("<x><table/><graphic-object/></x>"), std::runtime_error);
    EXPECT_EQ(room.GetChildCount(), 0);
}

TEST_F(ObjectXml, ClipboardTextPastesNewCopies)
{
    FakeRoot room;
    auto* t = NewChild<FakeTable>(&room, TQVRect::Create(10, 10, 100, 100));
    NewChild<FakeSeat>(t);
    auto* pic = NewChild<TQV_Object>(&room, qvGraphics, TQVRect::Create(5, 5, 5, 5));
    // The text is made from copies of the objects, so pasting beside the originals cannot bring
    // the same GUID in twice.
    std::string text = ObjectsToClipboardText({t, pic});
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qv-objects>\n", 0), 0u);
    EXPECT_NE(text.find("</qv-objects>\n"), std::string::npos);
    EXPECT_EQ(text.find(GUIDToRESTString(t->GetUniqueID())), std::string::npos); // copies carry new GUIDs

    FakeRoot target;
    ASSERT_TRUE(PasteObjectsText(text, target));
    ASSERT_EQ(target.GetChildCount(), 2);
    EXPECT_TRUE(target.GetChild(0)->IsTable());
    // The seat travels inside its table and is not listed as an object of its own.
    EXPECT_EQ(target.GetChild(0)->GetChildCount(), 1);
    EXPECT_EQ(target.GetChild(1)->FRect, pic->FRect);
}

TEST_F(ObjectXml, ObjectsFileIsWrittenWholeAndReadBack)
{
    TempDir dir;
    TQV_Object g(qvGraphics, TQVRect::Create(0, 0, 300, 300));
    NewChild<FakeTable>(&g);
    auto file = dir.path / "sel.qvo";
    writeFile(file, "old content");
    // The file already exists with other content, so this also covers replacing it completely.
    SaveObjectsFile(g, file);
    int status = 0;
    run("xmllint --noout " + file.string() + " 2>&1", status);
    EXPECT_EQ(status, 0);
    TQV_ObjectReader r;
    r.LoadFromFile(file);
    ASSERT_TRUE(r.Read()) << r.LastError();
    ASSERT_EQ(r.Roots().size(), 1u);
    // A saved file keeps the GUIDs, unlike the clipboard text.
    EXPECT_EQ(r.Roots()[0]->GetUniqueID(), g.GetUniqueID());
    EXPECT_EQ(r.Roots()[0]->GetChildCount(), 1);

    // A folder that cannot take the file keeps what was there.
    EXPECT_THROW(SaveObjectsFile(g, dir.path / "missing" / "x.qvo"), std::exception);
}

// An objects file takes the old file's permissions and reaches the disk before it
// replaces it; names XML cannot carry as they are come back readable, not as a file
// the reader refuses.
TEST_F(ObjectXml, ObjectsFileKeepsPermissionsAndStaysReadableWhateverTheNames)
{
    TempDir dir;
    TQV_Object g(qvGraphics, TQVRect::Create(0, 0, 300, 300));
    // The first name ends in a single byte that is not valid UTF-8, the second holds U+FFFF, which
    // is valid UTF-8 but not allowed in XML.
    for (const char* name : {"Caf\xE9", "U+FFFF \xEF\xBF\xBF", "fine"})
        NewChild<TQV_Object>(&g, qvGraphics, TQVRect{})->FName = name;
    auto file = dir.path / "room.qvo";
    writeFile(file, "old content");
    // Readable by the group but not by others, so a file created afresh with common default rights
    // would not match.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    SaveObjectsFile(g, file);
    // The mask leaves just the read, write and execute bits in the comparison.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    int status = 0;
    run("xmllint --noout " + file.string() + " 2>&1", status);
    EXPECT_EQ(status, 0);
    TQV_ObjectReader r;
    r.LoadFromFile(file);
    ASSERT_TRUE(r.Read()) << r.LastError();
    ASSERT_EQ(r.Roots().size(), 1u);
    ASSERT_EQ(r.Roots()[0]->GetChildCount(), 3);
    // The broken byte is replaced by U+FFFD, while U+FFFF in the next name is dropped and leaves
    // the blank before it.
    EXPECT_EQ(r.Roots()[0]->GetChild(0)->FName, "Caf\xEF\xBF\xBD");
    EXPECT_EQ(r.Roots()[0]->GetChild(1)->FName, "U+FFFF ");
    EXPECT_EQ(r.Roots()[0]->GetChild(2)->FName, "fine");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1); // no temporary left
}

// Nesting deeper than any room needs is refused at once with the XML file error, and
// nothing of the document stays; a document at the limit is read.
TEST_F(ObjectXml, NestingBeyondTheLimitIsRefusedAndAddsNothing)
{
    // The enclosing element counts as the first level, so the loops start at 1: nested(3) is that
    // element with two graphics inside each other.
    auto nested = [](int depth) {
        std::string text = "<qv-objects>";
        for (int i = 1; i < depth; ++i)
            text += "<graphic-object>";
        for (int i = 1; i < depth; ++i)
            text += "</graphic-object>";
        return text + "</qv-objects>";
    };
    const std::string deep = nested(100000);
    FakeRoot room;
    NewChild<TQV_Object>(&room, qvGraphics, TQVRect{});
    std::string err;
    // PasteObjectsText turns the refusal into false and a message naming the limit, while
    // ReadText, further down, lets the same error out as EXmlFileError.
    EXPECT_FALSE(PasteObjectsText(deep, room, &err));
    EXPECT_NE(err.find(std::to_string(kMaxObjectXmlDepth)), std::string::npos) << err;
    // Only the child that was there before remains.
    EXPECT_EQ(room.GetChildCount(), 1);
    TQV_ObjectReader loose;
    EXPECT_THROW(loose.ReadText(deep), EXmlFileError);
    EXPECT_TRUE(loose.Roots().empty());

    TQV_ObjectReader atLimit;
    // The limit itself is still allowed and one level more is not, which pins the comparison down
    // to the exact step.
    ASSERT_TRUE(atLimit.ReadText(nested(kMaxObjectXmlDepth))) << atLimit.LastError();
    ASSERT_EQ(atLimit.Roots().size(), 1u);
    EXPECT_THROW(atLimit.ReadText(nested(kMaxObjectXmlDepth + 1)), EXmlFileError);
}

// Metadata fields are records: carriage returns in them come back as written.
TEST_F(ObjectXml, MetadataKeepsCarriageReturns)
{
    TQV_Object o(qvGraphics, TQVRect::Create(1, 2, 3, 4));
    // An XML parser turns a plain carriage return, alone or before a line feed, into a line feed.
    // The writer therefore has to encode it, or "\r\n" and "\r" would both come back as "\n".
    o.GetOrCreateMetaData().SetField("NOTE", "a\r\nb\rc\nd");
    TQV_ObjectReader r;
    ASSERT_TRUE(r.ReadText(xmlOf(o))) << r.LastError();
    ASSERT_EQ(r.Roots().size(), 1u);
    ASSERT_NE(r.Roots()[0]->FMetaData, nullptr);
    EXPECT_EQ(r.Roots()[0]->FMetaData->GetField("NOTE"), "a\r\nb\rc\nd");
}

namespace {
struct CapturedLog : IQVLogConsole {
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    std::vector<std::string> Lines;
};
} // namespace

TEST(ObjectXmlRead, HexAttributesDecodeOnlyWithinTheirSize)
{
    CapturedLog log;
    // Log lines may reach the console or the debug output, so both are captured and counted
    // together.
    SetLogConsole(&log);
    std::vector<std::string> captured;
    SetDebugOutput([&](const std::string& l) { captured.push_back(l); });
    struct Case {
        const char* value; // nullptr: attribute missing
        // Counted in bytes, not digits: "0A0bFF" makes 3 bytes and fits into 4, while "0102030405"
        // makes 5 and does not. With exact set, fewer bytes than this are refused as well.
        size_t max;
        bool exact;
        bool ok;
        std::vector<uint8_t> bytes;
        bool logged;
    } cases[] = {
        {"0A0bFF", 4, false, true, {0x0A, 0x0B, 0xFF}, false},
        {" 0a0b ", 2, true, true, {0x0A, 0x0B}, false},
        {"", 4, false, true, {}, false},
        {nullptr, 4, false, false, {}, false},
        {"0A0", 4, false, false, {}, true},        // odd number of digits
        {"0G", 4, false, false, {}, true},         // not a digit
        {"0102030405", 4, false, false, {}, true}, // longer than its buffer
        {"0102", 4, true, false, {}, true},        // shorter than required
    };
    for (const auto& c : cases) {
        TXmlAttributes a;
        if (c.value)
            a.Add("path", c.value);
        // A recognisable old content, so a failed read that cleared or partly filled the buffer
        // would show.
        std::vector<uint8_t> out{0x55};
        size_t before = log.Lines.size() + captured.size();
        EXPECT_EQ(ReadHexAttribute(a, "shape", "path", c.max, c.exact, out), c.ok) << (c.value ? c.value : "-");
        if (c.ok)
            EXPECT_EQ(out, c.bytes);
        else
            EXPECT_EQ(out, (std::vector<uint8_t>{0x55})); // untouched
        EXPECT_EQ(log.Lines.size() + captured.size() > before, c.logged) << (c.value ? c.value : "-");
        if (c.logged) {
            // The line says which attribute of which element was left out.
            const std::string& line = log.Lines.size() > 0 ? log.Lines.back() : captured.back();
            EXPECT_NE(line.find("\"path\""), std::string::npos) << line;
            EXPECT_NE(line.find("\"shape\""), std::string::npos) << line;
        }
    }
    // Both settings are global and refer to locals of this test, so they must be taken back before
    // it ends.
    SetDebugOutput(nullptr);
    SetLogConsole(nullptr);
}

namespace {
// A reader built on the object reader, as the event reader is.
class EventLikeReader : public TQV_ObjectReader {
public:
    std::string trace;

protected:
    bool StartOtherElement(const std::string& name, const TXmlAttributes& attrs) override
    {
        // Joins the element name and its "name" attribute, so the trace shows the order of the
        // calls and that the attributes arrive with them.
        trace += "<" + name + attrs.Value("name") + ";";
        return true;
    }
    void EndOtherElement(const std::string& name) override { trace += "/" + name + ";"; }
};
} // namespace

TEST_F(ObjectXml, OtherElementsReachReadersBuiltOnTop)
{
    EventLikeReader r;
    // The br stands outside a label here and still does not reach the trace, just like the table,
    // the seats and METADATA.
    ASSERT_TRUE(r.ReadText("<event><room name='Hall'><table><seat/></table><br/></room><seat/>"
                           "<METADATA><table/></METADATA></event>"))
        << r.LastError();
    EXPECT_EQ(r.trace, "<event;<roomHall;/room;/event;"); // handled elements are not passed on
    ASSERT_EQ(r.Roots().size(), 1u);                      // the table; the seat outside and metadata are dropped
    EXPECT_TRUE(r.Roots()[0]->IsTable());
}

TEST_F(ObjectXml, AttributeTextsSurviveTheRoundTrip)
{
    struct Case {
        // What goes in and what comes back. The two differ where XML cannot carry the text:
        // forbidden characters are dropped, while bytes that are not valid UTF-8 become one U+FFFD
        // each, three for the encoded surrogate and two for the overlong form. The string with a
        // zero byte needs its length of 10 given, or it would end at that byte.
        std::string name, back;
    } cases[] = {
        {"tab\there", "tab\there"},
        {"line\nbreak\r\nend", "line\nbreak\r\nend"}, // kept as character references
        {"a'b\"c<d>&e ]]>", "a'b\"c<d>&e ]]>"},
        {"\xC3\xBCn\xC3\xAF \xE2\x82\xAC \xF0\x9F\x8E\x89", "\xC3\xBCn\xC3\xAF \xE2\x82\xAC \xF0\x9F\x8E\x89"},
        {std::string("bell\x01nul\0x", 10), "bellnulx"}, // XML cannot hold these: dropped
        {"x\xEF\xBF\xBFy\xEF\xBF\xBEz", "xyz"},              // nor U+FFFF and U+FFFE
        {"Caf\xE9", "Caf\xEF\xBF\xBD"},                         // broken UTF-8: U+FFFD a byte
        {"s\xED\xA0\x80!", "s\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"}, // an encoded surrogate
        {"o\xC0\xAF!", "o\xEF\xBF\xBD\xEF\xBF\xBD!"},             // an overlong form
    };
    for (const auto& c : cases) {
        TQV_Object o(qvGraphics, TQVRect::Create(1, 2, 3, 4));
        o.FName = c.name;
        TQV_ObjectReader r;
        // A parser turns plain tabs and line ends in an attribute into spaces, so these texts come
        // back whole only if the writer has encoded them.
        ASSERT_TRUE(r.ReadText(xmlOf(o))) << r.LastError();
        ASSERT_EQ(r.Roots().size(), 1u);
        EXPECT_EQ(r.Roots()[0]->FName, c.back);
    }
}
